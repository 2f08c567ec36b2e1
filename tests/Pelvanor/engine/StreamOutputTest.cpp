/*
 * Checks how StreamOutput turns text that arrives in arbitrary pieces into progress events, a
 * running size and time, and a filtered error text. Progress text goes in through readProgress,
 * which returns the events of the lines completed so far, and log text goes in through readLog,
 * whose result is asked for afterwards. An object carries unfinished lines and the last known size
 * from one read to the next, so each case and test starts with a new one. end() takes in whatever
 * is left without a line feed.
 */
#include "Pelvanor/engine/StreamOutput.h"

#include "engine/StreamPrinters.h"
#include "support/QtPrinters.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

using Events = QList<DownloadEvent>;

DownloadEvent progress(qint64 received, qint64 expected)
{
    return DownloadEvent::progress(received, expected);
}

// Joins the events of all reads in order. It does not call end(), so a last line without its line
// feed yields nothing here.
Events readAll(StreamOutput &output, const QList<QByteArray> &chunks)
{
    Events out;
    for (const auto &chunk : chunks)
        out += output.readProgress(chunk);
    return out;
}

} // namespace

TEST(StreamOutput, ProgressAndExpectedSize)
{
    struct Case {
        const char *name;
        // Length of the film; 0 stands for an unknown length, which leaves the expected size at 0.
        int seconds;
        // Each element is one read, so a line may be spread over several elements.
        QList<QByteArray> chunks;
        // The expected size is written * length / time reached: 1000 bytes at 25 s of 100 s give
        // 4000, and 1000 at 3 s of 4 s give 1333. At exactly 0.5 percent it is still 0; one
        // microsecond later 10 bytes give 1999. The lists are compared whole, so a surplus or
        // missing event fails too.
        Events events;
    } cases[] = {
        {"size scaled by the share of the film written", 100,
         {"total_size=1000\nout_time_us=25000000\nprogress=continue\n"}, {progress(1000, 4000)}},
        {"truncated toward zero", 4, {"total_size=1000\nout_time_us=3000000\n"}, {progress(1000, 1333)}},
        {"past the film's end the size is what was written", 10, {"total_size=5000\nout_time_us=12000000\n"},
         {progress(5000, 5000)}},
        {"within the first half percent the size is open", 100,
         {"total_size=10\nout_time_us=500000\nout_time_us=500001\n"}, {progress(10, 0), progress(10, 1999)}},
        {"an unknown length leaves the size open", 0, {"total_size=700\nout_time_us=9000000\n"}, {progress(700, 0)}},
        {"no value, zero or not a number: no event", 10,
         {"total_size=100\nout_time_us=N/A\nout_time_us=0\nout_time_us=-5\nout_time_us=\nout_time_us=nan\n"}, {}},
        {"a size that is no integer leaves the last one", 10,
         {"total_size=100\ntotal_size=N/A\ntotal_size=12.5\ntotal_size=99999999999999999999\nout_time_us=5000000\n"},
         {progress(100, 200)}},
        {"every line gives its event, without a throttle", 10,
         {"out_time_us=1000000\nout_time_us=2000000\nout_time_us=3000000\n"},
         {progress(0, 0), progress(0, 0), progress(0, 0)}},
        {"other keys and odd lines are ignored", 10,
         {"out_time_ms=5000000\nframe=3\n=5\nout_time_us\n\n\ntotal_size=40\nout_time_us=5000000\n"},
         {progress(40, 80)}},
        {"a line cut between two reads is joined", 10,
         {"total_si", "ze=300\nout_time", "_us=50", "00000\nprogress=con"}, {progress(300, 600)}},
        {"a line ends only with its line feed", 10, {"total_size=300\nout_time_us=5000000"}, {}},
    };
    for (const auto &c : cases) {
        StreamOutput output(c.seconds);
        EXPECT_EQ(readAll(output, c.chunks), c.events) << c.name;
    }
}

TEST(StreamOutput, LastLinesAreReadAtTheEnd)
{
    StreamOutput output(10);
    EXPECT_TRUE(output.readProgress("total_size=300\nout_time_us=5000000").isEmpty());
    output.readLog("[error] Conversion failed!");
    // Half of the 10 seconds is reached with 300 bytes written, hence 600 expected. The same call
    // completes the log line, which is why errors() is read after it.
    EXPECT_EQ(output.end(), Events{progress(300, 600)});
    EXPECT_EQ(output.errors(), u"Conversion failed!\n"_s);
    EXPECT_DOUBLE_EQ(output.reached(), 5.0);
    EXPECT_EQ(output.written(), 300);
}

TEST(StreamOutput, KeepsTheLogLinesThatTellWhatFailed)
{
    StreamOutput output;
    // Errors, fatal lines and lines without a level are kept, info is dropped, and of the warnings
    // those about a failed request or segment stay while corrupt packets go. The level tag is
    // removed and "[http @ 0x...]" shrinks to "[http]".
    output.readLog("[mpegts @ 0x55d80de87340] [warning] Packet corrupt (stream = 0, dts = 574320).\n"
                   "[http @ 0x5561b85f3800] [error] Cannot reuse HTTP connection for different host\n"
                   "[http @ 0x55cd17d26a80] [warning] HTTP error 404 Not Found\n"
                   "[hls @ 0x55cd17c93dc0] [warning] Failed to open segment 2 of playlist 0\n"
                   "[warning] http://127.0.0.1/hole.m3u8: corrupt input packet in stream 0\n"
                   "[error] http://127.0.0.1/x.m3u8: Server returned 403 Forbidden (access denied)\n"
                   "[fatal] out of memory\n"
                   "[info] Stream mapping:\n"
                   "a line without a level\n");
    EXPECT_EQ(output.errors(), u"[http] Cannot reuse HTTP connection for different host\n"
                               "[http] HTTP error 404 Not Found\n"
                               "[hls] Failed to open segment 2 of playlist 0\n"
                               "http://127.0.0.1/x.m3u8: Server returned 403 Forbidden (access denied)\n"
                               "out of memory\n"
                               "a line without a level\n"_s);
}

TEST(StreamOutput, TellsAHoleInTheFilm)
{
    struct Case {
        const char *name;
        QByteArray log;
        bool hole;
    } cases[] = {
        {"a segment that did not open", "[hls @ 0x1] [warning] Failed to open segment 3 of playlist 0\n", true},
        {"a segment cut short", "[http @ 0x1] [error] Stream ends prematurely at 95598, should be 191196\n", true},
        {"a line cut between reads", "[hls @ 0x1] [warning] Failed to open seg", true},
        {"harmless warnings and errors",
         "[mpegts @ 0x1] [warning] Packet corrupt (stream = 0, dts = 1).\n"
         "[http @ 0x1] [error] Cannot reuse HTTP connection for different host: a != b\n",
         false},
    };
    for (const auto &c : cases) {
        StreamOutput output;
        // Cutting in the middle puts the telling words across two reads, so a search within single
        // reads would miss them.
        const qsizetype half = c.log.size() / 2;
        output.readLog(c.log.left(half));
        output.readLog(c.log.mid(half));
        // This case has no line feed yet; the rest of the line must arrive before segmentFailed()
        // is asked, as end() is not called.
        if (QByteArrayView(c.log).endsWith("seg"))
            output.readLog("ment 3 of playlist 0\n");
        EXPECT_EQ(output.segmentFailed(), c.hole) << c.name;
    }
}

TEST(StreamOutput, KeepsTheLast2000Characters)
{
    StreamOutput output;
    output.readLog("[error] Server returned 403 Forbidden\n");
    QByteArray noise;
    // Each line leaves 27 characters once its tag is gone, 2700 in total, enough to push out the
    // Forbidden line. The exact size expected below means that the oldest kept line may be cut in
    // its middle.
    for (int i = 0; i < 100; ++i)
        noise += "[error] Error number " + QByteArray::number(1000 + i) + " happened\n";
    output.readLog(noise);
    output.readLog("[error] Ver");
    output.readLog("bindung weg\n");
    EXPECT_EQ(output.errors().size(), StreamOutput::keptCharacters);
    EXPECT_FALSE(output.errors().contains(u"Forbidden"_s));
    EXPECT_TRUE(output.errors().endsWith(u"happened\nVerbindung weg\n"_s));
}

TEST(StreamOutput, DecodesLinesWhole)
{
    // "ä" is two bytes; the pipe may part them.
    StreamOutput output;
    const QByteArray line = "[error] Datei f\xc3\xa4llt aus\n";
    // The cut falls right after the first byte of the letter, so decoding each read by itself
    // would spoil both halves.
    const qsizetype cut = line.indexOf('\xc3') + 1;
    output.readLog(line.left(cut));
    output.readLog(line.mid(cut));
    // The byte 0xff cannot occur in UTF-8; it becomes one replacement character and the rest of
    // the line survives.
    output.readLog("[error] bad \xff byte\n");
    EXPECT_EQ(output.errors(), u"Datei fällt aus\nbad \uFFFD byte\n"_s);
}
