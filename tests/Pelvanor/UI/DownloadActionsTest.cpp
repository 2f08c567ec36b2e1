// Which commands the screen offers for one download and for several, and what they do.
#include "DownloadsFixture.h"

#include "Pelvanor/UI/DownloadActions.h"
#include "Pelvanor/UI/DownloadRow.h"

#include <QDesktopServices>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace pelvanor::test {
namespace {

// Turns command lists into plain labels for comparison. Records come from the fixture's plant(),
// whose optional arguments decide whether a file exists and its extension; questions and desktop
// requests end up in the fixture's lists instead of on the screen.
class DownloadActionsTest : public DownloadsTest {
protected:
    // "Label" for an enabled command, "(Label)" for a disabled one.
    QStringList offered(DownloadRecord *record)
    {
        QStringList out;
        for (const Command &c : DownloadActions::commands(*model, work, record))
            out.append(c.enabled ? c.label : u'(' + c.label + u')');
        return out;
    }
    // Returns a copy, which stays usable after the list is gone. A missing label is reported with
    // ADD_FAILURE because gtest's fatal assertions cannot be used in a function that returns a
    // value; the test then goes on with an empty command.
    Command command(const QList<Command> &commands, const QString &label)
    {
        for (const Command &c : commands) {
            if (c.label == label)
                return c;
        }
        ADD_FAILURE() << "no command " << label.toStdString();
        return {};
    }
};

// Two rules run through the cases: a command whose work is already done is left out, while one
// that cannot be carried out at present stays but is disabled.
TEST_F(DownloadActionsTest, CommandsFollowStateAndFlags)
{
    const QStringList running = {u"Abbrechen"_s, u"Aus der Liste nehmen"_s};
    EXPECT_EQ(offered(plant(u"Wartet"_s, DownloadState::waiting)), running);
    EXPECT_EQ(offered(plant(u"Lädt"_s, DownloadState::loading)), running);

    const QStringList ended = {u"Noch einmal laden"_s, u"Aus der Liste nehmen"_s};
    EXPECT_EQ(offered(plant(u"Kaputt"_s, DownloadState::failed)), ended);
    EXPECT_EQ(offered(plant(u"Weg"_s, DownloadState::cancelled)), ended);
    DownloadRecord *odd = plant(u"Seltsam"_s, DownloadState::waiting);
    // A raw state the program does not know must be treated like an ended download, so the user
    // can still load it again or remove it.
    odd->setStateRaw(u"paused"_s);
    EXPECT_EQ(offered(odd), ended);

    EXPECT_EQ(offered(plant(u"Fertig"_s, DownloadState::done)),
              (QStringList{u"Abspielen"_s, u"Im Dateimanager zeigen"_s, u"Kleiner machen …"_s, u"In Jellyfin ablegen …"_s,
                           u"Angaben nachtragen"_s, u"Aus der Liste nehmen"_s}));

    // Done, but without its file: loading again takes the place of playing, and the two commands
    // that need the file are disabled.
    DownloadRecord *gone = plant(u"Gelöscht"_s, DownloadState::done, false);
    EXPECT_EQ(offered(gone), (QStringList{u"Noch einmal laden"_s, u"Im Dateimanager zeigen"_s, u"(Kleiner machen …)"_s,
                                          u"(In Jellyfin ablegen …)"_s, u"Angaben nachtragen"_s, u"Aus der Liste nehmen"_s}));
    EXPECT_EQ(command(DownloadActions::commands(*model, work, gone), u"Noch einmal laden"_s).help,
              u"Die Datei liegt nicht mehr im Download-Ordner. Der Film wird neu aus der Mediathek geladen."_s);

    // A filed film without a file at its path is not offered for loading again; playing is merely
    // disabled. Shrinking and tagging are left out, as the flags say they are done.
    DownloadRecord *filed = plant(u"Abgelegt"_s, DownloadState::done, false);
    filed->setFiled(true);
    filed->setTagged(true);
    filed->setShrunk(true);
    filed->setPoster(u"/p.jpg"_s);
    EXPECT_EQ(offered(filed), (QStringList{u"(Abspielen)"_s, u"Im Dateimanager zeigen"_s, u"Aus der Liste nehmen"_s}));
    // Filed, not re-encoded, and its file moved away since: nothing to make smaller.
    filed->setShrunk(false);
    EXPECT_EQ(offered(filed), (QStringList{u"(Abspielen)"_s, u"Im Dateimanager zeigen"_s, u"(Kleiner machen …)"_s,
                                           u"Aus der Liste nehmen"_s}));

    // The container decides here: an mkv can be played and filed, but neither made smaller nor
    // given its details.
    DownloadRecord *mkv = plant(u"Matroska"_s, DownloadState::done, true, u"mkv"_s);
    mkv->setPoster(u"/p.jpg"_s);
    EXPECT_EQ(offered(mkv), (QStringList{u"Abspielen"_s, u"Im Dateimanager zeigen"_s, u"(Kleiner machen …)"_s,
                                         u"In Jellyfin ablegen …"_s, u"(Angaben nachtragen)"_s, u"Aus der Liste nehmen"_s}));

    // Tagged already, with a poster known but not yet in the file: the command stays under a
    // narrower name until setPosterInFile(true) removes it.
    DownloadRecord *poster = plant(u"Plakat"_s, DownloadState::done);
    poster->setPoster(u"/p.jpg"_s);
    poster->setTagged(true);
    EXPECT_EQ(offered(poster), (QStringList{u"Abspielen"_s, u"Im Dateimanager zeigen"_s, u"Kleiner machen …"_s,
                                            u"In Jellyfin ablegen …"_s, u"Filmplakat eintragen"_s, u"Aus der Liste nehmen"_s}));
    poster->setPosterInFile(true);
    EXPECT_FALSE(offered(poster).contains(u"Filmplakat eintragen"_s));
}

TEST_F(DownloadActionsTest, ActionsReachTheEngineAndTheQuestions)
{
    DownloadRecord *done = plant(u"Fertig"_s, DownloadState::done);
    // One list serves all three actions; running one of them must not spoil the others.
    const QList<Command> commands = DownloadActions::commands(*model, work, done);
    command(commands, u"In Jellyfin ablegen …"_s).action();
    command(commands, u"Kleiner machen …"_s).action();
    command(commands, u"Angaben nachtragen"_s).action();
    // The outer list holds one entry per question asked, the inner one the records it was about:
    // one question for one film.
    EXPECT_EQ(filingOffers, (QList<QList<DownloadRecord *>>{{done}}));
    EXPECT_EQ(shrinkOffers, (QList<QList<DownloadRecord *>>{{done}}));
    EXPECT_EQ(tagged, (QList<DownloadRecord *>{done}));

    DownloadRecord *failed = plant(u"Kaputt"_s, DownloadState::failed);
    command(DownloadActions::commands(*model, work, failed), u"Noch einmal laden"_s).action();
    // The state is read without settling first, so the action must put the record back in the
    // queue at once.
    EXPECT_EQ(failed->state(), DownloadState::waiting);

    // A command chosen after its record went does nothing.
    const Command remove = command(DownloadActions::commands(*model, work, failed), u"Aus der Liste nehmen"_s);
    // The command was made while the record still existed. By the time it runs, the record has
    // been removed, so it must notice that instead of using the old pointer.
    engine().remove(failed);
    settle();
    remove.action();
    EXPECT_EQ(engine().records(), (QList<DownloadRecord *>{done}));
}

// Catches the files the desktop is asked to open.
class OpenedFiles : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // Qt calls this slot by the name given to setUrlHandler, so a new name or parameter type here
    // has to be matched there.
    void open(const QUrl &url) { urls.append(url); }
};

TEST_F(DownloadActionsTest, PlayingAndShowingGoToTheDesktop)
{
    DownloadRecord *done = plant(u"Fertig"_s, DownloadState::done);
    const QList<Command> commands = DownloadActions::commands(*model, work, done);
    OpenedFiles files;
    // The handler applies to the whole process and points at a local object, so it is taken out
    // again right after the one action that needs it.
    QDesktopServices::setUrlHandler(u"file"_s, &files, "open");
    command(commands, u"Abspielen"_s).action();
    QDesktopServices::unsetUrlHandler(u"file"_s);
    EXPECT_EQ(files.urls, QList<QUrl>{QUrl::fromLocalFile(done->filePath())});
    // Showing the file takes another way than playing: it arrives in the fixture's list although
    // the URL handler is already gone.
    command(commands, u"Im Dateimanager zeigen"_s).action();
    EXPECT_EQ(revealed, QStringList{done->filePath()});
}

TEST_F(DownloadActionsTest, BatchCommandsCountWhatTheyActOn)
{
    DownloadRecord *mp4 = plant(u"Fertig"_s, DownloadState::done);
    DownloadRecord *loading = plant(u"Lädt"_s, DownloadState::loading);
    // Of the two, only the mp4 is finished, so filing and shrinking count 1 while removing counts
    // 2.
    QList<Command> commands = DownloadBatchActions::commands(*model, work, QList<DownloadRecord *>{mp4, loading});
    ASSERT_EQ(commands.size(), 4);
    EXPECT_EQ(commands[0].label, u"1 Film in Jellyfin ablegen …"_s);
    EXPECT_EQ(commands[1].label, u"1 Film kleiner machen …"_s);
    // The divider takes up a place of its own in the list, which puts the removal at index 3.
    EXPECT_TRUE(commands[2].divider);
    EXPECT_EQ(commands[3].label, u"2 aus der Liste nehmen"_s);
    commands[0].action();
    EXPECT_EQ(filingOffers, (QList<QList<DownloadRecord *>>{{mp4}}));

    DownloadRecord *mkv = plant(u"Matroska"_s, DownloadState::done, true, u"mkv"_s);
    commands = DownloadBatchActions::commands(*model, work, QList<DownloadRecord *>{mkv, loading});
    EXPECT_EQ(commands[0].label, u"1 Film in Jellyfin ablegen …"_s);
    // An mkv can be filed but not made smaller, so the count falls to 0 and the command is
    // disabled. The filing label behaves differently: with nothing to file, it drops its number
    // altogether.
    EXPECT_EQ(commands[1].label, u"0 Filme kleiner machen …"_s);
    EXPECT_FALSE(commands[1].enabled);
    commands = DownloadBatchActions::commands(*model, work, QList<DownloadRecord *>{loading});
    EXPECT_EQ(commands[0].label, u"In Jellyfin ablegen …"_s);
    EXPECT_FALSE(commands[0].enabled);

    // Removing stops the transfer, takes both off the list and empties the selection.
    model->selection().setSelectedEntries({u"loading|x"_s});
    commands = DownloadBatchActions::commands(*model, work, QList<DownloadRecord *>{mp4, loading});
    // Acts on the batch it was made for, so the mkv, not part of it, is the one record left.
    commands[3].action();
    settle();
    EXPECT_EQ(engine().records(), (QList<DownloadRecord *>{mkv}));
    EXPECT_TRUE(model->selection().selectedEntries().isEmpty());
}

} // namespace
} // namespace pelvanor::test

#include "DownloadActionsTest.moc"

