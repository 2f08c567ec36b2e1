#pragma once

// A virtual X display of the test's own and a client on it, to see the built program's windows as
// a user does: which are shown, which lies on top, and to press keys in them and close them.

#include "support/Wait.h"

#include <optional>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

namespace pelvanor::test {

using namespace Qt::StringLiterals;


// A virtual X server of the test's own, on the first free display number from a start of our own.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        for (int n = 90 + int(QCoreApplication::applicationPid() % 400); n < 1000 && name.isEmpty(); n += 7) {
            if (QFile::exists(u"/tmp/.X%1-lock"_s.arg(n)))
                continue;
            m_server.start(u"Xvfb"_s, {u":%1"_s.arg(n), u"-screen"_s, u"0"_s, u"1600x1000x24"_s, u"-nolisten"_s,
                                       u"tcp"_s});
            if (!m_server.waitForStarted())
                return;
            const QString socket = u"/tmp/.X11-unix/X%1"_s.arg(n);
            if (waitUntil([&] { return QFile::exists(socket) || m_server.state() != QProcess::Running; }) &&
                m_server.state() == QProcess::Running)
                name = u":%1"_s.arg(n);
        }
    }
    ~VirtualDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished();
    }

    QString name;

private:
    QProcess m_server;
};

// What the test does on the display: find the program's windows, press keys in them, ask them to close.
class Client {
public:
    explicit Client(const QString &display)
    {
        m_c = xcb_connect(display.toLatin1().constData(), nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        m_protocols = atom("WM_PROTOCOLS");
        m_delete = atom("WM_DELETE_WINDOW");
        
        xcb_flush(m_c);
    }
    ~Client() { xcb_disconnect(m_c); }

    // The shown top-level window with this title.
    std::optional<xcb_window_t> window(const QString &title)
    {
        std::optional<xcb_window_t> found;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr);
        if (!tree)
            return found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto *attributes = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, children[i]), nullptr);
            const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (shown && name(children[i]) == title)
                found = children[i];
        }
        free(tree);
        return found;
    }

    // The shown top-level window that lies above all others.
    std::optional<xcb_window_t> topmost()
    {
        std::optional<xcb_window_t> top;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr);
        if (!tree)
            return top;
        // Bottom to top.
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto *attributes = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, children[i]), nullptr);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                top = children[i];
            free(attributes);
        }
        free(tree);
        return top;
    }

    // A window of another program, shown over everything at this place and given the keyboard.
    xcb_window_t cover(int x, int y, int width, int height)
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const xcb_window_t window = xcb_generate_id(m_c);
        const uint32_t background = screen->white_pixel;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, m_root, int16_t(x), int16_t(y), uint16_t(width),
                          uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                          &background);
        xcb_map_window(m_c, window);
        xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        waitUntil([&] { return topmost() == window; });
        return window;
    }

    // Ctrl with the key of this symbol, into the window, which gets the keyboard first.
    void pressWithCtrl(xcb_window_t window, uint32_t keysym)
    {
        xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t key{};
            key.response_type = type;
            key.detail = keycode(keysym);
            key.root = m_root;
            key.event = window;
            key.child = XCB_NONE;
            key.state = XCB_MOD_MASK_CONTROL;
            key.same_screen = 1;
            key.time = XCB_CURRENT_TIME;
            xcb_send_event(m_c, false, window, XCB_EVENT_MASK_KEY_PRESS, reinterpret_cast<const char *>(&key));
        }
        xcb_flush(m_c);
    }

    // The window the window manager is told this one belongs to.
    xcb_window_t transientFor(xcb_window_t window)
    {
        auto *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t owner = XCB_NONE;
        if (reply && xcb_get_property_value_length(reply) >= 4)
            owner = *static_cast<xcb_window_t *>(xcb_get_property_value(reply));
        free(reply);
        return owner;
    }

    // Where the window is on the screen (no window manager frames it here).
    QRect geometry(xcb_window_t window)
    {
        auto *g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr);
        QRect r;
        if (g)
            r = QRect(g->x, g->y, g->width, g->height);
        free(g);
        return r;
    }

    // As a window manager asks when the user clicks the close button.
    void close(xcb_window_t window) { clientMessage(window, m_delete); }

    // Whether the window's program still answers: a patch we black out in it comes back once the
    // program paints what the X server reports exposed (the window's own colour is light).
    bool answers(xcb_window_t window)
    {
        const xcb_gcontext_t gc = xcb_generate_id(m_c);
        const uint32_t black = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->black_pixel;
        xcb_create_gc(m_c, gc, window, XCB_GC_FOREGROUND, &black);
        const xcb_rectangle_t patch{2, 2, 8, 8};
        xcb_poly_fill_rectangle(m_c, window, gc, 1, &patch);
        xcb_free_gc(m_c, gc);
        xcb_clear_area(m_c, 1, window, patch.x, patch.y, patch.width, patch.height);
        xcb_flush(m_c);
        return waitUntil([&] {
            auto *image = xcb_get_image_reply(
                m_c, xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 5, 5, 1, 1, ~0u), nullptr);
            bool painted = false;
            if (image && xcb_get_image_data_length(image) >= 3) {
                const uint8_t *pixel = xcb_get_image_data(image);
                painted = pixel[0] > 0x40 || pixel[1] > 0x40 || pixel[2] > 0x40;
            }
            free(image);
            return painted;
        }, 10'000);
    }

private:
    xcb_atom_t atom(const char *text)
    {
        auto *reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(text)), text), nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
        free(reply);
        return a;
    }

    QString name(xcb_window_t window)
    {
        auto *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        QString text;
        if (reply)
            text = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)),
                                     xcb_get_property_value_length(reply));
        free(reply);
        return text;
    }

    uint8_t keycode(uint32_t keysym)
    {
        const xcb_setup_t *setup = xcb_get_setup(m_c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto *map = xcb_get_keyboard_mapping_reply(
            m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, uint8_t(count)), nullptr);
        uint8_t code = 0;
        if (map) {
            const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
            for (int i = 0; i < count * map->keysyms_per_keycode && !code; ++i) {
                if (syms[i] == keysym)
                    code = uint8_t(setup->min_keycode + i / map->keysyms_per_keycode);
            }
        }
        free(map);
        return code;
    }

    void clientMessage(xcb_window_t window, xcb_atom_t what)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_protocols;
        message.data.data32[0] = what;
        message.data.data32[1] = XCB_CURRENT_TIME;
        message.data.data32[2] = window;
        xcb_send_event(m_c, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        xcb_flush(m_c);
    }

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_protocols = 0, m_delete = 0;
};

} // namespace pelvanor::test
