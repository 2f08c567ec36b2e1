/*
 * Stores a widget's layout mark as one dynamic property and reads it back, so marking again
 * replaces the earlier mark.
 */
#include "Pelvanor/UI/GridMarks.h"

#include <QVariant>
#include <QWidget>

namespace pelvanor {

std::optional<GridMark> GridMark::of(const QObject *widget)
{
    // An unmarked widget gives an invalid QVariant, which cannot convert, so the result is empty.
    const QVariant mark = widget->property(property);
    if (!mark.canConvert<GridMark>())
        return std::nullopt;
    return mark.value<GridMark>();
}

void gridArea(QWidget *view, const QString &name, double inset)
{
    view->setProperty(GridMark::property, QVariant::fromValue(GridMark{GridMark::Kind::area, name, name, std::nullopt, inset}));
}

void gridProbe(QWidget *view, const QString &name, const QString &area, const std::optional<QString> &edge)
{
    view->setProperty(GridMark::property, QVariant::fromValue(GridMark{GridMark::Kind::probe, name, area, edge, 0}));
}

} // namespace pelvanor
