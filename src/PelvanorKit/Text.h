#pragma once

#include <optional>

#include <QCollator>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The program's text rules in one place, so every part treats Unicode alike: patterns always use
// Unicode classes, counts and cuts are in characters as a reader sees them.
namespace pelvanor::Text {

// A pattern with Unicode-aware \d, \s, \w and \b; `ignoreCase` adds case-insensitive matching.
QRegularExpression regex(const QString &pattern, bool ignoreCase = false);

// Unicode default lower-casing.
QString lower(const QString &text);

// Full case folding with diacritics removed, no locale: "Straße" and "STRASSE" both give "strasse",
// "Café" gives "cafe". The result is in composed form.
QString fold(const QString &text);

// Full case folding only (diacritics kept): for comparisons "without regard to case".
QString caseFold(const QString &text);

// Unicode normalization form C.
QString nfc(const QString &text);

// Case-insensitive equality and containment by full case folding.
bool equalsIgnoringCase(const QString &a, const QString &b);
bool containsIgnoringCase(const QString &text, const QString &part);

// Comparison in the fixed locale de_DE, digits compared as numbers, case ignored: the order of file
// and folder names a user expects. Negative, zero or positive like strcmp.
int compare(const QString &a, const QString &b);
inline bool lessThan(const QString &a, const QString &b) { return compare(a, b) < 0; }
// A key made once that orders as compare() does, for sorting many texts: keys of two texts that
// are not empty compare as the texts do. An empty text comes before every other one, which only
// compare() knows.
QCollatorSortKey sortKey(const QString &text);

// Plain order by Unicode code points, no locale (UTF-16 order differs above U+FFFF).
int compareCodePoints(QStringView a, QStringView b);

// Unicode white space (line breaks included).
bool isWhiteSpace(char32_t c);
// Horizontal white space: blanks, tabs and the other space separators.
bool isHorizontalSpace(char32_t c);

// The text split at white space with empty pieces dropped.
QStringList words(const QString &text);
// The words joined by single blanks: runs of white space become one blank, both ends are trimmed.
QString simplified(const QString &text);
// Horizontal white space removed at both ends.
QString trimmedHorizontal(const QString &text);

// The text cut at every line break: line feed, carriage return (alone or before a line feed),
// vertical tab, form feed, U+0085, U+2028 and U+2029. Empty lines stay.
QStringList lines(const QString &text);
// The runs of letters (with their marks) and numbers; everything else separates them.
// "Tatort: Der Fall (AD)" gives "Tatort", "Der", "Fall", "AD".
QStringList alphanumericWords(const QString &text);
// A decimal integer as the whole text: an optional "+" or "-", then ASCII digits. Nothing for any
// other text, white space included, or one beyond 64 bits.
std::optional<qint64> integer(QStringView text);

// Characters as a reader sees them (grapheme clusters).
qsizetype length(const QString &text);
// Whether a reader-visible character starts at `pos` (the text's start and end count). Looks only
// at the characters near `pos`, so a test costs the same in a short and a very long text.
bool isCharacterBoundary(QStringView text, qsizetype pos);
// The first `count` reader-visible characters.
QString left(const QString &text, qsizetype count);
// The longest prefix of whole reader-visible characters whose UTF-8 form has at most `bytes` bytes.
QString leftBytes(const QString &text, qsizetype bytes);
// Bytes of the UTF-8 form.
qsizetype utf8Size(QStringView text);

// Calls `f` with each code point of `text`; a lone surrogate reads as U+FFFD.
template <typename F>
void forEachCodePoint(QStringView text, F &&f)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            f(char32_t(QChar::surrogateToUcs4(c, text[i + 1])));
            ++i;
        } else if (c.isSurrogate()) {
            f(char32_t(0xFFFD));
        } else {
            f(char32_t(c.unicode()));
        }
    }
}

// Appends one code point.
inline void append(QString &text, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        text.append(QChar(QChar::highSurrogate(c)));
        text.append(QChar(QChar::lowSurrogate(c)));
    } else {
        text.append(QChar(char16_t(c)));
    }
}

} // namespace pelvanor::Text
