/*
 * Runs Sorter::place on small generated films and checks the returned outcome, the bytes at source
 * and target, and what else lies in the target's folder. In these tests a failure leaves the
 * source as it was, while a success is either retagged or carried unchanged, with a note when
 * something did not work out. Where the content of a rewrite matters, the installed ffmpeg runs;
 * elsewhere a shell script plays its part and can fail, deliver a chosen file or occupy the target
 * on cue. The last test reads lengths and compares films without placing them.
 */
#include "Pelvanor/media/Sorter.h"

#include "Platform/Media.h"
#include "Platform/Thumbnails.h"

#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TestFiles.h"
#include "support/TestMedia.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// The test that reads back title, year and language expects a true rewrite, so it needs the
// program at this path.
const QString realFfmpeg = u"/usr/bin/ffmpeg"_s;

// A stand-in for ffmpeg: notes its arguments in `folder`/args, puts "arrived" at `intrude` when
// given (a file that turns up at the target while ffmpeg runs), copies `output` to its last
// argument when given, and exits with `status`.
QString fakeFfmpeg(const QString &folder, const QString &output, int status, const QString &intrude = {})
{
    // The empty loop runs through all arguments and leaves the last one in $last, which is where
    // ffmpeg takes its output path. The paths are put between single quotes, so none of them may
    // contain one.
    QString script = u"#!/bin/sh\nprintf '%s\\n' \"$@\" > '"_s + folder + u"/args'\nfor last; do :; done\n"_s;
    // Comes before the copy and the exit, so the target is already taken when place() goes on with
    // the finished rewrite.
    if (!intrude.isEmpty())
        script += u"printf arrived > '"_s + intrude + u"'\n"_s;
    if (!output.isEmpty())
        script += u"cp '"_s + output + u"' \"$last\"\n"_s;
    // The status comes after the copy, so a run can deliver a complete file and still report
    // failure.
    script += u"exit "_s + QString::number(status) + u'\n';
    const QString path = folder + u"/ffmpeg"_s;
    if (!writeFile(path, script.toUtf8()))
        return {};
    // The script is started as a program, which needs the execute bit; the shell also has to be
    // able to read it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList entriesOf(const QString &folder)
{
    // Hidden entries count too, so a work file left behind shows up even under a name with a
    // leading dot.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QString itemText(const QString &file, const QString &key)
{
    // An unreadable file counts as one without items, so an empty result means no such item, no
    // text in it or no readable file.
    for (const Media::Item &item : Media::items(file).value_or(QList<Media::Item>())) {
        if (item.key == key)
            return item.text;
    }
    return {};
}

bool hasItem(const QString &file, const QString &key)
{
    // Asks for the key alone, which also finds items such as a cover, where there is no text to
    // compare.
    const QList<Media::Item> items = Media::items(file).value_or(QList<Media::Item>());
    return std::any_of(items.begin(), items.end(), [&](const Media::Item &item) { return item.key == key; });
}

class SorterPlace : public testing::Test {
protected:
    // A film at `source`, made from the shared fixture.
    QString film(const QString &name = u"in/Film.mp4"_s, const TestMedia::FilmOptions &options = {})
    {
        const QString path = dir.filePath(name);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this method has to
        // return a path.
        EXPECT_TRUE(TestMedia::copyFilm(path, options));
        return path;
    }
    QString target(const QString &extension = u"mp4"_s) const
    {
        // Nothing here creates the folder Filme/Titel (1999); unless a test writes a file into it,
        // place() has to make it.
        return dir.filePath(u"Filme/Titel (1999)/Titel (1999)."_s + extension);
    }

    // GoogleTest builds a new fixture for each test, so each starts with an empty folder, which is
    // deleted with its content afterwards.
    QTemporaryDir dir;
};

} // namespace

TEST_F(SorterPlace, RefusesAnExistingTargetAndTouchesNothing)
{
    const QString source = film();
    const QByteArray before = readFile(source);
    ASSERT_TRUE(writeFile(target(), "film in the library"));
    const Sorter::Placed placed = runTask(Sorter::place(source, target(), u"Titel"_s, 1999, false, realFfmpeg));
    // Found before any work starts, this refusal comes as the bare sentence. The same clash found
    // after the rewrite carries a prefix, see KeepsAFileThatArrivesAtTheTargetWhileFfmpegRuns.
    EXPECT_EQ(placed.failure, u"Am Ziel liegt schon eine Datei mit diesem Namen."_s);
    EXPECT_EQ(readFile(target()), "film in the library");
    EXPECT_EQ(readFile(source), before);
}

TEST_F(SorterPlace, ATargetFolderThatCannotBeMadeIsAFailure)
{
    const QString source = film();
    // A plain file named Filme blocks the path, so the folder below it cannot be created. The
    // empty ffmpeg path keeps rewriting out of this case.
    ASSERT_TRUE(writeFile(dir.filePath(u"Filme"_s), "a file where the folder should be"));
    const Sorter::Placed placed = runTask(Sorter::place(source, target(), u"Titel"_s, 1999, false, QString()));
    EXPECT_EQ(placed.failure, u"Einsortieren fehlgeschlagen: Ein Teil des Pfads ist kein Ordner."_s);
    EXPECT_TRUE(QFile::exists(source));
}

TEST_F(SorterPlace, RewritesTitleYearAndLanguageInPlace)
{
    TestMedia::FilmOptions options;
    options.subtitle = true;
    const QString source = film(u"in/Film.mp4"_s, options);
    const QString folder = QFileInfo(target()).path();
    // A rewrite left by an earlier run is no obstacle.
    ASSERT_TRUE(writeFile(Sorter::retagFile(target()), "stale"));
    // Has to be set before the first thumbnail is written and stay until the last lookup: it moves
    // the thumbnail cache into the test's folder, so the user's own cache is not touched.
    ScopedEnv cache("XDG_CACHE_HOME", dir.filePath(u"cache"_s).toUtf8());
    QImage icon(64, 96, QImage::Format_RGB32);
    icon.fill(Qt::darkRed);
    ASSERT_TRUE(Thumbnails::write(source, icon));

    // The title holds characters a shell would act on. It has to come back from the file exactly
    // as given, which shows that it reaches ffmpeg as one plain argument.
    const Sorter::Placed placed =
        runTask(Sorter::place(source, target(), u"Titel; $(echo x)"_s, 1999, true, realFfmpeg));
    EXPECT_EQ(placed, (Sorter::Placed{std::nullopt, true, QString()}));
    EXPECT_EQ(entriesOf(folder), QStringList{u"Titel (1999).mp4"_s});
    EXPECT_FALSE(QFile::exists(source));
    // The icon goes with the film.
    EXPECT_EQ(QImage(Thumbnails::location(target(), u"normal"_s)).text(u"Thumb::URI"_s),
              QString::fromLatin1(Thumbnails::uri(target())));
    // The icon must have moved, not been copied: nothing may remain under the source's name.
    EXPECT_FALSE(QFile::exists(Thumbnails::location(source, u"normal"_s)));
    EXPECT_EQ(itemText(target(), u"©nam"_s), u"Titel; $(echo x)"_s);
    EXPECT_EQ(itemText(target(), u"©day"_s), u"1999"_s);
    const std::optional<Media::Asset> asset = Media::open(target());
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->first(Media::Kind::audio)->language, u"eng"_s);
    // The subtitle track of the source has to survive the rewrite along with picture and sound.
    EXPECT_EQ(asset->count(Media::Kind::subtitle), 1);
}

TEST_F(SorterPlace, HandsFfmpegItsCommandLine)
{
    const QString source = film(u"in/Film.MOV"_s);
    // The script delivers a copy of the source, which matches it in length, tracks and size, so
    // the rewrite is accepted.
    const QString ffmpeg = fakeFfmpeg(dir.path(), source, 0);
    const Sorter::Placed placed =
        runTask(Sorter::place(source, target(u"mov"_s), u"Titel"_s, std::nullopt, true, ffmpeg));
    EXPECT_TRUE(placed.retagged);
    // Has to be built with the same values as the call above. The output is the work file, not the
    // target, which the film reaches only once the rewrite has been accepted.
    const QStringList expected =
        Sorter::retagArguments(source, Sorter::retagFile(target(u"mov"_s)), target(u"mov"_s), u"Titel"_s,
                               std::nullopt, true);
    // The script wrote one argument per line. SkipEmptyParts drops the empty rest after the last
    // line break; it would drop an empty argument too.
    EXPECT_EQ(QString::fromUtf8(readFile(dir.filePath(u"args"_s))).split(u'\n', Qt::SkipEmptyParts), expected);
    // The comparison above takes both sides from Sorter, so this line pins one argument
    // independently: mov in lower case, although the source ends in MOV.
    EXPECT_TRUE(expected.contains(u"mov"_s));
}

TEST_F(SorterPlace, CarriesUnchangedWithoutFfmpegOrForAnotherContainer)
{
    // Writes no film and reports success; its only trace is the file args, which the last check
    // looks for.
    const QString ffmpeg = fakeFfmpeg(dir.path(), QString(), 0);
    struct Case {
        QString source;
        QString ffmpeg;
    };
    TestMedia::FilmOptions mkv;
    mkv.extension = u"mkv"_s;
    // Two separate reasons to carry: no ffmpeg for a film that could be rewritten, and an ffmpeg
    // at hand for a container that is not.
    const Case cases[] = {{film(u"a/Film.mp4"_s), QString()}, {film(u"b/Film.mkv"_s, mkv), ffmpeg}};
    for (const Case &c : cases) {
        const QString extension = QFileInfo(c.source).suffix();
        // Read now, because the source is gone after the placing.
        const QByteArray before = readFile(c.source);
        const Sorter::Placed placed =
            runTask(Sorter::place(c.source, target(extension), u"Titel"_s, 1999, true, c.ffmpeg));
        // The note is empty: a rewrite that was not attempted is not reported, unlike one that
        // failed.
        EXPECT_EQ(placed, (Sorter::Placed{std::nullopt, false, QString()})) << extension.toStdString();
        EXPECT_EQ(readFile(target(extension)), before);
        EXPECT_FALSE(QFile::exists(c.source));
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(u"args"_s))) << "ffmpeg ran for a Matroska film";
}

TEST_F(SorterPlace, ARewriteThatFallsShortIsDroppedForTheFilmAsItIs)
{
    TestMedia::FilmOptions original;
    original.seconds = 3;
    original.videoBitrate = u"1M"_s;
    TestMedia::FilmOptions shorter = original, silent = original, smaller = original;
    // Each falls short in one way only: the shorter and the silent copy are no smaller.
    shorter.seconds = 2;
    // Two seconds at 2 Mbit/s aim at 4 Mbit of video, the original's three at 1 Mbit/s at 3 Mbit.
    // The size check therefore passes, and only the length can reject this copy.
    shorter.videoBitrate = u"2M"_s;
    silent.sound = false;
    // The higher rate makes up for the missing sound: about 3.9 Mbit of video against 3 Mbit.
    silent.videoBitrate = u"1.3M"_s;
    // Same length and tracks, but about a tenth of the video data, far below the 97 % limit.
    smaller.videoBitrate = u"100k"_s;
    struct Case {
        const char *name;
        QString output;
        int status;
        QString why; // the note's reason
    };
    const QString source = film(u"in/Film.mp4"_s, original);
    // The first case delivers a flawless copy, so only the exit status can reject it. A status of
    // -1 stands for a program that does not exist, and an empty output for a run that reports
    // success without writing a file.
    const Case cases[] = {
        {"ffmpeg fails", source, 1, u"ffmpeg die Datei nicht umschreiben konnte"_s},
        {"ffmpeg cannot be started", QString(), -1, u"sich ffmpeg nicht starten ließ"_s},
        {"a second shorter", TestMedia::film(shorter), 0, u"die umgeschriebene Datei nicht so lang wäre wie der Film"_s},
        {"a track fewer", TestMedia::film(silent), 0, u"der umgeschriebenen Datei Spuren des Films fehlten"_s},
        {"below 97 % of the size", TestMedia::film(smaller), 0, u"die umgeschriebene Datei unvollständig wäre"_s},
        {"nothing written", QString(), 0, u"sich die umgeschriebene Datei nicht lesen ließ"_s},
    };
    const QByteArray before = readFile(source);
    // One source serves all cases, so each ends by moving the film back. QFile::rename does not
    // overwrite, so that step also shows that place() had removed the source.
    for (const Case &c : cases) {
        // The folder fehlt is never created, so starting this program must fail. Otherwise the
        // script is written anew for each case under the same path.
        const QString ffmpeg = c.status < 0 ? dir.filePath(u"fehlt/ffmpeg"_s) : fakeFfmpeg(dir.path(), c.output, c.status);
        const Sorter::Placed placed = runTask(Sorter::place(source, target(), u"Titel"_s, 1999, false, ffmpeg));
        const QString note = u"Titel, Jahr und Sprache in der Datei sind unverändert, weil "_s + c.why + u'.';
        // A rejected rewrite is no failure: the film is placed, and the note alone gives the
        // reason.
        EXPECT_EQ(placed, (Sorter::Placed{std::nullopt, false, note})) << c.name;
        EXPECT_EQ(readFile(target()), before) << c.name;
        EXPECT_EQ(entriesOf(QFileInfo(target()).path()), QStringList{u"Titel (1999).mp4"_s}) << c.name;
        // Back for the next case.
        ASSERT_TRUE(QFile::rename(target(), source));
    }
}

TEST_F(SorterPlace, AQuickTimeRewriteThatWouldLoseTheCoverAndItemsIsDropped)
{
    TestMedia::FilmOptions mov;
    mov.extension = u"mov"_s;
    const QByteArray cover = readFile(TestMedia::picture(64, 64));
    const QString source = dir.filePath(u"in/Film.mov"_s);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(source).path()));
    // The film gets a cover and two text items. The note expected below names only the cover as
    // the loss.
    ASSERT_TRUE(Media::writeWithItems(TestMedia::film(mov), source,
                                      {Media::Item::ofText(u"©nam"_s, u"Alt"_s),
                                       Media::Item::ofText(u"desc"_s, u"Worum es geht"_s),
                                       Media::Item::ofJpeg(u"covr"_s, cover)})
                    .ok());
    const QByteArray before = readFile(source);

    const Sorter::Placed placed = runTask(Sorter::place(source, target(u"mov"_s), u"Titel"_s, 1999, true, realFfmpeg));
    EXPECT_EQ(placed, (Sorter::Placed{std::nullopt, false,
                                      u"Titel, Jahr und Sprache in der Datei sind unverändert, weil beim Umschreiben "
                                      u"das Titelbild verloren ginge."_s}));
    EXPECT_EQ(readFile(target(u"mov"_s)), before);
    EXPECT_TRUE(hasItem(target(u"mov"_s), u"covr"_s));
    // target() without an extension names an mp4 file, but only its folder is used here. The
    // dropped rewrite must not be left in it.
    EXPECT_EQ(entriesOf(QFileInfo(target()).path()), QStringList{u"Titel (1999).mov"_s});
}

TEST_F(SorterPlace, KeepsAFileThatArrivesAtTheTargetWhileFfmpegRuns)
{
    const QString source = film();
    const QByteArray before = readFile(source);
    // The last argument makes the script write to the target, after the first check for an
    // existing file has passed. The final move must therefore refuse to overwrite as well.
    const QString ffmpeg = fakeFfmpeg(dir.path(), source, 0, target());
    const Sorter::Placed placed = runTask(Sorter::place(source, target(), u"Titel"_s, 1999, false, ffmpeg));
    EXPECT_EQ(placed.failure, u"Einsortieren fehlgeschlagen: Am Ziel liegt schon eine Datei mit diesem Namen."_s);
    EXPECT_EQ(readFile(target()), "arrived");
    EXPECT_EQ(readFile(source), before);
    // The one entry is the file that arrived; the finished rewrite had to be cleared away.
    EXPECT_EQ(entriesOf(QFileInfo(target()).path()), QStringList{u"Titel (1999).mp4"_s});
}

TEST_F(SorterPlace, ASourceThatCannotBeRemovedStillCountsAsPlaced)
{
    // After a rewrite on one volume, and after a copy to another (on one volume a source that
    // cannot be removed cannot be renamed either).
    TwoVolumes volumes;
    const QString rewritten = film();
    struct Case {
        QString source;
        QString ffmpeg;
    };
    QList<Case> cases = {{rewritten, fakeFfmpeg(dir.path(), rewritten, 0)}};
    // The second case needs a source on another file system and is left out where there is only
    // one.
    if (volumes.apart()) {
        const QString across = volumes.there.path() + u"/in/Film.mp4"_s;
        ASSERT_TRUE(TestMedia::copyFilm(across));
        cases.append({across, QString()});
    }
    for (const Case &c : cases) {
        // Declared outside the block so that the outcome outlives the guard, which has to be gone
        // before the next case and before the temporary folders are deleted.
        Sorter::Placed placed;
        {
            Undeletable keep(QFileInfo(c.source).path());
            // GTEST_SKIP leaves the whole test, not just this round of the loop.
            if (!keep.works())
                GTEST_SKIP() << "no way here to keep a name from being removed";
            placed = runTask(Sorter::place(c.source, target(), u"Titel"_s, 1999, false, c.ffmpeg));
        }
        EXPECT_FALSE(placed.failure.has_value()) << placed.failure.value_or(QString()).toStdString();
        EXPECT_EQ(placed.retagged, !c.ffmpeg.isEmpty());
        // Only the beginning is compared, since the reason after the colon depends on the system.
        EXPECT_TRUE(placed.note.startsWith(u"Der Film liegt am Ziel, aber die alte Datei ließ sich nicht löschen: "_s))
            << placed.note.toStdString();
        EXPECT_TRUE(QFile::exists(target()));
        EXPECT_TRUE(QFile::exists(c.source));
        // Both cases share one target; left in place, it would make the next one a refusal.
        ASSERT_TRUE(QFile::remove(target()));
    }
}

TEST(SorterMedia, SecondsAndSameReadTheFilm)
{
    TestMedia::FilmOptions brief;
    // Shorter than half a second, so the whole-second result is 0. That is still a value and must
    // stay distinct from the empty result for a file that cannot be read.
    brief.seconds = 0.4;
    EXPECT_EQ(runTask(Sorter::seconds(TestMedia::film())), 2);
    EXPECT_EQ(Sorter::secondsNow(TestMedia::film(brief)), 0);
    QTemporaryDir dir;
    const QString text = dir.filePath(u"notiz.mp4"_s);
    // The name says mp4 but the content is text, so the answer has to come from the content.
    ASSERT_TRUE(writeFile(text, "kein Film"));
    EXPECT_EQ(Sorter::secondsNow(text), std::nullopt);
    EXPECT_EQ(Sorter::secondsNow(dir.filePath(u"fehlt.mp4"_s)), std::nullopt);

    EXPECT_TRUE(runTask(Sorter::same(TestMedia::film(), TestMedia::film())));
    // An unreadable file on either side means not the same, hence both orders.
    EXPECT_FALSE(Sorter::sameNow(TestMedia::film(), text));
    EXPECT_FALSE(Sorter::sameNow(text, TestMedia::film()));
}
