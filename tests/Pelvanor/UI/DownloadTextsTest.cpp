// The texts of the downloads screen: status lines and symbols of the rows, the transfer text, the
// labels of the batch commands, the subtitle, the detail pane's size and tag texts, and the filing
// sheet's labels.
#include "Pelvanor/UI/DownloadActions.h"
#include "Pelvanor/UI/DownloadDetail.h"
#include "Pelvanor/UI/DownloadList.h"
#include "Pelvanor/UI/DownloadRow.h"
#include "Pelvanor/UI/FilingSheet.h"
#include "Pelvanor/UI/SettingsForm.h"
#include "Pelvanor/store/DownloadRecord.h"

#include "PelvanorKit/Format.h"

#include "support/QtPrinters.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelvanor {
namespace {

// Feeds hand-made records, jobs and entries to the functions that write the screen's texts, and
// compares the results word for word. No model, store or window is involved, so each case is set
// by its values alone. This helper gives the common base, a film of 1.5 GB from ARD, and the tests
// change single fields before they build a record from it. The state is a raw string, so that one
// the program does not know can be tried as well. Expected sizes mostly go through Format::bytes,
// which leaves its number format out of these tests.
DownloadRecord::Values film(const QString &state)
{
    DownloadRecord::Values v;
    v.uuid = QUuid::createUuid();
    v.title = u"Das Boot"_s;
    v.channel = u"ARD"_s;
    v.stateRaw = state;
    v.bytes = 1'500'000'000;
    v.createdAt = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
    v.filePath = u"/tmp/Das Boot.mp4"_s;
    return v;
}

// A running transfer that has told its bytes.
Job transfer(qint64 received, qint64 expected, double speed)
{
    // Only the bytes are filled in and the fraction stays empty. An expected count of 0 stands for
    // a server that gave no length.
    Job job(Job::Kind::transfer, Job::Phase::running);
    job.bytes = Job::Bytes{received, expected, speed, QDateTime::currentDateTimeUtc()};
    return job;
}

// Without a fraction the job runs but can't say how far it is, as with filing and tagging below.
Job running(Job::Kind kind, std::optional<double> fraction = std::nullopt)
{
    Job job(kind, Job::Phase::running);
    job.fraction = fraction;
    return job;
}

// One row of the table: how to change the base film, and what symbol and status must come out.
struct RowCase {
    const char *name;
    // Gets both the stored values and the row, because saved facts such as `filed` sit in the
    // record while running jobs sit in the row. May be empty when the state alone makes the case.
    std::function<void(DownloadRecord::Values &, DownloadRow &)> set;
    QString state;
    QString symbol;
    QString status;
};

TEST(DownloadTexts, RowSymbolAndStatusFollowTheFirstMatchingRule)
{
    const QString size = Format::bytes(1'500'000'000);
    // The fast case has 2,000,000 bytes left at about 2,500,000 a second, so 0.8 seconds, which
    // reads as under a minute. The speed is cut to whole bytes, at 1000 B/s it is left out, and
    // with nothing left there is no time to tell. A job on a finished film replaces channel and
    // size in the status but keeps the film symbol.
    const QList<RowCase> cases = {
        {"waiting", {}, u"waiting"_s, u"clock"_s, u"Wartet"_s},
        {"loading without report", {}, u"loading"_s, u"arrow.down.circle"_s, u"Lädt"_s},
        {"loading without length", [](auto &, DownloadRow &r) { r.transfer = transfer(500, 0, 5000); }, u"loading"_s,
         u"arrow.down.circle"_s, u"Lädt"_s},
        {"loading at 1000 B/s shows no speed",
         [](auto &, DownloadRow &r) { r.transfer = transfer(1'000'000, 3'000'000, 1000); }, u"loading"_s,
         u"arrow.down.circle"_s, Format::bytes(1'000'000) + u" von "_s + Format::bytes(3'000'000)},
        {"loading fast",
         [](auto &, DownloadRow &r) { r.transfer = transfer(1'000'000, 3'000'000, 2'500'000.7); }, u"loading"_s,
         u"arrow.down.circle"_s,
         Format::bytes(1'000'000) + u" von "_s + Format::bytes(3'000'000) + u" · "_s + Format::bytes(2'500'000)
             + u"/s · noch unter 1 Min."_s},
        {"loading complete leaves out the time",
         [](auto &, DownloadRow &r) { r.transfer = transfer(3'000'000, 3'000'000, 2'000'000); }, u"loading"_s,
         u"arrow.down.circle"_s,
         Format::bytes(3'000'000) + u" von "_s + Format::bytes(3'000'000) + u" · "_s + Format::bytes(2'000'000) + u"/s"_s},
        {"failed without message", {}, u"failed"_s, u"exclamationmark.triangle"_s, u"Fehlgeschlagen"_s},
        {"failed with message", [](auto &v, auto &) { v.message = u"Server antwortet nicht."_s; }, u"failed"_s,
         u"exclamationmark.triangle"_s, u"Server antwortet nicht."_s},
        {"unknown state reads as failed", {}, u"paused"_s, u"exclamationmark.triangle"_s, u"Fehlgeschlagen"_s},
        {"cancelled", {}, u"cancelled"_s, u"xmark.circle"_s, u"Abgebrochen"_s},
        {"done", {}, u"done"_s, u"film"_s, u"ARD · "_s + size},
        {"done with version", [](auto &, DownloadRow &r) { r.version = u"Englisch"_s; }, u"done"_s, u"film"_s,
         u"Englisch · ARD · "_s + size},
        {"queued for re-encoding", [](auto &, DownloadRow &r) { r.shrink = Job(Job::Kind::shrink, Job::Phase::waiting); }, u"done"_s, u"film"_s,
         u"Wartet aufs Verkleinern"_s},
        {"re-encoding at 0.425", [](auto &, DownloadRow &r) { r.shrink = running(Job::Kind::shrink, 0.425); }, u"done"_s, u"film"_s,
         u"Wird verkleinert · 42 %"_s},
        {"re-encoding at 0.29 reads 29", [](auto &, DownloadRow &r) { r.shrink = running(Job::Kind::shrink, 0.29); }, u"done"_s, u"film"_s,
         u"Wird verkleinert · 29 %"_s},
        {"filing", [](auto &, DownloadRow &r) { r.filing = running(Job::Kind::filing); }, u"done"_s, u"film"_s,
         u"Wird in Jellyfin abgelegt …"_s},
        {"tagging", [](auto &, DownloadRow &r) { r.tags = running(Job::Kind::tags); }, u"done"_s, u"film"_s,
         u"Angaben werden eingetragen …"_s},
        {"filed",
         [](auto &v, auto &) {
             v.filed = true;
             // Noon UTC is still the same day in every zone less than twelve hours ahead, so the
             // expected date does not hang on the machine's time zone.
             v.filedAt = QDateTime(QDate(2024, 5, 6), QTime(12, 0), Qt::UTC);
         },
         u"done"_s, u"externaldrive.badge.checkmark"_s, u"Abgelegt am 06.05.2024 · "_s + size},
        {"missing", [](auto &, DownloadRow &r) { r.missing = true; }, u"done"_s, u"questionmark.folder"_s, u"ARD"_s},
        {"in the library already", [](auto &, DownloadRow &r) { r.inLibrary = true; }, u"done"_s,
         u"exclamationmark.triangle"_s, u"Liegt schon in Jellyfin · ARD · "_s + size},
        {"shrunk", [](auto &v, auto &) { v.shrunk = true; }, u"done"_s, u"arrow.down.right.and.arrow.up.left"_s,
         u"ARD · "_s + size},
    };
    for (const RowCase &c : cases) {
        DownloadRecord::Values v = film(c.state);
        DownloadRow row;
        if (c.set)
            c.set(v, row);
        // Built after `set` has run, because later changes to the values are not meant to reach
        // it. The row only points to the record, and both last for one round.
        const DownloadRecord record(v);
        row.record = &record;
        EXPECT_EQ(row.symbol(), c.symbol) << c.name;
        EXPECT_EQ(row.status(), c.status) << c.name;
    }
}

// The transfer bar is an optional within an optional: empty outside means no bar, empty inside
// means a bar without a known length.
TEST(DownloadTexts, BarsShowOnlyWhileLoadingOrReEncoding)
{
    const DownloadRecord loading(film(u"loading"_s));
    DownloadRow row;
    row.record = &loading;
    // The state alone is not enough; a bar needs a report from the transfer as well.
    EXPECT_FALSE(row.transferBar());
    row.transfer = transfer(10, 0, 0);
    ASSERT_TRUE(row.transferBar());
    EXPECT_FALSE(row.transferBar()->has_value()); // no length: a bar that cannot know
    row.transfer = transfer(25, 100, 0);
    // The helper sets no fraction, so it is added by hand to match 25 of 100 bytes.
    row.transfer.fraction = 0.25;
    EXPECT_DOUBLE_EQ(row.transferBar()->value(), 0.25);

    const DownloadRecord done(film(u"done"_s));
    // The row still holds the transfer at 0.25, yet the bar must go: the state of the record
    // decides before the job does.
    row.record = &done;
    EXPECT_FALSE(row.transferBar());
    row.shrink = Job(Job::Kind::shrink, Job::Phase::waiting);
    // A job that only waits in the queue gets no bar, just its status text.
    EXPECT_FALSE(row.shrinkBar());
    row.shrink = running(Job::Kind::shrink, 0.5);
    EXPECT_EQ(row.shrinkBar(), 0.5);
}

TEST(DownloadTexts, VersionLabelOnlyWhereItTellsVersionsApart)
{
    DownloadRecord::Values v = film(u"done"_s);
    const DownloadRecord single(v);
    Stock::Entry one;
    one.items = {v.uuid};
    Stock::Entry two;
    two.items = {v.uuid, QUuid::createUuid()};
    // German is the normal case, so a film with one version names its language only when it is
    // another one.
    EXPECT_EQ(DownloadRow::versionShown(&single, one, u"Deutsch"_s), QString());
    EXPECT_EQ(DownloadRow::versionShown(&single, one, u"Englisch"_s), u"Englisch"_s);
    // With two versions in the entry even German is named, as the rows could not be told apart
    // otherwise.
    EXPECT_EQ(DownloadRow::versionShown(&single, two, u"Deutsch"_s), u"Deutsch"_s);
    v.episode = 3;
    const DownloadRecord episode(v);
    // An episode never gets the label here, not even for another language in an entry of two.
    EXPECT_EQ(DownloadRow::versionShown(&episode, two, u"Englisch"_s), QString());
}

TEST(DownloadTexts, WholePercentMendsBinaryFractions)
{
    // 0.29 times 100 is 28.999999999999996 in binary, so plain cutting would give 28. Rounding is
    // no way out, since 0.429 must stay 42 and 0.999 must stay 99 so that 100 means finished.
    // Values outside 0 to 1 are held at 0 and 100.
    const std::pair<double, int> cases[] = {{0, 0}, {0.29, 29}, {0.57, 57}, {0.58, 58}, {0.425, 42},
                                            {0.429, 42}, {0.999, 99}, {1, 100}, {1.5, 100}, {-0.2, 0}};
    for (const auto &[fraction, percent] : cases)
        EXPECT_EQ(wholePercent(fraction), percent) << fraction;
    // Checks every whole percent, as which of them fall just short in binary is not obvious.
    for (int k = 0; k <= 100; ++k)
        EXPECT_EQ(wholePercent(k / 100.0), k) << k;
}

TEST(DownloadTexts, BatchLabels)
{
    // With nothing to file the label drops the number, whereas the shrink label below keeps its 0.
    // Both use the singular for exactly 1.
    EXPECT_EQ(DownloadBatchActions::filingLabel(0), u"In Jellyfin ablegen …"_s);
    EXPECT_EQ(DownloadBatchActions::filingLabel(1), u"1 Film in Jellyfin ablegen …"_s);
    EXPECT_EQ(DownloadBatchActions::filingLabel(12), u"12 Filme in Jellyfin ablegen …"_s);
    EXPECT_EQ(DownloadBatchActions::shrinkLabel(0), u"0 Filme kleiner machen …"_s);
    EXPECT_EQ(DownloadBatchActions::shrinkLabel(1), u"1 Film kleiner machen …"_s);
    EXPECT_EQ(DownloadBatchActions::shrinkLabel(3), u"3 Filme kleiner machen …"_s);
    EXPECT_EQ(StageHeader::text(Stock::Stage::original, 2), u"Originalgröße · 2"_s);
}

TEST(DownloadTexts, SubtitleCountsRecordsNotEntries)
{
    // Makes an entry with the given number of versions; the ids are random because only their
    // count matters.
    const auto entry = [](Stock::Stage stage, int items) {
        Stock::Entry e;
        e.stage = stage;
        for (int i = 0; i < items; ++i)
            e.items.append(QUuid::createUuid());
        return e;
    };
    const QList<Stock::Entry> none;
    EXPECT_EQ(DownloadList::subtitle(false, none, 0, 0, 0), QString());
    EXPECT_EQ(DownloadList::subtitle(true, none, 0, 0, 0), QString());
    // With `true`, the library page, the entry counts once although it holds two versions. The
    // downloads page below counts the versions instead.
    EXPECT_EQ(DownloadList::subtitle(true, {entry(Stock::Stage::filed, 2)}, 0, 0, 0), u"1 Film"_s);
    EXPECT_EQ(DownloadList::subtitle(true, {entry(Stock::Stage::filed, 1), entry(Stock::Stage::filed, 1)}, 0, 0, 0),
              u"2 Filme"_s);
    // The originals hold 2 and 1 records and so count as 3. The missing film appears in no count.
    const QList<Stock::Entry> page = {entry(Stock::Stage::loading, 1), entry(Stock::Stage::loading, 1),
                                      entry(Stock::Stage::original, 2), entry(Stock::Stage::original, 1),
                                      entry(Stock::Stage::shrunk, 1), entry(Stock::Stage::missing, 1)};
    // A speed of 1000 B/s is left out, as in the rows, and so is a waiting count of 0. The next
    // case shows both, with the speed cut to whole bytes.
    EXPECT_EQ(DownloadList::subtitle(false, page, 2, 0, 1000), u"2 laden · 3 in Originalgröße · 1 verkleinert"_s);
    EXPECT_EQ(DownloadList::subtitle(false, page, 2, 1, 2'000'000.9),
              u"2 laden mit "_s + Format::bytes(2'000'000) + u"/s · 1 warten · 3 in Originalgröße · 1 verkleinert"_s);
    EXPECT_EQ(DownloadList::subtitle(false, {entry(Stock::Stage::missing, 1)}, 0, 0, 0), QString());
    // The last argument reports the download folder as out of reach, and that notice goes before
    // the counts.
    EXPECT_EQ(DownloadList::subtitle(false, {entry(Stock::Stage::original, 1)}, 0, 0, 0, true),
              u"Download-Ordner nicht erreichbar · 1 in Originalgröße"_s);
}

TEST(DownloadTexts, SizeAndTagTexts)
{
    DownloadRecord::Values v = film(u"done"_s);
    v.bytes = 700'000'000;
    // Without the `shrunk` flag the earlier size stays out of the text, as the first block shows.
    v.bytesBefore = 1'400'000'000;
    const QString size = Format::bytes(700'000'000);
    Job shrink(Job::Kind::shrink);
    {
        const DownloadRecord r(v);
        EXPECT_EQ(DownloadDetail::sizeText(r, shrink), size);
        EXPECT_EQ(DownloadDetail::sizeText(r, Job(Job::Kind::shrink, Job::Phase::waiting)),
                  size + u" · wartet aufs Umrechnen"_s);
        EXPECT_EQ(DownloadDetail::sizeText(r, running(Job::Kind::shrink, 0.429)),
                  size + u" · wird in HEVC umgerechnet, 42 %"_s);
        // The note stays on the job for the second block, where it must give way to the saved
        // space and come back when nothing was saved.
        shrink.note = u"Der Film ist schon in HEVC."_s;
        EXPECT_EQ(DownloadDetail::sizeText(r, shrink), size + u" · Der Film ist schon in HEVC."_s);
    }
    v.shrunk = true;
    {
        const DownloadRecord r(v);
        EXPECT_EQ(DownloadDetail::sizeText(r, shrink), size + u" in HEVC · vorher "_s + Format::bytes(1'400'000'000));
        // 100 bytes before against 700,000,000 now is no gain, so the text does not claim one.
        v.bytesBefore = 100; // not smaller than before: only the size and the note
        const DownloadRecord bigger(v);
        EXPECT_EQ(DownloadDetail::sizeText(bigger, shrink), size + u" · Der Film ist schon in HEVC."_s);
    }

    // The same job is carried through the steps below to show which fact wins: a note beats the
    // plain text, a running job beats the note still set, and a tagged record beats the job still
    // running.
    Job tags(Job::Kind::tags);
    v = film(u"done"_s);
    EXPECT_EQ(DownloadDetail::tagStatus(DownloadRecord(v), tags), u"Nur der Dateiname"_s);
    tags.note = u"Die Datei liegt nicht mehr an ihrem Ort."_s;
    EXPECT_EQ(DownloadDetail::tagStatus(DownloadRecord(v), tags), *tags.note);
    tags.phase = Job::Phase::running;
    EXPECT_EQ(DownloadDetail::tagStatus(DownloadRecord(v), tags), u"Werden eingetragen …"_s);
    v.tagged = true;
    EXPECT_EQ(DownloadDetail::tagStatus(DownloadRecord(v), tags),
              u"Titel und Beschreibung stehen in der Datei. Ein Titelbild hat die Seite des Senders nicht mehr."_s);
    v.hasCover = true;
    EXPECT_EQ(DownloadDetail::tagStatus(DownloadRecord(v), tags), u"Titel, Beschreibung und Titelbild stehen in der Datei"_s);

    EXPECT_EQ(DownloadDetail::qualityText(u"hd"_s), u"HD"_s);
    EXPECT_EQ(DownloadDetail::qualityText(u"sd"_s), u"Standard"_s);
    EXPECT_EQ(DownloadDetail::qualityText(u"low"_s), u"Klein"_s);
    // An unknown quality is shown as it came rather than hidden.
    EXPECT_EQ(DownloadDetail::qualityText(u"4k"_s), u"4k"_s);
    EXPECT_EQ(withTilde(QDir::homePath() + u"/Filme/x.mp4"_s), u"~/Filme/x.mp4"_s);
    // A folder whose name merely begins like the home folder is not inside it: with /home/u, the
    // path /home/uer/x.mp4 must stay whole.
    EXPECT_EQ(withTilde(QDir::homePath() + u"er/x.mp4"_s), QDir::homePath() + u"er/x.mp4"_s);
}

TEST(DownloadTexts, FilingSheetLabels)
{
    EXPECT_EQ(FilingSheet::titleText(1), u"Diesen Film in Jellyfin ablegen?"_s);
    EXPECT_EQ(FilingSheet::titleText(0), u"0 Filme in Jellyfin ablegen?"_s);
    EXPECT_EQ(FilingSheet::titleText(3), u"3 Filme in Jellyfin ablegen?"_s);
    EXPECT_EQ(FilingSheet::switchText(1), u"Auch den Film ablegen, der schon in Jellyfin liegt"_s);
    EXPECT_EQ(FilingSheet::switchText(2), u"Auch die 2 Filme ablegen, die schon in Jellyfin liegen"_s);
    // The arguments are the chosen plans and all plans. The number appears only when they differ,
    // so 0 of 0 gives the plain label too.
    EXPECT_EQ(FilingSheet::confirmText(2, 2), u"Ablegen"_s);
    EXPECT_EQ(FilingSheet::confirmText(0, 2), u"0 ablegen"_s);
    EXPECT_EQ(FilingSheet::confirmText(0, 0), u"Ablegen"_s);
    EXPECT_EQ(FilingSheet::skippedText(2),
              u"2 Folgen bleiben liegen: Für Serien ist in den Einstellungen noch kein Ordner gewählt."_s);
    // Arguments are plans and notes. An empty list keeps a height of 84, and ten plans get 336,
    // less than twice the 188 of two plans with one note, so long lists have to scroll.
    EXPECT_EQ(FilingSheet::listHeight(0, 0), 84);
    EXPECT_EQ(FilingSheet::listHeight(2, 1), 188);
    EXPECT_EQ(FilingSheet::listHeight(10, 0), 336);
}

} // namespace
} // namespace pelvanor
