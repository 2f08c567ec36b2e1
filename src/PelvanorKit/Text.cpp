#include "Text.h"

#include <algorithm>
#include <limits>

#include <QCollator>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace pelvanor::Text {

QRegularExpression regex(const QString &pattern, bool ignoreCase)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (ignoreCase)
        options |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression re(pattern, options);
    // Compiled now, so that patterns kept in statics are never compiled lazily by two threads at once.
    re.optimize();
    return re;
}

QString lower(const QString &text)
{
    return text.toLower();
}

namespace {
bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}
} // namespace

QString caseFold(const QString &text)
{
    if (isAscii(text))
        return text.toLower();
    static_assert(sizeof(UChar) == sizeof(QChar));
    const auto *src = reinterpret_cast<const UChar *>(text.utf16());
    // Full folding grows a text at most threefold (e.g. "ΐ" → three code units).
    QString out(text.size() * 3 + 1, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strFoldCase(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), src,
                                    int32_t(text.size()), U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        return text.toCaseFolded();
    out.truncate(n);
    return out;
}

QString fold(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString bare;
    bare.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            bare.append(c);
    }
    return caseFold(bare).normalized(QString::NormalizationForm_C);
}

QString nfc(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool equalsIgnoringCase(const QString &a, const QString &b)
{
    if (QString::compare(a, b, Qt::CaseInsensitive) == 0)
        return true;
    if (isAscii(a) && isAscii(b))
        return false;
    return caseFold(a) == caseFold(b);
}

bool containsIgnoringCase(const QString &text, const QString &part)
{
    return caseFold(text).contains(caseFold(part));
}

int compare(const QString &a, const QString &b)
{
    thread_local QCollator collator = [] {
        QCollator c(QLocale(QLocale::German, QLocale::Germany));
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b);
}

int compareCodePoints(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // A surrogate stands for a code point above every unit from U+E000 up.
        if (x >= 0xD800 && x <= 0xDFFF && y >= 0xE000)
            return 1;
        if (y >= 0xD800 && y <= 0xDFFF && x >= 0xE000)
            return -1;
        return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool isWhiteSpace(char32_t c)
{
    return u_isUWhiteSpace(UChar32(c));
}

bool isHorizontalSpace(char32_t c)
{
    return c == U'\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

QStringList words(const QString &text)
{
    QStringList out;
    QString current;
    forEachCodePoint(text, [&](char32_t c) {
        if (isWhiteSpace(c)) {
            if (!current.isEmpty())
                out.append(std::exchange(current, {}));
        } else {
            append(current, c);
        }
    });
    if (!current.isEmpty())
        out.append(current);
    return out;
}

QString simplified(const QString &text)
{
    // All white space lies in the Basic Multilingual Plane, so single UTF-16 units can be tested.
    const auto isSpace = [](char16_t u) {
        return u < 0x80 ? (u == u' ' || (u >= u'\t' && u <= u'\r')) : isWhiteSpace(u);
    };
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (isSpace(u) && (u != u' ' || i == 0 || i == n - 1 || text.at(i - 1) == u' '))
            break;
    }
    if (i == n) // already simple: keep the shared text
        return text;

    QString out;
    out.reserve(n);
    bool gap = false;
    for (const QChar c : text) {
        if (isSpace(c.unicode())) {
            gap = !out.isEmpty();
        } else {
            if (gap)
                out.append(u' ');
            gap = false;
            out.append(c);
        }
    }
    return out;
}

QString trimmedHorizontal(const QString &text)
{
    // Every horizontal space lies in the Basic Multilingual Plane.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isHorizontalSpace(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

QStringList lines(const QString &text)
{
    QStringList out;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x85 || c == 0x2028 || c == 0x2029) {
            out.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    out.append(text.mid(start));
    return out;
}

QStringList alphanumericWords(const QString &text)
{
    QStringList out;
    QString current;
    forEachCodePoint(text, [&](char32_t c) {
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) {
            append(current, c);
        } else if (!current.isEmpty()) {
            out.append(std::exchange(current, {}));
        }
    });
    if (!current.isEmpty())
        out.append(current);
    return out;
}

std::optional<qint64> integer(QStringView text)
{
    const bool negative = text.startsWith(u'-');
    if (negative || text.startsWith(u'+'))
        text = text.mid(1);
    if (text.isEmpty())
        return std::nullopt;
    // Summed as a negative number, which reaches one further than a positive one.
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

qsizetype length(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString left(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype pos = 0;
    while ((pos = finder.toNextBoundary()) > 0) {
        if (++seen == count)
            return text.left(pos);
    }
    return text;
}

qsizetype utf8Size(const QString &text)
{
    qsizetype bytes = 0;
    forEachCodePoint(text, [&](char32_t c) { bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; });
    return bytes;
}

QString leftBytes(const QString &text, qsizetype bytes)
{
    if (utf8Size(text) <= bytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype used = 0;
    qsizetype fits = 0;
    qsizetype pos = 0;
    while ((pos = finder.toNextBoundary()) > 0) {
        used += utf8Size(text.mid(fits, pos - fits));
        if (used > bytes)
            break;
        fits = pos;
    }
    return text.left(fits);
}

} // namespace pelvanor::Text
