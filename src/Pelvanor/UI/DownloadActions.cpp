/*
 * Builds the lists of commands for one download or several and turns them into menu entries and
 * buttons. Which commands appear and whether they are enabled is worked out when the list is
 * built, from the record's state, the download manager and the rules in DownloadWork. Running one
 * calls into the manager, a hook of DownloadWork or, to play a film, the desktop. Since records
 * can vanish between building and running, the handlers hold them as QPointer and look again
 * before acting.
 */
#include "Pelvanor/UI/DownloadActions.h"

#include "Pelvanor/UI/Symbols.h"
#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/model/AppModel.h"

#include "Platform/Files.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

using Records = QList<QPointer<DownloadRecord>>;

Records weak(const QList<DownloadRecord *> &records)
{
    Records out;
    out.reserve(records.size());
    for (DownloadRecord *r : records)
        out.append(r);
    return out;
}

// Order is kept and records deleted since weak() are left out: of three with one gone, two come
// back.
QList<DownloadRecord *> alive(const Records &records)
{
    QList<DownloadRecord *> out;
    for (const QPointer<DownloadRecord> &r : records) {
        if (r)
            out.append(r.data());
    }
    return out;
}

// An action on one record, dropped when the record is gone by then.
std::function<void()> on(DownloadRecord *record, std::function<void(DownloadRecord *)> act)
{
    // Both are tested when the action runs: the QPointer turns null once the record is deleted,
    // and calling an empty std::function would throw.
    return [r = QPointer<DownloadRecord>(record), act = std::move(act)] {
        if (r && act)
            act(r.data());
    };
}

QList<DownloadRecord *> passing(const QList<DownloadRecord *> &records, const std::function<bool(DownloadRecord *)> &rule)
{
    QList<DownloadRecord *> out;
    // Without a rule nothing passes, so the batch entry that counts the result comes out disabled.
    if (!rule)
        return out;
    for (DownloadRecord *r : records) {
        if (rule(r))
            out.append(r);
    }
    return out;
}

} // namespace

void DownloadActions::play(const DownloadRecord *record)
{
    // fromLocalFile encodes the path, so a "#" or "%" in a file name is not read as part of a URL.
    // The record must not be null; for the play command on() sees to that.
    QDesktopServices::openUrl(QUrl::fromLocalFile(record->filePath()));
}

QList<Command> DownloadActions::commands(AppModel &model, const DownloadWork &work, DownloadRecord *record)
{
    DownloadManager *downloads = model.downloads();
    // Wraps a manager method as an action on a record, for on() to guard. The manager itself is
    // held as a plain pointer, so it must outlive the commands built here.
    const auto engine = [downloads](void (DownloadManager::*op)(DownloadRecord *)) {
        return [downloads, op](DownloadRecord *r) { (downloads->*op)(r); };
    };
    const auto holds = [](const std::function<bool(DownloadRecord *)> &rule, DownloadRecord *r) {
        return rule && rule(r);
    };

    QList<Command> out;
    const DownloadState state = record->state();
    if (state == DownloadState::waiting || state == DownloadState::loading) {
        out.append({u"Abbrechen"_s, u"xmark.circle"_s, {}, true, false, on(record, engine(&DownloadManager::cancel))});
    } else if (state == DownloadState::failed || state == DownloadState::cancelled) {
        out.append({u"Noch einmal laden"_s, u"arrow.clockwise"_s, {}, true, false,
                    on(record, engine(&DownloadManager::retry))});
    } else {
        if (downloads->isMissing(record)) {
            out.append({u"Noch einmal laden"_s, u"arrow.clockwise"_s,
                        u"Die Datei liegt nicht mehr im Download-Ordner. Der Film wird neu aus der Mediathek geladen."_s,
                        true, false, on(record, engine(&DownloadManager::reload))});
        } else {
            out.append({u"Abspielen"_s, u"play"_s, {}, Files::exists(record->filePath()), false,
                        on(record, [](DownloadRecord *r) { play(r); })});
        }
        out.append({u"Im Dateimanager zeigen"_s, u"folder"_s, {}, true, false,
                    on(record, engine(&DownloadManager::reveal))});

        // Three cases: a running job offers its cancelling, an idle film not yet shrunk offers the
        // shrinking, and one already shrunk with no job running offers neither.
        if (downloads->job(record->uuid(), Job::Kind::shrink).isActive()) {
            out.append({u"Umrechnen abbrechen"_s, u"stop.circle"_s, {}, true, false,
                        on(record, [work](DownloadRecord *r) {
                            if (work.cancelShrink)
                                work.cancelShrink(r);
                        })});
        } else if (!record->shrunk()) {
            // One member of `work` enables the entry and another runs it, so the handler tests the
            // second for itself. `work` is captured by value, and the command does not depend on
            // the caller's object.
            out.append({u"Kleiner machen …"_s, u"arrow.down.right.and.arrow.up.left"_s,
                        u"Den Film in HEVC umrechnen: etwa halb so groß bei gleichem Bild"_s,
                        holds(work.canShrink, record), false, on(record, [work](DownloadRecord *r) {
                            if (work.offerShrink)
                                work.offerShrink({r});
                        })});
        }
        if (!record->filed()) {
            out.append({u"In Jellyfin ablegen …"_s, u"tray.and.arrow.down"_s,
                        u"Den Film mit passendem Namen in den Ordner der Mediathek verschieben"_s,
                        holds(work.canFile, record), false, on(record, [work](DownloadRecord *r) {
                            if (work.offerFiling)
                                work.offerFiling({r});
                        })});
        }
        // Left out altogether when the rule says no, unlike filing and tagging, which stay in the
        // list disabled.
        if (holds(work.canWritePoster, record)) {
            out.append({u"Filmplakat eintragen"_s, u"photo"_s,
                        u"Das offizielle Plakat von TMDb als Titelbild in die Datei schreiben, statt des Bilds vom Sender"_s,
                        true, false, on(record, [work](DownloadRecord *r) {
                            if (work.writePoster)
                                work.writePoster(r);
                        })});
        }
        if (!record->tagged()) {
            out.append({u"Angaben nachtragen"_s, u"tag"_s,
                        u"Titel, Beschreibung und Titelbild aus der Mediathek in die Datei schreiben"_s,
                        holds(work.canAddTags, record), false, on(record, [work](DownloadRecord *r) {
                            if (work.addTags)
                                work.addTags(r);
                        })});
        }
    }
    // Added last whatever the state, so the list is never empty.
    out.append({u"Aus der Liste nehmen"_s, u"minus.circle"_s, {}, true, false,
                on(record, engine(&DownloadManager::remove))});
    return out;
}

QString DownloadBatchActions::filingLabel(qsizetype fileable)
{
    // With nothing to file the number is dropped, and commands() disables the entry. 1 takes the
    // singular, and 3 gives "3 Filme in Jellyfin ablegen …".
    if (fileable <= 0)
        return u"In Jellyfin ablegen …"_s;
    if (fileable == 1)
        return u"1 Film in Jellyfin ablegen …"_s;
    return QString::number(fileable) + u" Filme in Jellyfin ablegen …"_s;
}

QString DownloadBatchActions::shrinkLabel(qsizetype shrinkable)
{
    if (shrinkable == 1)
        return u"1 Film kleiner machen …"_s;
    return QString::number(shrinkable) + u" Filme kleiner machen …"_s;
}

QList<Command> DownloadBatchActions::commands(AppModel &model, const DownloadWork &work,
                                              const std::optional<QList<DownloadRecord *>> &records)
{
    // Only an absent `records` falls back to the selection; a list that is given but empty stays
    // empty.
    const QList<DownloadRecord *> list = records ? *records : model.selection().chosenDownloads();
    // Each entry works on its own part: of five chosen films with two fileable, the filing label
    // says 2 and the removal 5. alive() drops records deleted before the click, so a handler may
    // act on fewer than its label says.
    const Records fileable = weak(passing(list, work.canFile));
    const Records shrinkable = weak(passing(list, work.canShrink));
    const Records all = weak(list);

    QList<Command> out;
    out.append({filingLabel(fileable.size()), u"tray.and.arrow.down"_s,
                u"Die ausgewählten Filme mit passendem Namen in den Ordner der Mediathek verschieben"_s,
                !fileable.isEmpty(), false, [work, fileable] {
                    if (work.offerFiling)
                        work.offerFiling(alive(fileable));
                }});
    out.append({shrinkLabel(shrinkable.size()), u"arrow.down.right.and.arrow.up.left"_s, {}, !shrinkable.isEmpty(),
                false, [work, shrinkable] {
                    if (work.offerShrink)
                        work.offerShrink(alive(shrinkable));
                }});
    out.append(Command::separator());
    QPointer<AppModel> m(&model);
    out.append({QString::number(all.size()) + u" aus der Liste nehmen"_s, u"minus.circle"_s, {}, true, false,
                [m, all] {
                    if (!m)
                        return;
                    // The loop runs over a list of its own, so a selection that changes with a
                    // removal does not disturb it. Clearing the selection afterwards leaves no
                    // removed entry chosen.
                    for (DownloadRecord *r : alive(all))
                        m->downloads()->remove(r);
                    m->selection().setSelectedEntries({});
                }});
    return out;
}

void addCommands(QMenu *menu, const QList<Command> &commands)
{
    menu->setToolTipsVisible(true);
    for (const Command &c : commands) {
        if (c.divider) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(Symbols::icon(c.symbol), c.label);
        action->setEnabled(c.enabled);
        action->setToolTip(c.help.isEmpty() ? c.label : c.help);
        QObject::connect(action, &QAction::triggered, menu, c.action);
    }
}

QPushButton *commandButton(const Command &command, QWidget *parent)
{
    // With a null parent the caller owns the button. Its state and texts are taken from the
    // command now and do not follow later changes.
    auto *button = new QPushButton(Symbols::icon(command.symbol), command.label, parent);
    button->setEnabled(command.enabled);
    button->setToolTip(command.help);
    QObject::connect(button, &QPushButton::clicked, button, command.action);
    return button;
}

} // namespace pelvanor
