// The live self-test through the built program against the local services: all its checks pass,
// and a second run on the same store passes as well.
#include "ProbeRunsFixture.h"

#include "Pelvanor/store/StoreContainer.h"

#include <QDir>

using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

using LiveSelfTest = ProgramAgainstServices;

const QStringList checks = {
    u"PASS Spielfilme finds films"_s,
    u"PASS In Spielfilmlänge finds films"_s,
    u"PASS Krimis finds films"_s,
    u"PASS Serien finds films"_s,
    u"PASS Dokus finds films"_s,
    u"PASS Kinderfilme finds films"_s,
    u"PASS Alle Sendungen finds films"_s,
    u"PASS search with ZDF only stays on ZDF channels"_s,
    u"PASS more films load at the end of the list"_s,
    u"PASS a small file downloads to the end"_s,
    u"PASS the file is on disk"_s,
    u"PASS its size is recorded"_s,
    u"PASS a film download reports progress"_s,
    u"PASS cancelling stops it and leaves no file"_s,
    u"PASS a dead link fails with a message"_s,
    u"SELFTEST PASS 15 checks"_s,
};

// The check and summary lines; the information lines begin with five blanks.
QStringList checkLines(const Outcome &run)
{
    QStringList out;
    for (const QString &line : run.lines) {
        if (!line.startsWith(u"     "_s))
            out.append(line);
    }
    return out;
}

// Makes the film the run loaded for its progress look finished in the store, as a film short enough
// to end before the run cancels it leaves it.
void finishTheProgressFilm(const QString &store)
{
    auto container = pelvanor::StoreContainer::open(store);
    ASSERT_TRUE(container.ok());
    pelvanor::ModelContext *context = (*container)->mainContext();
    int finished = 0;
    for (pelvanor::DownloadRecord *record : context->fetch()) {
        if (record->filmID() != u"selftest-small"_s && record->filmID() != u"selftest-broken"_s) {
            record->setState(pelvanor::DownloadState::done);
            ++finished;
        }
    }
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(context->save().ok());
}

} // namespace

// A second run finds the records of the first one, its progress film finished among them; it
// removes them and makes every check again.
TEST_F(LiveSelfTest, PassesEveryCheckAndAgainOnTheSameStore)
{
    for (const int round : {1, 2}) {
        if (round == 2)
            finishTheProgressFilm(box.store());
        const Outcome live = run({u"--selftest-live"_s});
        EXPECT_EQ(checkLines(live), checks) << "run " << round << "\n"
                                            << live.lines.join(u'\n').toStdString() << live.errors.toStdString();
        EXPECT_EQ(live.status, 0) << "run " << round;
        // Nothing stays behind in the download folder: the small file is no film.
        EXPECT_EQ(QDir(u"/tmp/Pelvanor-downloads"_s).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList())
            << "run " << round;
        // After each page's check: its count line and three films.
        ASSERT_GE(live.lines.size(), 5) << "run " << round;
        EXPECT_TRUE(live.lines.at(1).startsWith(u"     30 of 30: "_s)) << live.lines.at(1).toStdString();
        EXPECT_TRUE(live.lines.at(2).startsWith(u"     ZDF | Spielfilm | Spuren der Nacht 1 | 90 Min."_s))
            << live.lines.at(2).toStdString();
    }
}
