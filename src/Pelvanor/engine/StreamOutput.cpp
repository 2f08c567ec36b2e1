/*
 * Turns the raw bytes of two pipes into progress events and a short error text. Progress bytes run
 * from readProgress() through takeLines() to progressLine(), which returns events; log bytes run
 * from readLog() through takeLines() to logLine(), which only changes what errors() and
 * segmentFailed() report. Each pipe has its own tail, so their chunks may arrive interleaved in
 * any order. end() belongs after the last chunk of both, since it treats an unfinished last line
 * as complete.
 */
#include "Pelvanor/engine/StreamOutput.h"

#include "PelvanorKit/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace pelvanor {

namespace {

// Complete lines of `tail` + `chunk`, decoded; the unfinished rest stays in `tail`.
QStringList takeLines(QByteArray &tail, QByteArrayView chunk, bool all)
{
    tail.append(chunk);
    // Without a newline lastIndexOf() gives -1, so `end` is 0 and the chunk just waits in `tail`.
    // With "ab\ncd" `end` is 3: "ab" goes out and "cd" stays. Decoding whole lines only also keeps
    // a UTF-8 character that the pipe cut in two intact.
    const qsizetype end = all ? tail.size() : tail.lastIndexOf('\n') + 1;
    QStringList out;
    if (end <= 0)
        return out;
    for (const QByteArray &line : tail.left(end).split('\n')) {
        if (!line.isEmpty())
            out.append(QString::fromUtf8(line));
    }
    tail.remove(0, end);
    return out;
}

struct LogLine {
    QString level; // empty when the line carries no tag
    QString text;  // without the tag
};

// "[hls @ 0x55d…] [warning] Failed to open segment 2 of playlist 0" → warning, "[hls] Failed …".
// The address goes too: it means nothing to the user, and its digits could read as an HTTP status.
LogLine untagged(QString line)
{
    if (line.startsWith(u'[')) {
        const qsizetype close = line.indexOf(QStringLiteral("] "));
        const qsizetype at = line.indexOf(QStringLiteral(" @ 0x"));
        // Cuts from " @ 0x" up to the closing bracket, which stays, so the context prefix still
        // ends in "] " for the search below.
        if (at > 0 && close > at)
            line.remove(at, close - at);
    }
    static const std::array<QString, 8> levels = {
        QStringLiteral("panic"), QStringLiteral("fatal"),   QStringLiteral("error"), QStringLiteral("warning"),
        QStringLiteral("info"),  QStringLiteral("verbose"), QStringLiteral("debug"), QStringLiteral("trace"),
    };
    // A level tag counts only at the very start or right after the context prefix; the same word
    // in brackets further on is message text.
    QList<qsizetype> places{0};
    if (line.startsWith(u'[')) {
        if (const qsizetype close = line.indexOf(QStringLiteral("] ")); close > 0)
            places.append(close + 2); // after the "[context] " prefix
    }
    for (const qsizetype at : places) {
        for (const auto &level : levels) {
            const QString tag = u'[' + level + QStringLiteral("] ");
            if (QStringView(line).mid(at).startsWith(tag))
                return LogLine{level, line.left(at) + line.mid(at + tag.size())};
        }
    }
    return LogLine{QString(), line};
}

bool isSegmentFailure(const QString &text)
{
    return text.contains(QStringLiteral("Failed to open segment")) || text.contains(QStringLiteral("Stream ends prematurely"));
}

} // namespace

StreamOutput::StreamOutput(int seconds) : m_seconds(seconds) {}

QList<DownloadEvent> StreamOutput::readProgress(QByteArrayView chunk)
{
    QList<DownloadEvent> out;
    for (const QString &line : takeLines(m_progressTail, chunk, false)) {
        if (auto event = progressLine(line))
            out.append(*event);
    }
    return out;
}

void StreamOutput::readLog(QByteArrayView chunk)
{
    for (const QString &line : takeLines(m_logTail, chunk, false))
        logLine(line);
}

QList<DownloadEvent> StreamOutput::end()
{
    for (const QString &line : takeLines(m_logTail, {}, true))
        logLine(line);
    QList<DownloadEvent> out;
    for (const QString &line : takeLines(m_progressTail, {}, true)) {
        if (auto event = progressLine(line))
            out.append(*event);
    }
    return out;
}

std::optional<DownloadEvent> StreamOutput::progressLine(QStringView line)
{
    const qsizetype equals = line.indexOf(u'=');
    // Refuses a line without "=", with an empty key or with an empty value.
    if (equals <= 0 || equals == line.size() - 1)
        return std::nullopt;
    const QStringView key = line.first(equals);
    const QStringView value = line.mid(equals + 1);
    if (key == u"total_size") {
        // Only remembered, with no event of its own: ffmpeg writes total_size before out_time_us
        // in a block, so the event made there carries the size of the same block. A value that
        // does not parse leaves the last size standing.
        if (const auto size = Text::integer(value))
            m_written = *size;
        return std::nullopt;
    }
    if (key != u"out_time_us")
        return std::nullopt;
    bool ok = false;
    const double micros = value.toDouble(&ok);
    if (!ok || !(micros > 0))
        return std::nullopt;
    if (std::isfinite(micros))
        m_reached = micros / 1e6;
    qint64 expected = 0;
    if (m_seconds >= 1) {
        const double fraction = std::min(micros / (double(m_seconds) * 1e6), 1.0);
        // Up to half a percent the estimate would swing wildly, so `expected` stays 0. Later the
        // size is extrapolated: 25 s of 100 s with 5,000,000 bytes written gives 0.25 and
        // 20,000,000 bytes.
        if (fraction > 0.005) {
            const double whole = std::trunc(double(m_written) / fraction);
            // Converting a double beyond the qint64 range is undefined, hence the cap before the
            // cast.
            const qint64 scaled = whole >= double(std::numeric_limits<qint64>::max())
                ? std::numeric_limits<qint64>::max()
                : qint64(whole);
            // Rounding in the double can put a very large estimate just below the bytes already
            // written.
            expected = std::max(scaled, m_written);
        }
    }
    return DownloadEvent::progress(m_written, expected);
}

void StreamOutput::logLine(const QString &line)
{
    const LogLine log = untagged(line);
    const bool failedSegment = isSegmentFailure(log.text);
    // Set before the level filter and never cleared, so a failed segment counts even when its line
    // is not kept.
    m_segmentFailed = m_segmentFailed || failedSegment;
    const bool severe = log.level.isEmpty() || log.level == u"error" || log.level == u"fatal" || log.level == u"panic";
    // At warning level ffmpeg names the HTTP status of a refused segment and the segment it
    // skipped; at error level only that the first segment failed, or nothing at all.
    const bool telling = log.level == u"warning" && (failedSegment || log.text.contains(QStringLiteral("HTTP error ")));
    if (!severe && !telling)
        return;
    m_errors.append(log.text).append(u'\n');
    // Drops the oldest text first, which may leave the first kept line without its beginning.
    if (m_errors.size() > keptCharacters)
        m_errors = m_errors.right(keptCharacters);
}

} // namespace pelvanor
