/*
 * Folds, compares, splits and measures text by Unicode rules, mostly through ICU, with Qt calls or
 * simple loops as fallbacks. fold works in layers: it decomposes, drops marks, folds case and
 * composes again. length, left and leftBytes walk the text with CharacterEnds, which borrows the
 * calling thread's single grapheme iterator; isCharacterBoundary sets that same iterator, so two
 * such uses on one thread must not overlap. Positions are offsets in UTF-16 units, while counts
 * are reader-visible characters.
 */
#include "Text.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <QCollator>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

namespace pelvanor::Text {

QRegularExpression regex(const QString &pattern, bool ignoreCase)
{
    // Without this option \w and \d match ASCII only, and "ä" would not count as a word character.
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (ignoreCase)
        options |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression re(pattern, options);
    // Compiled now, so that patterns kept in statics are never compiled lazily by two threads at once.
    re.optimize();
    return re;
}

// Independent of the system's locale: "I" becomes "i" on a Turkish system too.
QString lower(const QString &text)
{
    return text.toLower();
}

namespace {

// Buffers are passed between Qt and ICU by pointer casts, which need code units of equal size.
static_assert(sizeof(UChar) == sizeof(QChar));

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Borrows the text's buffer without a copy: the pointer lasts no longer than the text, and a view
// need not end in a zero, so the length must go along.
const UChar *units(QStringView text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

// ICU counts in 32 bits; longer texts (gigabytes) take the plain fallbacks below.
bool fitsIcu(QStringView text)
{
    return text.size() <= std::numeric_limits<int32_t>::max();
}

// Through ICU's Normalizer2, which takes time in proportion to the text (Qt 6.4's own
// normalisation grows with the square of a run of composed letters). A text already in the form
// is handed back shared.
QString normalized(const QString &text, const UNormalizer2 *form, QString::NormalizationForm fallback)
{
    if (!form || !fitsIcu(text))
        return text.normalized(fallback);
    const auto length = int32_t(text.size());
    UErrorCode status = U_ZERO_ERROR;
    // The check returns how far the text is surely in the form. A doubtful spot ends it early and
    // merely leads to the full normalisation.
    if (unorm2_spanQuickCheckYes(form, units(text), length, &status) == length && U_SUCCESS(status))
        return text;
    // A first guess of one and a half times the length plus 16: 100 units get room for 166.
    QString out(qsizetype(length) + length / 2 + 16, Qt::Uninitialized);
    // If the guess is too small, ICU reports the size needed and the second attempt has it. Any
    // other error goes to Qt's normalisation.
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        const auto capacity = int32_t(std::min<qsizetype>(out.size(), std::numeric_limits<int32_t>::max()));
        const int32_t n =
            unorm2_normalize(form, units(text), length, reinterpret_cast<UChar *>(out.data()), capacity, &status);
        if (U_SUCCESS(status)) {
            out.truncate(n);
            return out;
        }
        if (status != U_BUFFER_OVERFLOW_ERROR)
            break;
        out.resize(n); // the size it needs
    }
    return text.normalized(fallback);
}

// The instance belongs to ICU and must not be closed. A null result makes normalized use Qt
// instead.
const UNormalizer2 *nfcForm()
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *form = unorm2_getNFCInstance(&status);
    return U_SUCCESS(status) ? form : nullptr;
}

const UNormalizer2 *nfdForm()
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *form = unorm2_getNFDInstance(&status);
    return U_SUCCESS(status) ? form : nullptr;
}

// Lets the unique_ptr in graphemes close the iterator when its thread ends.
struct BreakIteratorCloser {
    void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};

// The calling thread's grapheme iterator, set to `text`; none when ICU cannot give one. Setting
// a text costs nothing in proportion to it: ICU finds boundaries on demand from nearby safe points.
UBreakIterator *graphemes(QStringView text)
{
    // One per thread, because an iterator holds a text and a position. A failed opening is kept as
    // null and not tried again.
    thread_local const std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator *opened = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(U_SUCCESS(status) ? opened : nullptr);
    }();
    if (!iterator || !fitsIcu(text))
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    // ICU keeps a pointer to the text instead of copying it, so the text must stay alive and
    // unchanged while the iterator is in use. Setting it also discards any earlier walk.
    ubrk_setText(iterator.get(), units(text), int32_t(text.size()), &status);
    return U_SUCCESS(status) ? iterator.get() : nullptr;
}

// The end of each reader-visible character in turn, then -1. Without ICU every code point counts
// as one.
class CharacterEnds {
public:
    explicit CharacterEnds(QStringView text) : m_text(text), m_iterator(graphemes(text)) {}

    // An end is at least 1, so callers loop while the result is above 0, and an empty text gives
    // -1 at once.
    qsizetype next()
    {
        if (m_iterator) {
            const int32_t end = ubrk_next(m_iterator);
            return end == UBRK_DONE ? -1 : end;
        }
        if (m_pos >= m_text.size())
            return -1;
        // Only a complete surrogate pair takes two units; a lone surrogate counts as a character
        // of its own.
        const bool pair = m_text[m_pos].isHighSurrogate() && m_pos + 1 < m_text.size()
            && m_text[m_pos + 1].isLowSurrogate();
        m_pos += pair ? 2 : 1;
        return m_pos;
    }

private:
    QStringView m_text;
    // Borrowed from graphemes and not to be closed here; null selects the code point fallback.
    UBreakIterator *m_iterator;
    qsizetype m_pos = 0;
};

} // namespace

QString caseFold(const QString &text)
{
    // For ASCII, lower-casing and full folding give the same result, so ICU is not needed.
    if (isAscii(text))
        return text.toLower();
    const UChar *src = units(text);
    // Full folding grows a text at most threefold (e.g. "ΐ" → three code units).
    QString out(text.size() * 3 + 1, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    // The result can be longer than the source: "Straße" has 6 units and gets a buffer of 19, of
    // which "strasse" uses 7. The rest is cut off below.
    const int32_t n = u_strFoldCase(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), src,
                                    int32_t(text.size()), U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        return text.toCaseFolded();
    out.truncate(n);
    return out;
}

QString fold(const QString &text)
{
    // Decomposing comes first because "é" must become "e" plus an accent before the accent can be
    // dropped.
    const QString decomposed = normalized(text, nfdForm(), QString::NormalizationForm_D);
    QString bare;
    bare.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            bare.append(c);
    }
    // Composing last also rejoins what is no diacritic, such as Korean syllables that the
    // decomposition split.
    return nfc(caseFold(bare));
}

QString nfc(const QString &text)
{
    return normalized(text, nfcForm(), QString::NormalizationForm_C);
}

bool equalsIgnoringCase(const QString &a, const QString &b)
{
    if (QString::compare(a, b, Qt::CaseInsensitive) == 0)
        return true;
    // Qt's comparison folds character by character, which is final for two ASCII texts. If one is
    // not ASCII, full folding may still match them, as with "Straße" and "STRASSE".
    if (isAscii(a) && isAscii(b))
        return false;
    return caseFold(a) == caseFold(b);
}

// An empty part is contained in every text. Diacritics count, so "Café" does not contain "cafe".
bool containsIgnoringCase(const QString &text, const QString &part)
{
    return caseFold(text).contains(caseFold(part));
}

namespace {

// compare and sortKey must use the same settings for their orders to agree, so both take this
// collator. Each thread sets up its own on first use.
const QCollator &collator()
{
    thread_local QCollator collator = [] {
        QCollator c(QLocale(QLocale::German, QLocale::Germany));
        // Puts "Teil 2" before "Teil 10".
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

} // namespace

int compare(const QString &a, const QString &b)
{
    return collator().compare(a, b);
}

QCollatorSortKey sortKey(const QString &text)
{
    return collator().sortKey(text);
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
        // The mirrored case: U+FF5E sorts before U+1F600, although the latter's first unit,
        // 0xD83D, is the smaller number.
        if (y >= 0xD800 && y <= 0xDFFF && x >= 0xE000)
            return -1;
        return x < y ? -1 : 1;
    }
    // When one text is the beginning of the other, the shorter comes first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool isWhiteSpace(char32_t c)
{
    return u_isUWhiteSpace(UChar32(c));
}

// Line breaks do not count, but the no-break space does, being a space separator.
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
            // Hands over the finished word and empties the buffer in one step; the test before it
            // keeps runs of white space from giving empty words.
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
        // Stops at the first thing to change: white space other than a blank, a blank at either
        // end, or a blank after a blank.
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
            // The blank is only noted here and written before the next visible character, so
            // leading and trailing space vanish: " a \t b " becomes "a b".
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
    // The bound keeps a text of nothing but spaces from crossing over; it gives an empty text.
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
            // Skips the line feed of a pair, so "a\r\nb" gives two lines and no empty one between
            // them.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // The rest is added even when empty: "a\n" gives "a" and "", and an empty text gives one empty
    // line.
    out.append(text.mid(start));
    return out;
}

QStringList alphanumericWords(const QString &text)
{
    QStringList out;
    QString current;
    forEachCodePoint(text, [&](char32_t c) {
        // Marks belong to the word, so a decomposed "é" does not split it. An apostrophe does:
        // "Ocean's" gives "Ocean" and "s".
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
    // Only one sign is removed, so "+-5" fails at the second, and a sign alone leaves nothing to
    // read.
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
        // Tested before multiplying, as signed overflow is undefined. At -922337203685477580 a
        // further 8 still fits and gives the minimum, while a 9 is turned down.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 is accepted only with a
        // minus sign.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

qsizetype length(const QString &text)
{
    if (isAscii(text)) // every ASCII character stands alone, but for a carriage return and line feed
        return text.size() - text.count(QStringLiteral("\r\n"));
    // A letter with a combining accent counts once here, though it has two code units.
    CharacterEnds ends(text);
    qsizetype count = 0;
    while (ends.next() > 0)
        ++count;
    return count;
}

bool isCharacterBoundary(QStringView text, qsizetype pos)
{
    // Also covers positions outside the text, so the two reads below stay within it.
    if (pos <= 0 || pos >= text.size())
        return true;
    const char16_t before = text[pos - 1].unicode();
    const char16_t at = text[pos].unicode();
    // Two ASCII characters never join, except a carriage return before a line feed.
    if (before < 0x80 && at < 0x80)
        return before != u'\r' || at != u'\n';
    if (UBreakIterator *iterator = graphemes(text))
        return ubrk_isBoundary(iterator, int32_t(pos));
    // Without ICU only the middle of a surrogate pair is no boundary.
    return !(QChar::isHighSurrogate(before) && QChar::isLowSurrogate(at));
}

QString left(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    CharacterEnds ends(text);
    qsizetype seen = 0;
    qsizetype pos = 0;
    while ((pos = ends.next()) > 0) {
        // Stops at the wanted character, so the rest of a long text is not walked. A text with
        // fewer characters comes back whole.
        if (++seen == count)
            return text.left(pos);
    }
    return text;
}

qsizetype utf8Size(QStringView text)
{
    qsizetype bytes = 0;
    // "ä" takes 2 bytes, "€" 3 and an emoji 4. A lone surrogate counts as 3, being read as U+FFFD.
    forEachCodePoint(text, [&](char32_t c) { bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; });
    return bytes;
}

QString leftBytes(const QString &text, qsizetype bytes)
{
    if (utf8Size(text) <= bytes)
        return text;
    CharacterEnds ends(text);
    qsizetype used = 0;
    qsizetype fits = 0;
    qsizetype pos = 0;
    while ((pos = ends.next()) > 0) {
        // Measures only the newest character, from the last accepted end to this one. For "aäb"
        // and 2 bytes, "a" brings the sum to 1 and "ä" to 3, so only "a" is kept.
        used += utf8Size(QStringView(text).sliced(fits, pos - fits));
        if (used > bytes)
            break;
        fits = pos;
    }
    return text.left(fits);
}

} // namespace pelvanor::Text
