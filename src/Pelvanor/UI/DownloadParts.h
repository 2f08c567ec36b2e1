#pragma once

#include "Pelvanor/UI/DownloadActions.h"

#include <functional>

#include <QFont>
#include <QList>
#include <QString>

class QGridLayout;
class QVBoxLayout;
class QObject;
class QLabel;
class QToolButton;
class QWidget;

namespace pelvanor {
class FlowLayout;
}

// Small pieces the panes of the downloads screen share.
namespace pelvanor::DownloadParts {

// The pane titles and empty states: bold, a good step above the body text.
QFont titleFont(const QFont &base);
// The pane's title block, "title": the title, "titleText", in the title font of `base`, with what
// the caller adds under it in `column`.
struct TitleBlock {
    QWidget *box;
    QVBoxLayout *column;
    QLabel *title;
};
TitleBlock titleBlock(const QString &title, const QFont &base, QWidget *parent);
// The pane's row of commands, "actions", 8 points apart; it wraps only where the pane is too narrow
// for it.
struct ActionRow {
    QWidget *box;
    FlowLayout *row;
};
ActionRow actionRow(QWidget *parent);
// A label in the secondary style.
QLabel *secondaryLabel(const QString &text, QWidget *parent);
// A symbol drawn in a faint text colour (`alpha` of it), `size` pixels square.
QLabel *symbolLabel(const QString &symbol, int size, float alpha, QWidget *parent);
// The "Mehr" menu button; its items are made anew from `commands` each time it opens.
QToolButton *moreButton(QWidget *parent, std::function<QList<Command>()> commands);
// A grid of facts: 16 points between the columns, 8 between the rows.
QGridLayout *factGrid(QWidget *parent);
// A symbol over a title and a description, centred: what a pane shows with nothing in it.
QWidget *emptyState(const QString &symbol, const QString &title, const QString &text, QWidget *parent,
                    QLabel **titleLabel = nullptr, QLabel **textLabel = nullptr, QLabel **iconLabel = nullptr);

// Runs `work` once at the end of this event-loop turn, however often it is asked for meanwhile;
// `pending` is the caller's flag for it.
void onceThisTurn(QObject *context, bool &pending, std::function<void()> work);

} // namespace pelvanor::DownloadParts
