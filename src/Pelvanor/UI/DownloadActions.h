#pragma once

#include "Pelvanor/UI/DownloadWork.h"

#include <functional>
#include <optional>

#include <QList>
#include <QString>

class QMenu;
class QPushButton;
class QWidget;

namespace pelvanor {

class AppModel;
class DownloadRecord;

// One command of the downloads screen, without layout: its container makes it a menu item or a
// button. A divider stands between two groups of a menu and has nothing else.
struct Command {
    QString label;
    QString symbol;
    QString help; // the tooltip; empty for none
    bool enabled = true;
    bool divider = false;
    std::function<void()> action;

    static Command separator() { return Command{{}, {}, {}, true, true, {}}; }
};

// The commands for one download, in menu order; which ones appear follows the record's state and
// flags and the engine's predicates at the moment of the call. The actions hold the record weakly:
// one that is gone by the time a menu item is chosen does nothing.
namespace DownloadActions {
QList<Command> commands(AppModel &model, const DownloadWork &work, DownloadRecord *record);
// Opens the film with the desktop's default player.
void play(const DownloadRecord *record);
} // namespace DownloadActions

// The commands for several downloads: file them, re-encode them, take them off the list. Nothing
// for `records` means the chosen downloads of the shown page.
namespace DownloadBatchActions {
// "In Jellyfin ablegen …", "1 Film in Jellyfin ablegen …", "<n> Filme in Jellyfin ablegen …".
QString filingLabel(qsizetype fileable);
// "1 Film kleiner machen …", otherwise "<n> Filme kleiner machen …" (also for 0).
QString shrinkLabel(qsizetype shrinkable);
QList<Command> commands(AppModel &model, const DownloadWork &work,
                        const std::optional<QList<DownloadRecord *>> &records = std::nullopt);
} // namespace DownloadBatchActions

// The commands as items of `menu` (dividers as separators, help texts as tooltips).
void addCommands(QMenu *menu, const QList<Command> &commands);
// A push button for a command, its action on click.
QPushButton *commandButton(const Command &command, QWidget *parent);

} // namespace pelvanor
