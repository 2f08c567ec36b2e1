#pragma once

#include "PelvanorKit/Enum.h"

#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <QWidget>

namespace pelvanor {

struct AppContext;

// The layout-probe registry: chosen widgets report their frames, so the layout can be checked
// against an 8-point grid. The window capture writes the frames beside each picture as a layout
// file; the grid overlay draws them over the main window.
//
// Widgets take part through gridArea() (a pane or sheet with its padding) and gridProbe() (an
// element inside an area). Both do nothing at all unless a developer mode switched the probes on
// (APP_SNAPSHOT present with any value, or APP_GRID exactly "1").
//
// Frames are in the coordinates of the widget's window, origin at its top left; widgets of a sheet
// are measured in the coordinates of the window the sheet belongs to, where its picture draws it.
class GridProbes : public QObject {
    Q_OBJECT
public:
    enum class Kind { area, probe };

    struct Probe {
        Kind kind = Kind::probe;
        QString name;
        QString area;                // an area's own name for an area
        std::optional<QString> edge; // "lead" at every use; absent for areas
        double inset = 0;            // an area's inner padding; 0 for probes
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        bool operator==(const Probe &) const = default;
    };

    // What a layout file holds.
    struct Layout {
        QSizeF window;
        QList<Probe> probes;
        bool operator==(const Layout &) const = default;
    };

    // The developer switches, from the start-up context.
    struct Switches {
        bool probes = false;  // APP_SNAPSHOT present, or the overlay on
        bool overlay = false; // APP_GRID exactly "1"
        static Switches of(const AppContext &context);
    };

    static GridProbes &shared();
    // Both off until the application puts its context's in force.
    static Switches switches();
    static bool enabled() { return switches().probes; }
    // Puts switches in force (nothing: both off again); the application does it once at its start,
    // tests whenever they like.
    static void overrideSwitches(std::optional<Switches> switches);

    // "area" or "probe", ":", the area, "/" and the name: same-named probes of two areas are two
    // entries, while two widgets of one kind, area and name share one and the later report wins.
    static QString key(Kind kind, const QString &area, const QString &name);

    const QHash<QString, Probe> &probes() const { return m_probes; }
    // Stores the probe under its key, `owner` becoming the key's owner.
    void update(const Probe &probe, const QUuid &owner);
    // Removes the entry only while `owner` still owns it, so a vanishing widget keeps a newer one.
    void remove(Kind kind, const QString &area, const QString &name, const QUuid &owner);

    // Measures every attached visible widget again (parents may have moved without telling them).
    void refresh();
    // By area, then top to bottom, then left to right.
    QList<Probe> sorted() const;

    // Writes the layout file: pretty-printed JSON with sorted keys, "edge" left out when absent.
    // Failures are dropped; gives whether the file was written.
    bool write(const QString &path, QSizeF window);
    static QByteArray layoutJson(QSizeF window, const QList<Probe> &probes);
    // Reads a layout file back; every member is required but "edge", "kind" is "area" or "probe".
    static std::optional<Layout> readLayout(const QByteArray &json);

Q_SIGNALS:
    void changed();

private:
    friend class GridProbeWatcher;
    QHash<QString, Probe> m_probes;
    QHash<QString, QUuid> m_owners;
    QList<QPointer<QObject>> m_watchers;
};

constexpr auto rawTexts(GridProbes::Kind)
{
    return std::to_array<RawText<GridProbes::Kind>>({{GridProbes::Kind::area, u"area"}, {GridProbes::Kind::probe, u"probe"}});
}

// Registers `view` as the layout area `name` with its inner padding (20 at every use).
void gridArea(QWidget *view, const QString &name, double inset);
// Registers `view` as the probe `name` inside `area`, with an edge label.
void gridProbe(QWidget *view, const QString &name, const QString &area,
               const std::optional<QString> &edge = QStringLiteral("lead"));

// The 8-point grid with every registered frame, laid over a window's whole content while APP_GRID
// is "1". It takes no input and keeps itself on top of its window's children.
class GridOverlay : public QWidget {
    Q_OBJECT
public:
    static bool enabled() { return GridProbes::switches().overlay; }
    // Lays an overlay over `window` when enabled; gives it, or nothing.
    static GridOverlay *install(QWidget *window);

    explicit GridOverlay(QWidget *window);

    // Where the grid lines of a side this long lie: 0, 8, 16, …, the side itself when a multiple of 8.
    static QList<double> lines(double extent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace pelvanor
