#pragma once

#include <optional>

#include <QMetaType>
#include <QString>

class QWidget;

namespace pelvanor {

// What a widget tells about its place in the layout, for the 8-point grid checks of the developer
// modes: a layout area (a pane or sheet with its inner padding) or a probe (an element inside an
// area). A mark is a property of the widget and nothing else; only the layout probes of a developer
// mode (snapshot/Grid.h) measure marked widgets. A widget carries one mark, the last one given.
struct GridMark {
    enum class Kind { area, probe };

    Kind kind = Kind::probe;
    QString name;
    QString area;                // an area's own name for an area
    std::optional<QString> edge; // "lead" at every use; absent for areas
    double inset = 0;            // an area's inner padding; 0 for probes

    // The widget's mark, if it has one.
    static std::optional<GridMark> of(const QObject *widget);
    // The name of the widget property that holds it.
    static constexpr const char *property = "gridMark";

    bool operator==(const GridMark &) const = default;
};

// Marks `view` as the layout area `name` with its inner padding (20 at every use).
void gridArea(QWidget *view, const QString &name, double inset);
// Marks `view` as the probe `name` inside `area`, with an edge label.
void gridProbe(QWidget *view, const QString &name, const QString &area,
               const std::optional<QString> &edge = QStringLiteral("lead"));

} // namespace pelvanor

Q_DECLARE_METATYPE(pelvanor::GridMark)
