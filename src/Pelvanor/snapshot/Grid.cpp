/*
 * Records where marked widgets lie in their window, draws these frames with an 8-pixel grid over
 * the window, and writes or reads them as JSON. GridProbes filters the application's events: a
 * marked widget is followed, measured when it shows, moves or resizes, and dropped when it hides.
 * The frames and their owners are kept in two maps under the same key, which must change together.
 * Each change emits a signal that makes GridOverlay repaint, and each repaint first measures all
 * followed widgets again.
 */
#include "Pelvanor/snapshot/Grid.h"
#include "Pelvanor/snapshot/WindowRegistry.h"

#include "Pelvanor/developer/StartUp.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

// The window whose coordinates a widget's frame is given in: its own, or for a sheet the window
// the sheet belongs to.
QWidget *hostWindow(QWidget *view)
{
    // A sheet can belong to another sheet, so the climb goes on until a window that is none. It
    // relies on a sheet having a parent widget.
    QWidget *host = view->window();
    while (WindowRegistry::isSheet(host))
        host = host->parentWidget()->window();
    return host;
}

// These events reach only the widget that changed: when a parent moves, its children get no Move
// event although their place in the window shifts. refresh() makes up for that.
bool concerns(QEvent::Type type)
{
    return type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize || type == QEvent::Hide
        || type == QEvent::DynamicPropertyChange;
}

} // namespace

// The filter sees only events from now on, so widgets marked and shown earlier are looked up once
// here.
GridProbes::GridProbes(QObject *parent) : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
    // The widgets marked before, window by window in the order of their children.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // findChildren() leaves out the widget it is called on, so the window itself is put in
        // front.
        QList<QWidget *> views{top};
        views += top->findChildren<QWidget *>();
        for (QWidget *view : std::as_const(views)) {
            if (const auto mark = GridMark::of(view))
                follow(view, *mark);
        }
    }
}

GridProbes::~GridProbes()
{
    // The application object may already be gone when the program shuts down.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool GridProbes::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // This is called for every object of the application, so the cheap tests come first. The
    // filter only watches: it returns the base class's answer, which lets the event go on to its
    // receiver.
    if (!concerns(type) || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *view = static_cast<QWidget *>(watched);
    if (type == QEvent::DynamicPropertyChange) {
        if (static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == GridMark::property) {
            if (const auto mark = GridMark::of(view))
                follow(view, *mark);
        }
    } else if (Followed *f = followed(view)) {
        // Hiding removes the stored frame but leaves the widget in the list, so the next Show
        // measures it again under the same owner.
        if (type == QEvent::Hide)
            drop(*f);
        else
            measure(*f);
    } else if (type != QEvent::Hide) {
        if (const auto mark = GridMark::of(view))
            follow(view, *mark);
    }
    return QObject::eventFilter(watched, event);
}

// The pointer leads into m_followed and is valid only until an entry is added or removed.
GridProbes::Followed *GridProbes::followed(QObject *view)
{
    for (Followed &f : m_followed) {
        if (f.view == view)
            return &f;
    }
    return nullptr;
}

void GridProbes::follow(QWidget *view, const GridMark &mark)
{
    if (Followed *f = followed(view)) {
        if (f->mark != mark) {
            // The old frame must go before the mark is replaced, because drop() builds the key
            // from the mark still stored in the entry. In the other order the frame would stay
            // under the old key.
            drop(*f);
            f->mark = mark;
        }
        measure(*f);
        return;
    }
    // A fresh id for each followed widget. Unlike an address, it is not given again to a later
    // widget.
    const QUuid owner = QUuid::createUuid();
    m_followed.append({view, mark, owner});
    // When this signal arrives the widget is already being torn down, so the entry is found by its
    // id and the widget is not touched. With `this` as context the connection ends together with
    // this object.
    connect(view, &QObject::destroyed, this, [this, owner] {
        const auto gone = std::find_if(m_followed.begin(), m_followed.end(),
                                       [&owner](const Followed &f) { return f.owner == owner; });
        if (gone == m_followed.end())
            return;
        drop(*gone);
        m_followed.erase(gone);
    });
    measure(m_followed.last());
}

void GridProbes::measure(const Followed &f)
{
    QWidget *view = f.view;
    // A widget that is not visible keeps whatever frame is stored; removing it is left to drop().
    if (!view || !view->isVisible())
        return;
    QWidget *window = view->window();
    QWidget *host = hostWindow(view);
    QPoint origin = view->mapTo(window, QPoint(0, 0));
    // A sheet has its own coordinates, so the point goes through the screen's. With the sheet at
    // (300, 200), its host at (100, 50) and the widget at (10, 20) in the sheet, the screen point
    // is (310, 220) and the result (210, 170).
    if (host != window)
        origin = host->mapFromGlobal(window->mapToGlobal(origin));
    update(Probe{f.mark.kind, f.mark.name, f.mark.area, f.mark.edge, f.mark.inset, double(origin.x()),
                 double(origin.y()), double(view->width()), double(view->height())},
           f.owner);
}

void GridProbes::drop(const Followed &f)
{
    remove(f.mark.kind, f.mark.area, f.mark.name, f.owner);
}

// Kind, area and name together identify a frame, so an area and a probe may share a name.
QString GridProbes::key(Kind kind, const QString &area, const QString &name)
{
    return rawValue(kind) + u':' + area + u'/' + name;
}

void GridProbes::update(const Probe &probe, const QUuid &owner)
{
    const QString k = key(probe.kind, probe.area, probe.name);
    const auto old = m_probes.constFind(k);
    // Nothing is emitted when frame and owner are as stored. Without this test the measuring
    // inside each repaint would ask for the next repaint.
    if (old != m_probes.cend() && *old == probe && m_owners.value(k) == owner)
        return;
    m_probes.insert(k, probe);
    // The latest widget to report a key becomes its owner, which decides who may remove it.
    m_owners.insert(k, owner);
    Q_EMIT changed();
}

void GridProbes::remove(Kind kind, const QString &area, const QString &name, const QUuid &owner)
{
    const QString k = key(kind, area, name);
    const auto found = m_owners.constFind(k);
    // When a new widget has taken over the key, the old one often disappears afterwards. Its
    // removal must not delete the frame that now belongs to the new one.
    if (found == m_owners.cend() || *found != owner)
        return;
    m_owners.remove(k);
    m_probes.remove(k);
    Q_EMIT changed();
}

void GridProbes::refresh()
{
    // A copy, because measuring can emit changed(), and a receiver might alter the list while it
    // is being walked.
    const QList<Followed> all = m_followed;
    for (const Followed &f : all)
        measure(f);
}

QList<GridProbes::Probe> GridProbes::sorted() const
{
    QList<QString> keys = m_probes.keys();
    std::sort(keys.begin(), keys.end()); // a fixed order where area, y and x are all equal
    QList<Probe> list;
    for (const QString &k : std::as_const(keys))
        list.append(m_probes.value(k));
    // Reading order within each area, top to bottom and then left to right. The sort is stable, so
    // frames that tie on all three values keep the order of their keys and the same layout gives
    // the same file.
    std::stable_sort(list.begin(), list.end(), [](const Probe &a, const Probe &b) {
        if (a.area != b.area)
            return a.area < b.area;
        if (a.y != b.y)
            return a.y < b.y;
        return a.x < b.x;
    });
    return list;
}

QByteArray GridProbes::layoutJson(QSizeF window, const QList<Probe> &probes)
{
    QJsonArray list;
    for (const Probe &p : probes) {
        QJsonObject o{{u"kind"_s, rawValue(p.kind)}, {u"name"_s, p.name}, {u"area"_s, p.area},
                      {u"inset"_s, p.inset},         {u"x"_s, p.x},       {u"y"_s, p.y},
                      {u"width"_s, p.width},         {u"height"_s, p.height}};
        // Left out when there is none, which readLayout() takes as no edge.
        if (p.edge)
            o.insert(u"edge"_s, *p.edge);
        list.append(o);
    }
    const QJsonObject file{{u"window"_s, QJsonObject{{u"width"_s, window.width()}, {u"height"_s, window.height()}}},
                           {u"probes"_s, list}};
    return QJsonDocument(file).toJson(QJsonDocument::Indented);
}

// The data goes to a temporary file that replaces the target only on commit(). A failed write
// makes commit() return false and leaves an existing file as it was, so the result of write() need
// not be tested.
bool GridProbes::write(const QString &path, QSizeF window)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(layoutJson(window, sorted()));
    return file.commit();
}

// All or nothing: one malformed entry rejects the whole layout. Keys that are not asked for are
// ignored.
std::optional<GridProbes::Layout> GridProbes::readLayout(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    const QJsonObject root = doc.object();
    const QJsonValue window = root.value(u"window"_s);
    const QJsonValue probes = root.value(u"probes"_s);
    const auto number = [](const QJsonObject &o, const QString &key) -> std::optional<double> {
        const QJsonValue v = o.value(key);
        return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt;
    };
    // Broken JSON gives an empty document and so undefined values, which is why the reads above
    // may come before this test.
    if (!doc.isObject() || !window.isObject() || !probes.isArray())
        return std::nullopt;
    const auto width = number(window.toObject(), u"width"_s);
    const auto height = number(window.toObject(), u"height"_s);
    if (!width || !height)
        return std::nullopt;
    Layout layout{QSizeF(*width, *height), {}};
    for (const QJsonValue &item : probes.toArray()) {
        const QJsonObject o = item.toObject();
        const QJsonValue kind = o.value(u"kind"_s);
        const QJsonValue name = o.value(u"name"_s);
        const QJsonValue area = o.value(u"area"_s);
        const QJsonValue edge = o.value(u"edge"_s);
        const auto inset = number(o, u"inset"_s);
        const auto x = number(o, u"x"_s);
        const auto y = number(o, u"y"_s);
        const auto w = number(o, u"width"_s);
        const auto h = number(o, u"height"_s);
        const bool kindOk = kind == u"area"_s || kind == u"probe"_s;
        // The edge may be missing, but a JSON null is neither undefined nor a string and is
        // rejected.
        if (!item.isObject() || !kindOk || !name.isString() || !area.isString() || !(edge.isUndefined() || edge.isString())
            || !inset || !x || !y || !w || !h)
            return std::nullopt;
        layout.probes.append({kind == u"area"_s ? Kind::area : Kind::probe,
                              name.toString(),
                              area.toString(),
                              edge.isString() ? std::optional(edge.toString()) : std::nullopt,
                              *inset, *x, *y, *w, *h});
    }
    return layout;
}

bool GridOverlay::requested(const DeveloperSwitches &switches)
{
    return switches.grid;
}

GridOverlay *GridOverlay::installIfRequested(QWidget *window, const DeveloperSwitches &switches)
{
    // The window becomes the overlay's parent and deletes it along with its own children.
    return requested(switches) ? new GridOverlay(window) : nullptr;
}

GridOverlay::GridOverlay(QWidget *window) : QWidget(window), m_probes(new GridProbes(this))
{
    // Clicks pass through to the widgets below, and the overlay takes no focus, so the window
    // behaves as it does without the grid.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(window->rect());
    window->installEventFilter(this);
    // The overload without arguments only schedules a repaint, so several changes in a row are
    // drawn together.
    connect(m_probes, &GridProbes::changed, this, qOverload<>(&QWidget::update));
    raise();
    show();
}

QList<double> GridOverlay::lines(double extent)
{
    QList<double> at;
    // The end is included: an extent of 16 gives 0, 8 and 16, one of 20 gives the same three.
    for (double v = 0; v <= extent; v += 8)
        at.append(v);
    return at;
}

bool GridOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        // The overlay is in no layout, so it follows the window's size itself. It is raised again
        // whenever the window gets a child, which would otherwise lie on top of it.
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
            raise();
    }
    return QWidget::eventFilter(watched, event);
}

void GridOverlay::paintEvent(QPaintEvent *)
{
    // Catches widgets whose position changed without an event of their own, so the frames drawn
    // below are current.
    m_probes->refresh();

    const QColor cyan(0x32, 0xAD, 0xE6), pink(0xFF, 0x2D, 0x55), blue(0x00, 0x7A, 0xFF);
    const auto faded = [](QColor c, double opacity) {
        c.setAlphaF(float(opacity));
        return c;
    };
    const double w = width(), h = height();
    QPainter p(this);

    // All lines go into one path that is filled once, so the translucent colour is not laid on
    // twice where they cross.
    QPainterPath grid;
    for (double x : lines(w))
        grid.addRect(QRectF(x, 0, 0.5, h));
    for (double y : lines(h))
        grid.addRect(QRectF(0, y, w, 0.5));
    p.fillPath(grid, faded(cyan, 0.12));

    // Probes are in their host window's coordinates; this overlay may sit anywhere in it.
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    QFont label = font();
    label.setPixelSize(9);
    label.setWeight(QFont::Medium);
    p.setFont(label);
    const QFontMetricsF metrics(label);
    for (const GridProbes::Probe &probe : m_probes->probes()) {
        // With the overlay starting 50 pixels down in the window, a probe at y 170 is drawn at y
        // 120.
        const QRectF r(probe.x - origin.x(), probe.y - origin.y(), probe.width, probe.height);
        if (probe.kind == GridProbes::Kind::probe) {
            p.setPen(QPen(faded(pink, 0.8), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
            p.setPen(pink);
            // The label is centred 6 pixels above the frame: for a top of 100 and a text height of
            // 12 it spans 88 to 100.
            const QRectF text(r.left() + 2, r.top() - 6 - metrics.height() / 2,
                              metrics.horizontalAdvance(probe.name) + 2, metrics.height());
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, probe.name);
        } else {
            p.setPen(QPen(faded(blue, 0.6), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
            QPen dashed(faded(blue, 0.35), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
            // Dash lengths count in pen widths, so with a width of 1 they are 4 pixels on and 4
            // off.
            dashed.setDashPattern({4, 4});
            dashed.setDashOffset(0);
            dashed.setMiterLimit(10);
            p.setPen(dashed);
            // The inset is taken from all four sides: an area 100 wide with an inset of 16 gets a
            // dashed frame 68 wide.
            p.drawRect(r.adjusted(probe.inset, probe.inset, -probe.inset, -probe.inset));
        }
    }
}

} // namespace pelvanor
