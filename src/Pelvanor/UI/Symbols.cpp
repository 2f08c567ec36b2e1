/*
 * Translates the program's symbol names into freedesktop icon names and serves them as icons in a
 * single colour. icon() looks the name up in table(), fetches the theme's icon and wraps it in a
 * SymbolEngine, which recolours it at each drawing. install() prepares the theme search paths and
 * the Adwaita theme, and belongs before the first icon() call: a symbol whose theme icon is not
 * found then yields an empty icon that does not recover later.
 */
#include "Symbols.h"

#include <QDir>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace pelvanor::Symbols {

namespace {

const QString theme = u"Adwaita"_s;

// Draws a theme icon's shape in one colour, chosen when it is drawn so a palette change shows.
class SymbolEngine : public QIconEngine {
public:
    // Without a colour the engine follows the application palette; with one it keeps that colour
    // in every mode.
    SymbolEngine(QIcon base, std::optional<QColor> colour) : m_base(std::move(base)), m_colour(colour) {}

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The base is asked for its normal look whatever the mode, so that no greying or highlight
        // of its own mixes in; the mode only picks the fill colour. The format is converted
        // because the step below needs an alpha channel.
        QImage image = m_base.pixmap(size, scale, QIcon::Normal, state).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return {};
        QPainter painter(&image);
        // SourceIn keeps the alpha already in the image and replaces its colour: a pixel that was
        // half opaque becomes the fill colour at half opacity, an empty one stays empty. This
        // preserves the smooth edges of the shape.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRect(QPoint(0, 0), image.size()), colourFor(mode));
        painter.end();
        return QPixmap::fromImage(image);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Renders at the pixel density of the device painted on, so symbols stay sharp on scaled
        // screens; a painter without a device counts as 1.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_base.actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_base.availableSizes(mode, state);
    }

    // QIcon clones its engine when a shared icon is about to be changed, so the copy has to carry
    // both the base and the colour.
    QIconEngine *clone() const override { return new SymbolEngine(m_base, m_colour); }
    QString key() const override { return u"PelvanorSymbol"_s; }
    bool isNull() override { return m_base.isNull(); }

private:
    QColor colourFor(QIcon::Mode mode) const
    {
        if (m_colour)
            return *m_colour;
        // Read at every drawing rather than stored. It is the application's palette, so a palette
        // set on one widget has no effect on its symbols.
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled: return palette.color(QPalette::Disabled, QPalette::WindowText);
        case QIcon::Selected: return palette.color(QPalette::Active, QPalette::HighlightedText);
        default: return palette.color(QPalette::Active, QPalette::WindowText);
        }
    }

    QIcon m_base;
    std::optional<QColor> m_colour;
};

} // namespace

const QList<std::pair<QString, QString>> &table()
{
    // Built on the first call and kept, so the returned reference stays valid. Several symbols may
    // share an icon, as "photo" and "photo.on.rectangle" do, so an icon name does not lead back to
    // one symbol. Symbols must be unique, because iconName() takes the first match.
    static const QList<std::pair<QString, QString>> symbols{
        // Sidebar pages
        {u"film"_s, u"video-x-generic-symbolic"_s},
        {u"clock"_s, u"preferences-system-time-symbolic"_s},
        {u"hat.widebrim"_s, u"edit-find-symbolic"_s},
        {u"rectangle.stack"_s, u"view-paged-symbolic"_s},
        {u"binoculars"_s, u"applications-science-symbolic"_s},
        {u"teddybear"_s, u"face-smile-symbolic"_s},
        {u"tray.full"_s, u"view-list-symbolic"_s},
        {u"sparkles"_s, u"weather-clear-night-symbolic"_s},
        {u"theatermasks"_s, u"face-laugh-symbolic"_s},
        {u"tv"_s, u"tv-symbolic"_s},
        {u"arrow.down.circle"_s, u"folder-download-symbolic"_s},
        {u"externaldrive.badge.checkmark"_s, u"drive-harddisk-symbolic"_s},
        // Film list and detail, toolbar
        {u"square.stack"_s, u"edit-copy-symbolic"_s},
        {u"wifi.exclamationmark"_s, u"network-error-symbolic"_s},
        {u"arrow.clockwise"_s, u"view-refresh-symbolic"_s},
        {u"building.columns"_s, u"accessories-dictionary-symbolic"_s},
        {u"checkmark.circle.fill"_s, u"emblem-ok-symbolic"_s},
        {u"safari"_s, u"web-browser-symbolic"_s},
        {u"play"_s, u"media-playback-start-symbolic"_s},
        {u"folder"_s, u"folder-symbolic"_s},
        {u"info.circle"_s, u"dialog-information-symbolic"_s},
        // Downloads screen
        {u"exclamationmark.triangle"_s, u"dialog-warning-symbolic"_s},
        {u"xmark.circle"_s, u"process-stop-symbolic"_s},
        {u"questionmark.folder"_s, u"dialog-question-symbolic"_s},
        {u"externaldrive.badge.xmark"_s, u"computer-fail-symbolic"_s},
        {u"arrow.down.right.and.arrow.up.left"_s, u"view-restore-symbolic"_s},
        {u"stop.circle"_s, u"media-playback-stop-symbolic"_s},
        {u"tray.and.arrow.down"_s, u"document-save-symbolic"_s},
        {u"photo"_s, u"image-x-generic-symbolic"_s},
        {u"tag"_s, u"document-edit-symbolic"_s},
        {u"minus.circle"_s, u"list-remove-symbolic"_s},
        {u"ellipsis.circle"_s, u"view-more-horizontal-symbolic"_s},
        {u"eraser"_s, u"edit-clear-all-symbolic"_s},
        // Settings window and the accent preview
        {u"gearshape"_s, u"emblem-system-symbolic"_s},
        {u"photo.on.rectangle"_s, u"image-x-generic-symbolic"_s},
        {u"paintpalette"_s, u"applications-graphics-symbolic"_s},
        {u"tray"_s, u"folder-open-symbolic"_s},
        {u"star"_s, u"starred-symbolic"_s},
        {u"checkmark.circle"_s, u"object-select-symbolic"_s},
        {u"circle"_s, u"radio-symbolic"_s},
        {u"plus"_s, u"list-add-symbolic"_s},
        {u"magnifyingglass"_s, u"edit-find-symbolic"_s},
    };
    return symbols;
}

QString iconName(const QString &symbol)
{
    for (const auto &[name, icon] : table()) {
        if (name == symbol)
            return icon;
    }
    return {};
}

// Gives an empty icon both for a symbol that is not in the table and for one the theme cannot
// supply, so callers can test isNull(). The returned QIcon owns the engine.
QIcon icon(const QString &symbol, std::optional<QColor> colour)
{
    const QString name = iconName(symbol);
    if (name.isEmpty())
        return {};
    QIcon base = QIcon::fromTheme(name);
    if (base.isNull())
        return {};
    return QIcon(new SymbolEngine(std::move(base), colour));
}

void install()
{
    QStringList paths = QIcon::themeSearchPaths();
    // Adds the home folder's icons and every "icons" folder in the standard data locations behind
    // the paths Qt already has, which keep their precedence. Folders already listed or not present
    // are left out.
    QStringList folders{QDir::homePath() + u"/.icons"_s};
    folders += QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, u"icons"_s,
                                         QStandardPaths::LocateDirectory);
    for (const QString &folder : std::as_const(folders)) {
        if (!paths.contains(folder) && QDir(folder).exists())
            paths.append(folder);
    }
    QIcon::setThemeSearchPaths(paths);
    const QString current = QIcon::themeName();
    // "hicolor" is the common fallback theme and counts here as no theme chosen. A real theme of
    // the desktop stays in charge, and Adwaita only fills in the names it lacks.
    if (current.isEmpty() || current == u"hicolor"_s)
        QIcon::setThemeName(theme);
    else
        QIcon::setFallbackThemeName(theme);
}

} // namespace pelvanor::Symbols
