// The developer probes through the built program: on film files made by ffmpeg, and against the
// local services. Each probe's lines and status, and what it did to the files.
#include "ProbeRunsFixture.h"

#include "Platform/Keyring.h"
#include "support/PrivateSessionBus.h"
#include "support/TestFiles.h"
#include "support/TestMedia.h"

#include <QDir>
#include <QFileInfo>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// The probes tag, shrink and move the files they are given, so each test hands them copies. The
// shared film has to stay as it is, since later copies and byte comparisons rest on it.
class Probe : public ProgramAgainstServices {
protected:
    // A copy of a shared film inside the sandbox.
    QString filmCopy(const QString &name, const TestMedia::FilmOptions &options = {}) const
    {
        const QString path = box.file(name);
        EXPECT_TRUE(TestMedia::copyFilm(path, options)) << name.toStdString();
        return path;
    }
};

// Reads format.tags.title from the probed data. Where one of these levels is missing the result is
// an empty string, so a file without a title fails a comparison instead of ending the test.
QString titleTag(const QString &file)
{
    return TestMedia::probe(file).value(u"format"_s).toObject().value(u"tags"_s).toObject().value(u"title"_s).toString();
}

// The lines without the progress lines ("PROBE 30 %").
QStringList withoutProgress(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines) {
        if (!line.endsWith(u" %"_s))
            out.append(line);
    }
    return out;
}

} // namespace

TEST_F(Probe, TagWritesTheSampleTagsWithOrWithoutACoverButNeverIntoAnMkv)
{
    const QString film = filmCopy(u"tag.mp4"_s);
    const QString noCover = filmCopy(u"tag-no-cover.mp4"_s);
    TestMedia::FilmOptions matroska;
    matroska.extension = u"mkv"_s;
    const QString mkv = filmCopy(u"tag.mkv"_s, matroska);
    // Kept to show after the run that the refused file is the same byte for byte, which the
    // printed line alone would not prove.
    const QByteArray mkvBefore = readFile(mkv);

    // The second page doesn't exist, which costs the cover but not the tags: same line, status 0.
    // The mkv gets the page that works for the first film, so its refusal comes from the file and
    // not from the page.
    struct Case {
        QString file;
        QString page;
        QString line;
        int status;
    } cases[] = {
        {film, services().url(u"/seite/1.html"_s).toString(), u"PROBE tagged"_s, 0},
        {noCover, services().url(u"/gibt-es-nicht.html"_s).toString(), u"PROBE tagged"_s, 0},
        {mkv, services().url(u"/seite/1.html"_s).toString(), u"PROBE not tagged"_s, 1},
    };
    for (const Case &c : cases) {
        const Outcome probe = run({u"--probe-tag"_s, c.file, c.page});
        EXPECT_EQ(probe.lines, QStringList(c.line)) << c.file.toStdString() << probe.errors.toStdString();
        EXPECT_EQ(probe.status, c.status) << c.file.toStdString();
    }
    // Both films carry the same title although one page was missing, so the title doesn't depend
    // on the page.
    EXPECT_EQ(titleTag(film), u"Kalte Spur"_s);
    EXPECT_EQ(titleTag(noCover), u"Kalte Spur"_s);
    EXPECT_EQ(readFile(mkv), mkvBefore);

    // The cover that went in is found again.
    const Outcome cover = run({u"--probe-cover"_s, film});
    EXPECT_EQ(cover.lines, QStringList(u"PROBE cover 640x360"_s)) << cover.errors.toStdString();
}

TEST_F(Probe, CoverReportsTheThumbnailsSize)
{
    const QString plain = filmCopy(u"ohne.mp4"_s);
    const QString large = box.file(u"gross.mp4"_s);
    // Copies all streams of the film and adds the picture as second video stream; the disposition
    // on v:1 marks that one as the cover. If ffmpeg fails, the test ends here, as the large case
    // would have no file to look at.
    ASSERT_EQ(TestMedia::run(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-i"_s, TestMedia::film(), u"-i"_s,
                                           TestMedia::picture(3000, 2000), u"-map"_s, u"0"_s, u"-map"_s, u"1"_s,
                                           u"-c"_s, u"copy"_s, u"-disposition:v:1"_s, u"attached_pic"_s, large}),
              0);

    const Outcome none = run({u"--probe-cover"_s, plain});
    EXPECT_EQ(none.lines, QStringList(u"PROBE no cover"_s)) << none.errors.toStdString();
    EXPECT_EQ(none.status, 1);
    const Outcome big = run({u"--probe-cover"_s, large});
    // The 3000x2000 picture is scaled down to a width of 1280, and 1280 * 2000 / 3000 = 853.3
    // gives the height 853. The 640x360 cover of the tag test is reported at its own size, so
    // small ones are not enlarged.
    EXPECT_EQ(big.lines, QStringList(u"PROBE cover 1280x853"_s)) << big.errors.toStdString();
    EXPECT_EQ(big.status, 0);
}

TEST_F(Probe, ShrinkReportsEveryTenthAndTheOutcome)
{
    // A high bitrate for a small picture leaves the re-encoding something to save; the test needs
    // the outcome shrunk, not kept.
    TestMedia::FilmOptions wide;
    wide.width = 640;
    wide.height = 360;
    wide.videoBitrate = u"3M"_s;
    const QString film = filmCopy(u"gross.mp4"_s, wide);
    // Has to be read before the run, because the smaller film takes the place of the old one under
    // the same path. The size after the run comes from a new QFileInfo, which holds no earlier
    // value.
    const qint64 before = QFileInfo(film).size();

    const Outcome shrunk = run({u"--probe-shrink"_s, film});
    // Eleven progress lines from 0 to 100, then the outcome: a percent missing, doubled or out of
    // order fails the comparison.
    QStringList expected;
    for (int percent = 0; percent <= 100; percent += 10)
        expected.append(u"PROBE %1 %"_s.arg(percent));
    expected.append(u"PROBE shrunk(from: %1, to: %2) in <t>"_s.arg(before).arg(QFileInfo(film).size()));
    EXPECT_EQ(timeless(shrunk.lines), expected) << shrunk.errors.toStdString();
    EXPECT_EQ(shrunk.status, 0);

    TestMedia::FilmOptions hevc;
    hevc.videoCodec = u"hevc"_s;
    hevc.videoTag = u"hvc1"_s;
    TestMedia::FilmOptions matroska;
    matroska.extension = u"mkv"_s;
    struct Case {
        QString file;
        QString line;
    } kept[] = {
        {filmCopy(u"schon.mp4"_s, hevc), u"PROBE kept(\"Der Film ist schon in HEVC.\") in <t>"_s},
        {filmCopy(u"film.mkv"_s, matroska),
         u"PROBE failed(\"Nur MP4-, M4V- und MOV-Dateien lassen sich kleiner machen.\") in <t>"_s},
        {box.file(u"fehlt.mp4"_s), u"PROBE failed(\"Die Datei liegt nicht mehr an ihrem Ort.\") in <t>"_s},
    };
    // Each case prints its outcome and no progress line, as nothing is re-encoded. The status is 1
    // for kept as well as for failed: 0 stands for a film that did get smaller. The last file is
    // never created.
    for (const Case &c : kept) {
        const Outcome probe = run({u"--probe-shrink"_s, c.file});
        EXPECT_EQ(timeless(probe.lines), QStringList(c.line)) << c.file.toStdString() << probe.errors.toStdString();
        EXPECT_EQ(probe.status, 1);
    }
}

TEST_F(Probe, ShrinkWithCancelLastStopsAfterTwoSecondsAndKeepsTheFilm)
{
    // Ninety seconds of film give the re-encoder enough work that the cancel comes before it is
    // done; a short film could be finished first.
    TestMedia::FilmOptions longFilm;
    longFilm.seconds = 90;
    longFilm.width = 640;
    longFilm.height = 360;
    const QString film = filmCopy(u"lang.mp4"_s, longFilm);
    const QByteArray before = readFile(film);

    const Outcome probe = run({u"--probe-shrink"_s, film, u"cancel"_s});

    // How far the run gets before the cancel depends on the machine, so the progress lines are
    // left out and the outcome alone is compared.
    EXPECT_EQ(timeless(withoutProgress(probe.lines)),
              QStringList(u"PROBE kept(\"Abgebrochen. Die Datei ist unverändert.\") in <t>"_s))
        << probe.errors.toStdString();
    // Shows that the cancel really came in the middle of the work.
    EXPECT_FALSE(probe.lines.contains(u"PROBE 100 %"_s));
    EXPECT_EQ(probe.status, 1);
    // Compared inside EXPECT_TRUE, so that a failure doesn't print two whole films.
    EXPECT_TRUE(readFile(film) == before);
    // Looks for a hidden working file named after the film. Names with a leading dot are listed
    // only with QDir::Hidden; without it the check would pass whatever was left behind. An empty
    // name gives the sandbox folder itself.
    EXPECT_EQ(QDir(box.file(QString())).entryList({u".lang.mp4*"_s}, QDir::Hidden | QDir::Files), QStringList());
}

TEST_F(Probe, SortFilesTheFilmTaggedAndItsCopyUnchangedThenRefusesASecondTime)
{
    const QString library = box.file(u"bibliothek"_s);
    const QString source = filmCopy(u"quelle/film.mp4"_s);
    // The test never makes this file: the probe puts an untagged copy beside the source. It is
    // gone once filed and stays when the filing is refused, as the second run shows.
    const QString plain = box.file(u"quelle/probe-plain.mp4"_s);
    const QString folder = library + u"/Tödliche Probe (1981)"_s;

    const Outcome first = run({u"--probe-sort"_s, source, library});
    // One line reports both filings, the tagged film first and then the unchanged copy.
    EXPECT_EQ(first.lines, QStringList(u"PROBE mit Angaben: ok | unverändert: ok"_s)) << first.errors.toStdString();
    EXPECT_EQ(first.status, 0);
    // Filing moves the files, so neither may be left in the source folder.
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_FALSE(QFileInfo::exists(plain));
    const QString english = folder + u"/Tödliche Probe (1981) - Englisch.mp4"_s;
    EXPECT_EQ(titleTag(english), u"Tödliche Probe"_s);
    // Calling last() on an empty list is not allowed, so the test stops here if no track was read.
    ASSERT_FALSE(TestMedia::tracks(english).isEmpty());
    EXPECT_EQ(TestMedia::tracks(english).last().language, u"eng"_s);
    EXPECT_EQ(readFile(folder + u"/Tödliche Probe (1981).mp4"_s), readFile(TestMedia::film()));

    // The first run moved the source away, so a new copy is needed. The library keeps its files
    // from that run, and they are what the second run collides with.
    const QString again = filmCopy(u"quelle/film.mp4"_s);
    const Outcome second = run({u"--probe-sort"_s, again, library});
    const QString taken = u"Am Ziel liegt schon eine Datei mit diesem Namen."_s;
    // arg() fills both places marked %1, so the same message is expected for the tagged film and
    // for the copy.
    EXPECT_EQ(second.lines, QStringList(u"PROBE mit Angaben: %1 | unverändert: %1"_s.arg(taken)));
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(QFileInfo::exists(again));
    EXPECT_TRUE(QFileInfo::exists(plain));
}

TEST_F(Probe, FilmWithoutATokenSaysSoAndLooksNothingUp)
{
    // The services are shared by all tests of this process. Requests from an earlier test would
    // otherwise be counted here.
    services().server().clearRequests();
    // The sandbox drops the session bus address and has a runtime folder of its own, which keeps
    // the developer's keyring, and a token it may hold, out of reach.
    const Outcome probe = run({u"--probe-film"_s, u"Tödliche Probe (1981)@5400"_s});
    EXPECT_EQ(probe.lines, QStringList(u"PROBE kein TMDb-Token im Schlüsselbund"_s));
    EXPECT_EQ(probe.status, 1);
    EXPECT_EQ(services().server().count(u"/3/search/movie"_s), 0);
}

TEST_F(Probe, FilmLooksNamesUpWithTheKeyringsTokenAndNeverShowsIt)
{
    const PrivateSessionBus &bus = PrivateSessionBus::instance();
    // This process stores the token and the program reads it, so both need the same bus. The
    // sandbox environment has no bus address until the next line adds that of the private one.
    ASSERT_TRUE(Keyring::store(u"de.vorlathe.pelvanor.tmdb"_s, u"token"_s, LocalServices::token.toUtf8(), u"Test"_s).ok());
    box.env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.busAddress());
    services().server().clearRequests();

    // Four kinds of names: with year and seconds, with seconds alone, with seconds that are no
    // number, and one that looks like a flag but counts as a name after the first argument.
    const Outcome probe = run({u"--probe-film"_s, u"Tödliche Probe (1981)@5400"_s, u"Zeitlose Probe@5400"_s,
                               u"Unbekannter Film@abc"_s, u"--probe-year"_s});

    EXPECT_EQ(probe.lines,
              QStringList({u"PROBE Tödliche Probe (1981)@5400 -> Tödliche Probe | Deadly Probe | 1981 | 90 min | "
                           u"tt0081234 | /toedliche-probe.jpg"_s,
                           u"PROBE Zeitlose Probe@5400 -> Zeitlose Probe | Timeless Probe | - | 90 min | tt0099999 | "
                           u"/toedliche-probe.jpg"_s,
                           u"PROBE Unbekannter Film@abc -> nicht gefunden"_s,
                           u"PROBE --probe-year -> nicht gefunden"_s}))
        << probe.errors.toStdString();
    // Names that are not found don't fail the run, whereas a missing token does.
    EXPECT_EQ(probe.status, 0);
    const auto searches = services().server().requests(u"/3/search/movie"_s);
    ASSERT_FALSE(searches.isEmpty());
    // The name was split before the search: the title goes out without the year and without
    // "@5400", and the year as a value of its own.
    EXPECT_EQ(searches.first().queryValue(u"query"_s), u"Tödliche Probe"_s);
    EXPECT_EQ(searches.first().queryValue(u"year"_s), u"1981"_s);
    EXPECT_FALSE(probe.errors.contains(LocalServices::token));
    EXPECT_FALSE(probe.lines.join(u'\n').contains(LocalServices::token));
}

TEST_F(Probe, FilmTellsARefusedTokenFromAFilmNotFound)
{
    const PrivateSessionBus &bus = PrivateSessionBus::instance();
    const QString wrong = u"eyJhbGciOiJIUzI1NiJ9.eyJmYWxzY2giOnRydWV9.c2lnbmF0dXJlLWZhbHNjaA"_s;
    ASSERT_TRUE(Keyring::store(u"de.vorlathe.pelvanor.tmdb"_s, u"token"_s, wrong.toUtf8(), u"Test"_s).ok());
    box.env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.busAddress());

    const Outcome probe = run({u"--probe-film"_s, u"Tödliche Probe (1981)@5400"_s});
    EXPECT_EQ(probe.lines, QStringList(u"PROBE Tödliche Probe (1981)@5400 -> abgelehnt: TMDb lehnt das Token ab "
                                       u"(HTTP 401): Invalid API key: You must be granted a valid key."_s))
        << probe.errors.toStdString();
    EXPECT_EQ(probe.status, 1);
    EXPECT_FALSE(probe.lines.join(u'\n').contains(wrong));
}

TEST_F(Probe, YearReadsTheNameBeforeItsSecondsAndTellsUnreachableFromUnknown)
{
    const Outcome probe = run({u"--probe-year"_s, u"Tödliche Probe (1981)"_s, u"Tödliche Probe@5400"_s,
                               u"Stille Probe"_s, u"Niemand kennt mich"_s});
    // The four answers differ in what is known: year and number, the same with the seconds cut
    // off, a year without a number, and nothing. A film nobody knows is still an answer, so the
    // status is 0.
    EXPECT_EQ(probe.lines, QStringList({u"PROBE Tödliche Probe (1981) -> Tödliche Probe | 1981 | tt0081234"_s,
                                        u"PROBE Tödliche Probe@5400 -> Tödliche Probe | 1981 | tt0081234"_s,
                                        u"PROBE Stille Probe -> Stille Probe | 1990 | keine Nummer"_s,
                                        u"PROBE Niemand kennt mich -> Niemand kennt mich | kein Jahr | nicht gefunden"_s}))
        << probe.errors.toStdString();
    EXPECT_EQ(probe.status, 0);

    // A port where nothing listens.
    box.env.insert(u"APP_SERVICES"_s, services().variable() + u";wikidata=http://127.0.0.1:9"_s);
    const Outcome away = run({u"--probe-year"_s, u"Tödliche Probe (1981)"_s});
    ASSERT_EQ(away.lines.size(), 1) << away.errors.toStdString();
    EXPECT_TRUE(away.lines.first().startsWith(u"PROBE Tödliche Probe (1981) -> Tödliche Probe | kein Jahr | "
                                              u"nicht erreichbar: "_s))
        << away.lines.first().toStdString();
    // An unknown film and an unreachable service both print "kein Jahr"; the text after it and the
    // status, 0 or 1, tell them apart.
    EXPECT_EQ(away.status, 1);
}

TEST_F(Probe, ArchiveLoadsTheShortestLongFilmWithItsTags)
{
    const Outcome probe = run({u"--probe-archive"_s});
    ASSERT_GE(probe.lines.size(), 8) << probe.lines.join(u'\n').toStdString() << probe.errors.toStdString();
    EXPECT_EQ(probe.lines.at(0), u"PROBE page iaFilme, 5 of 5 films, error none"_s);
    EXPECT_EQ(probe.lines.mid(1, 4), QStringList({u"PROBE   Nacht der Probe (1948) · 85 min"_s,
                                                  u"PROBE   Die Probe am Fluss (1950) · 12 min"_s,
                                                  u"PROBE   Kurze Probe (1951) · 5 min"_s,
                                                  u"PROBE   Der Probezug (1946) · 90 min"_s}));
    EXPECT_EQ(probe.lines.at(5), u"PROBE loading Die Probe am Fluss (1950), 720 s"_s);
    // State, bytes, no message, the link and the file.
    static const QRegularExpression state(u"^PROBE done [1-9][0-9]* bytes,  (.*) -> (.*)$"_s);
    const QRegularExpressionMatch loaded = state.match(probe.lines.at(6));
    ASSERT_TRUE(loaded.hasMatch()) << probe.lines.at(6).toStdString();
    EXPECT_EQ(loaded.captured(1), services().url(u"/download/probe_am_fluss/probe_am_fluss.mp4"_s).toString());
    // A free name: an earlier run may have left its file.
    EXPECT_TRUE(QRegularExpression(u"^/tmp/Pelvanor-downloads/Die Probe am Fluss \\(1950\\)( [0-9]+)?\\.mp4$"_s)
                    .match(loaded.captured(2))
                    .hasMatch())
        << loaded.captured(2).toStdString();
    EXPECT_EQ(probe.lines.at(7), u"PROBE tagged true cover true"_s);
    EXPECT_EQ(probe.lines.size(), 8);
    EXPECT_EQ(probe.status, 0);
}

TEST_F(Probe, StreamLoadsTheShortestStreamOfTheChannel)
{
    const Outcome probe = run({u"--probe-stream"_s, u"alpine"_s, LocalServices::streamChannel});
    ASSERT_EQ(probe.lines.size(), 4) << probe.lines.join(u'\n').toStdString() << probe.errors.toStdString();
    EXPECT_EQ(probe.lines.at(0), u"PROBE 5 films, 3 streams of ORF"_s);
    EXPECT_EQ(probe.lines.at(1), u"PROBE loading Wilde Täler 2, 300 s"_s);
    EXPECT_TRUE(probe.lines.at(2).startsWith(u"PROBE done "_s)) << probe.lines.at(2).toStdString();
    EXPECT_TRUE(probe.lines.at(2).contains(u" /tmp/Pelvanor-downloads/Universum - Wilde Täler 2"_s))
        << probe.lines.at(2).toStdString();
    EXPECT_EQ(probe.lines.at(3), u"PROBE tagged true cover true"_s);
    EXPECT_EQ(probe.status, 0);
}

TEST_F(Probe, StreamFindsNoneOnAChannelWithoutStreams)
{
    // A group it does not know counts as the alpine one.
    const Outcome probe = run({u"--probe-stream"_s, u"Alpen"_s, LocalServices::streamlessChannel});
    // With no stream to load nothing is written to the shared folders, which is why this test
    // takes no lock.
    EXPECT_EQ(probe.lines, QStringList({u"PROBE 5 films, 0 streams of SRF"_s, u"PROBE no stream found"_s}))
        << probe.errors.toStdString();
    EXPECT_EQ(probe.status, 1);
}

TEST_F(Probe, RetagFindsTheBroadcastAgainAndTagsTheFile)
{
    const QString film = filmCopy(u"Spuren der Nacht 1.mp4"_s);
    const Outcome tagged = run({u"--probe-retag"_s, film, LocalServices::retagTitle, LocalServices::retagChannel});
    ASSERT_EQ(tagged.lines.size(), 1) << tagged.errors.toStdString();
    // The duration stands in the middle of the line, so it is replaced before the beginning is
    // compared. Which page was found is left open between this check and the next.
    EXPECT_TRUE(timeless(tagged.lines).first().startsWith(u"PROBE tagged in <t> from "_s + services().url(u"/seite/"_s).toString()))
        << tagged.lines.first().toStdString();
    EXPECT_TRUE(tagged.lines.first().endsWith(u".html, cover true"_s)) << tagged.lines.first().toStdString();
    EXPECT_EQ(tagged.status, 0);
    EXPECT_EQ(titleTag(film), LocalServices::retagTitle);

    TestMedia::FilmOptions matroska;
    matroska.extension = u"mkv"_s;
    const QString mkv = filmCopy(u"Spuren der Nacht 1.mkv"_s, matroska);
    const Outcome refused = run({u"--probe-retag"_s, mkv, LocalServices::retagTitle, LocalServices::retagChannel});
    // The reason after the colon is empty. The blank at the end belongs to the expected line,
    // because the sandbox splits the output without trimming it.
    EXPECT_EQ(refused.lines, QStringList(u"PROBE not tagged: "_s));
    EXPECT_EQ(refused.status, 1);
}

TEST_F(Probe, ListPagesToTheEndThenTypesASearch)
{
    const Outcome probe = run({u"--probe-list"_s});
    // The film list itself may have loaded more than its first page meanwhile: at least the last page
    // is the probe's.
    ASSERT_GE(probe.lines.size(), 2) << probe.errors.toStdString();
    // Leaves out the last line, which reports the search and has another form.
    for (const QString &line : timeless(probe.lines).mid(0, probe.lines.size() - 1))
        EXPECT_TRUE(line.startsWith(u"PROBE "_s) && line.endsWith(u" films, page took <t>"_s)) << line.toStdString();
    // The line before the last is the final page, and its count is that of the whole list. At
    // least two lines were asserted above, so the index cannot be negative.
    EXPECT_EQ(timeless(probe.lines).at(probe.lines.size() - 2), u"PROBE 580 films, page took <t>"_s);
    EXPECT_EQ(probe.lines.last(), u"PROBE done, 25 films for tatort"_s);
    EXPECT_EQ(probe.status, 0);
}
