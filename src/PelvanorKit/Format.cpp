/*
 * Builds the German texts shown for dates, lengths, file sizes and films. meta() and remaining()
 * both put their minutes through length(), so lengths read alike everywhere, and numbers with
 * fractions and dates go through the one locale of german().
 */
#include "PelvanorKit/Format.h"
#include "PelvanorKit/Text.h"

#include <cmath>
#include <limits>

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace pelvanor::Format {

namespace {

// A step of the size scale. bytes() moves one row on for each further factor of 1000, so the rows
// must rise without gaps.
struct Unit {
    const char *name;
    int digits;
};

// Fraction digits as the system's file sizes have them: none for kB, one for MB, two above.
constexpr Unit units[] = {{"kB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};

double roundedTo(double value, int digits)
{
    const double scale = std::pow(10.0, digits);
    return std::round(value * scale) / scale;
}

} // namespace

const QLocale &german()
{
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale;
}

QString day(const QDateTime &date)
{
    // Film::date() is in UTC, so a late evening broadcast may fall on the next day here.
    return german().toString(date.toLocalTime(), u"dd.MM.yyyy"_s);
}

QString dayAndTime(const QDateTime &date)
{
    // The German pattern for day, full month, year, hour and minute.
    return german().toString(date.toLocalTime(), u"d. MMMM yyyy 'um' HH:mm"_s) + u" Uhr"_s;
}

QString length(qint64 minutes)
{
    // Taken first, so that 0 does not pass the test for full hours below and read "0 Std.".
    if (minutes <= 59)
        return QString::number(minutes) + u" Min."_s;
    if (minutes % 60 == 0)
        return QString::number(minutes / 60) + u" Std."_s;
    return QString::number(minutes / 60) + u" Std. "_s + QString::number(minutes % 60) + u" Min."_s;
}

QString bytes(qint64 count)
{
    if (count == 0)
        return QStringLiteral("Null Byte");
    // The magnitude unsigned, so the most negative count has one too.
    const quint64 magnitude = count < 0 ? 0 - quint64(count) : quint64(count);
    const QString sign = count < 0 ? QStringLiteral("-") : QString();
    if (magnitude < 1000)
        return sign + QString::number(magnitude) + u" Byte"_s;

    int unit = 0;
    double scaled = double(magnitude) / 1000;
    // The first division already made kB. 1234567 bytes go from 1234.567 kB to 1.234567 MB and
    // show as "1,2 MB".
    while (scaled >= 1000 && unit + 1 < int(std::size(units))) {
        scaled /= 1000;
        ++unit;
    }
    double shown = roundedTo(scaled, units[unit].digits);
    // Rounding can reach 1000 itself: 999999 bytes are 999.999 kB, which would show as "1000 kB"
    // and become "1 MB" instead.
    if (shown >= 1000 && unit + 1 < int(std::size(units))) {
        ++unit;
        shown = roundedTo(scaled / 1000, units[unit].digits);
    }
    return sign + german().toString(shown, 'f', QLocale::FloatingPointShortest) + u' '
        + QLatin1String(units[unit].name);
}

QString remaining(double seconds)
{
    // Negated so that NaN, which fails every comparison, ends here too and never reaches the
    // conversion below.
    if (!(seconds >= 60))
        return QStringLiteral("noch unter 1 Min.");
    const double minutes = std::round(seconds / 60);
    // 2^63 and above, infinity included, do not fit qint64 and are held at its largest value.
    const qint64 whole = minutes >= 0x1p63 ? std::numeric_limits<qint64>::max() : qint64(minutes);
    return u"noch "_s + length(whole);
}

QString meta(const Film &film)
{
    QStringList parts{film.channel};
    // An unknown length, or one under 30 seconds, gives 0 minutes and is left out.
    if (const qint64 minutes = film.minutes(); minutes >= 1)
        parts << length(minutes);
    if (const auto date = film.date())
        parts << day(*date);
    return parts.join(u" · "_s);
}

QString description(const QString &text)
{
    if (!text.contains(QStringLiteral("...")))
        return text;
    // The dots must stand on a line of their own at the end; "Und dann..." stays as it is. Blanks
    // before the line break are matched too, so the ellipsis follows the text after one blank.
    static const QRegularExpression cut = Text::regex(QStringLiteral(R"(\s*\n\s*\.{3,}\s*$)"));
    const QRegularExpressionMatch m = cut.match(text);
    if (!m.hasMatch())
        return text;
    const QString kept = text.left(m.capturedStart());
    // A text of nothing but the dots line becomes empty, not a lone ellipsis.
    return kept.isEmpty() ? kept : kept + QStringLiteral(" …");
}

} // namespace pelvanor::Format
