#pragma once

#include "Pelvanor/UI/GridMarks.h"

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

struct DeveloperSwitches;

// The layout probes: the frames of the widgets the windows marked (UI/GridMarks.h), so the layout
// can be checked against an 8-point grid. The window capture writes them beside each picture as a
// layout file; the grid overlay draws them over the main window. Whoever needs them makes one (the
// snapshot run, the overlay); it follows every marked widget of the application from then on,
// those there already included, and nothing measures anything while none exists.
//
// Frames are in the coordinates of the widget's window, origin at its top left; widgets of a sheet
// are measured in the coordinates of the window the sheet belongs to, where its picture draws it.
class GridProbes : public QObject {
    Q_OBJECT
public:
    using Kind = GridMark::Kind;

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

    explicit GridProbes(QObject *parent = nullptr);
    ~GridProbes() override;

    // "area" or "probe", ":", the area, "/" and the name: same-named probes of two areas are two
    // entries, while two widgets of one kind, area and name share one and the later report wins.
    static QString key(Kind kind, const QString &area, const QString &name);

    const QHash<QString, Probe> &probes() const { return m_probes; }
    // Stores the probe under its key, `owner` becoming the key's owner.
    void update(const Probe &probe, const QUuid &owner);
    // Removes the entry only while `owner` still owns it, so a vanishing widget keeps a newer one.
    void remove(Kind kind, const QString &area, const QString &name, const QUuid &owner);

    // Measures every followed visible widget again (parents may have moved without telling them).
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

protected:
    // Marked widgets are measured when they are marked, shown, moved or resized, and leave when
    // they are hidden or destroyed.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Followed {
        QPointer<QWidget> view;
        GridMark mark;
        QUuid owner; // of the entry this widget reports
    };

    Followed *followed(QObject *view);
    // Starts following a marked widget, or takes its new mark; measures it when it is visible.
    void follow(QWidget *view, const GridMark &mark);
    void measure(const Followed &f);
    // Takes the widget's entry away (while it still owns it).
    void drop(const Followed &f);

    QHash<QString, Probe> m_probes;
    QHash<QString, QUuid> m_owners;
    QList<Followed> m_followed; // in the order they were first seen
};

constexpr auto rawTexts(GridProbes::Kind)
{
    return std::to_array<RawText<GridProbes::Kind>>({{GridProbes::Kind::area, u"area"}, {GridProbes::Kind::probe, u"probe"}});
}

// The 8-point grid with every marked frame, laid over a window's whole content while APP_GRID is
// "1". It takes no input, keeps itself on top of its window's children and has probes of its own.
class GridOverlay : public QWidget {
    Q_OBJECT
public:
    // Whether the developer switches ask for it: APP_GRID exactly "1".
    static bool requested(const DeveloperSwitches &switches);
    // Lays an overlay over `window` when the switches ask for it; gives it, or nothing.
    static GridOverlay *installIfRequested(QWidget *window, const DeveloperSwitches &switches);

    explicit GridOverlay(QWidget *window);

    GridProbes &probes() const { return *m_probes; }

    // Where the grid lines of a side this long lie: 0, 8, 16, …, the side itself when a multiple of 8.
    static QList<double> lines(double extent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    GridProbes *m_probes;
};

} // namespace pelvanor
