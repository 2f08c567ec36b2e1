/*
 * Pins down how the text helpers treat German and wider Unicode text when they fold, match, split,
 * count, order and parse it. The tests stand alone and pass literals straight to the functions of
 * Text, so no state or order links them. Where many inputs share one rule, a table of cases feeds
 * one expectation, and the failure message tells which case broke. Some functions are also held
 * against each other: simplified() has to equal the joined words(), and sortKey() has to order
 * texts as compare() does.
 */
#include "PelvanorKit/Text.h"

#include <limits>
#include <random>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

TEST(Text, FoldRemovesCaseAndDiacriticsFully)
{
    struct Case {
        const char16_t *in;
        const char16_t *out;
    } cases[] = {
        {u"Straße", u"strasse"},
        {u"STRASSE", u"strasse"},
        {u"Café Größe", u"cafe grosse"},
        {u"Ærø", u"ærø"}, // letters without a combining mark stay
        {u"Cafe\u0301", u"cafe"},
        {u"ΣΊΣΥΦΟΣ", u"σισυφοσ"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Text::fold(QString::fromUtf16(c.in)), QString::fromUtf16(c.out)) << QString::fromUtf16(c.in).toStdString();
}

TEST(Text, CaseFoldKeepsDiacritics)
{
    // Case folding turns ß into ss but leaves ö alone, whereas fold() would give "grosse".
    EXPECT_EQ(Text::caseFold(u"Größe"_s), u"grösse"_s);
    EXPECT_TRUE(Text::equalsIgnoringCase(u"ZDF-tivi"_s, u"zdf-TIVI"_s));
    EXPECT_TRUE(Text::equalsIgnoringCase(u"STRASSE"_s, u"Straße"_s));
    EXPECT_FALSE(Text::equalsIgnoringCase(u"Bar"_s, u"Bär"_s));
    EXPECT_TRUE(Text::containsIgnoringCase(u"Tatort: Der Fall"_s, u"TATORT"_s));
}

TEST(Text, RegexUsesUnicodeClasses)
{
    // With ASCII-only classes ä would not be a word character, so \b would match between B and ä
    // and this search would succeed.
    EXPECT_FALSE(Text::regex(uR"(\bär\b)"_s).match(u"Bär"_s).hasMatch());
    EXPECT_TRUE(Text::regex(uR"(^\w+$)"_s).match(u"Größe"_s).hasMatch());
    EXPECT_TRUE(Text::regex(uR"(^\d$)"_s).match(u"٣"_s).hasMatch());
    EXPECT_TRUE(Text::regex(u"tatort"_s, true).match(u"TATORT"_s).hasMatch());
    EXPECT_FALSE(Text::regex(u"tatort"_s).match(u"TATORT"_s).hasMatch());
}

TEST(Text, WordsSplitAtUnicodeWhiteSpace)
{
    // The no-break space and the em space separate words too, and a run of mixed white space
    // leaves no empty words between them.
    EXPECT_EQ(Text::words(u"  der \u00a0 Bär\n\tim\u2003Wald "_s),
              (QStringList{u"der"_s, u"Bär"_s, u"im"_s, u"Wald"_s}));
    EXPECT_EQ(Text::simplified(u"  der   Bär "_s), u"der Bär"_s);
    for (const QString &t : {u""_s, u" "_s, u"a"_s, u"a b"_s, u" a"_s, u"a "_s, u"a  b"_s, u"a\tb"_s, u"a\u2028b"_s,
                             u"😀 \u00a0😀"_s, u"Der Bär im Wald"_s})
        EXPECT_EQ(Text::simplified(t), Text::words(t).join(u' ')) << t.toStdString();
    EXPECT_TRUE(Text::words(u" \t\n "_s).isEmpty());
    EXPECT_EQ(Text::trimmedHorizontal(u"\u00a0 a b\t "_s), u"a b"_s);
    EXPECT_EQ(Text::trimmedHorizontal(u"\na\n"_s), u"\na\n"_s); // line breaks are not horizontal
}

TEST(Text, CountsAndCutsReaderVisibleCharacters)
{
    // Three emoji of two units each and two joiners of one unit make the eight.
    const QString family = u"👨‍👩‍👧"_s; // one character, eight UTF-16 units
    const QString accented = u"e\u0301"_s;
    EXPECT_EQ(Text::length(family), 1);
    EXPECT_EQ(Text::length(accented + u"x"_s), 2);
    EXPECT_EQ(Text::left(family + family, 1), family);
    EXPECT_EQ(Text::left(u"abc"_s, 5), u"abc"_s);
    EXPECT_EQ(Text::utf8Size(u"aä€😀"_s), 1 + 2 + 3 + 4);
    // Each ä takes two bytes, so a limit of three has room for one and the odd byte stays unused.
    EXPECT_EQ(Text::leftBytes(u"ää"_s, 3), u"ä"_s);
    // One accented e is three bytes, 1 + 2. The fourth byte could hold the next e but not its
    // accent, so that e is dropped as well.
    EXPECT_EQ(Text::leftBytes(accented + accented, 4), accented); // never splits a character
    EXPECT_EQ(Text::length(u"a\r\nb"_s), 3);
}

TEST(Text, CharacterBoundariesAtAPosition)
{
    // A boundary inside a run of indicators depends on how many come before it. Two precede
    // position 4 and four precede position 8, so a flag ends there; three precede position 6,
    // which lies inside a pair.
    const QString flags = u"🇩🇪🇫🇷🇮🇹"_s; // three pairs of regional indicators, two units each
    const struct {
        const char *name;
        QString text;
        // Counted in UTF-16 units, not in visible characters.
        qsizetype pos;
        bool boundary;
    } cases[] = {
        {"start", u"ab"_s, 0, true},
        {"end", u"ab"_s, 2, true},
        {"between ASCII letters", u"ab"_s, 1, true},
        {"inside a carriage return and line feed", u"a\r\nb"_s, 2, false},
        {"before a combining accent", u"e\u0301"_s, 1, false},
        {"after a combining accent", u"e\u0301-"_s, 2, true},
        {"inside a surrogate pair", u"😀"_s, 1, false},
        {"inside an emoji joined by ZWJ", u"👨‍👩‍👧"_s, 3, false},
        {"between two flags", flags, 4, true},
        {"inside the second flag", flags, 6, false},
        {"between the second and third flag", flags, 8, true},
        {"before a dash after an umlaut", u"Ö–"_s, 1, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Text::isCharacterBoundary(c.text, c.pos), c.boundary) << c.name;
}

TEST(Text, NormalFormsOfLongRuns)
{
    // Long runs of composed letters: the forms hold over the whole text.
    const qsizetype n = 100'000;
    // The input has 200,000 units and its composed form 100,000.
    QString decomposed;
    for (qsizetype i = 0; i < n; ++i)
        decomposed += u"O\u0308"_s;
    const QString composed(n, QChar(0x00D6));
    EXPECT_EQ(Text::nfc(decomposed), composed);
    EXPECT_EQ(Text::nfc(composed), composed);
    EXPECT_EQ(Text::fold(composed), QString(n, u'o'));
    // The ligature comes apart into f and i, and both marks on the A go, so folding reaches
    // further than canonical decomposition.
    EXPECT_EQ(Text::fold(u"Å\u0301ﬁ"_s), u"afi"_s);
    // The long s with a dot above has to survive: nfc() composes canonically, while a
    // compatibility form would turn it into a plain s with two dots.
    EXPECT_EQ(Text::nfc(u"\u1E9B\u0323"_s), u"\u1E9B\u0323"_s);
    EXPECT_EQ(Text::nfc(u"A\u030A"_s), u"\u00C5"_s);
}

TEST(Text, CompareIsGermanNumericAndCaseBlind)
{
    // Digits compare by value, 2 before 10. Character by character, "10" would come first.
    EXPECT_LT(Text::compare(u"Folge 2"_s, u"Folge 10"_s), 0);
    EXPECT_LT(Text::compare(u"Äpfel"_s, u"Birnen"_s), 0);
    EXPECT_EQ(Text::compare(u"abc"_s, u"ABC"_s), 0);
    EXPECT_GT(Text::compare(u"b"_s, u"A"_s), 0);
}

TEST(Text, SortKeysOrderAsCompareDoes)
{
    // Random texts of letters that fold, digits, marks, punctuation, ignorable and astral
    // characters; empty texts aside, their keys must agree with compare() on every pair.
    static const QStringList parts = {u"a"_s, u"A"_s, u"ä"_s, u"Ä"_s, u"a\u0308"_s, u"ß"_s, u"ss"_s, u"SS"_s,
                                      u"0"_s, u"2"_s, u"10"_s, u"007"_s, u"½"_s, u"٣"_s, u" "_s, u"-"_s,
                                      u"."_s, u"\u00AD"_s, u"\u0001"_s, u"\u200B"_s, u"😀"_s, u"é"_s,
                                      u"Œ"_s, u"ı"_s, u"İ"_s, u"z"_s, u"Z"_s, u"ø"_s};
    // The fixed seed repeats the generator's sequence on each run, so a failing pair can be met
    // again.
    std::mt19937 random(5);
    const auto text = [&] {
        QString t;
        // At least one part is drawn, so the text is never empty. The key comparison below depends
        // on that.
        for (int n = std::uniform_int_distribution<int>(1, 5)(random); n > 0; --n)
            t += parts.at(std::uniform_int_distribution<int>(0, int(parts.size()) - 1)(random));
        return t;
    };
    // Two comparisons may return different numbers for the same order, so -5 and -1 both become -1
    // before they are compared.
    const auto sign = [](int c) { return (c > 0) - (c < 0); };
    for (int i = 0; i < 20'000; ++i) {
        const QString a = text();
        const QString b = text();
        ASSERT_EQ(sign(Text::sortKey(a).compare(Text::sortKey(b))), sign(Text::compare(a, b)))
            << a.toStdString() << " / " << b.toStdString();
    }
    EXPECT_LT(Text::compare(QString(), u"\u0001"_s), 0); // what a key of the empty text cannot tell
}

TEST(Text, CodePointOrderIsNotUtf16Order)
{
    // U+FFFD sorts before U+1F600, though its UTF-16 unit is above the surrogates.
    EXPECT_LT(Text::compareCodePoints(u"\uFFFD"_s, u"😀"_s), 0);
    // The emoji starts with the unit D83D, which is below E000, so comparing unit by unit would
    // turn this order round.
    EXPECT_GT(Text::compareCodePoints(u"😀"_s, u"\uE000"_s), 0);
    EXPECT_LT(Text::compareCodePoints(u"Alien"_s, u"alien"_s), 0);
    EXPECT_LT(Text::compareCodePoints(u""_s, u"englisch"_s), 0);
    EXPECT_LT(Text::compareCodePoints(u"ab"_s, u"abc"_s), 0);
    EXPECT_EQ(Text::compareCodePoints(u"abc"_s, u"abc"_s), 0);
}

TEST(Text, LinesBreakAtEveryLineBreak)
{
    // A carriage return with its line feed is one break, so the eight breaks here give nine lines
    // and no empty one.
    EXPECT_EQ(Text::lines(u"a\nb\r\nc\rd\ve\ff\u0085g\u2028h\u2029i"_s),
              (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s, u"h"_s, u"i"_s}));
    EXPECT_EQ(Text::lines(u"\n\r\n x "_s), (QStringList{QString(), QString(), u" x "_s}));
    // An empty text is one empty line, not an empty list.
    EXPECT_EQ(Text::lines(QString()), QStringList{QString()});
}

TEST(Text, AlphanumericWords)
{
    EXPECT_EQ(Text::alphanumericWords(u"Tatort: Der Fall (AD)"_s),
              (QStringList{u"Tatort"_s, u"Der"_s, u"Fall"_s, u"AD"_s}));
    // The hyphen, the exclamation mark and the quotation marks separate words, but ½ counts as a
    // number character and stays with its digit.
    EXPECT_EQ(Text::alphanumericWords(u"Double-Indemnity! «Über» 2½"_s),
              (QStringList{u"Double"_s, u"Indemnity"_s, u"Über"_s, u"2½"_s}));
    EXPECT_EQ(Text::alphanumericWords(u"Cafe\u0301 au lait"_s), (QStringList{u"Cafe\u0301"_s, u"au"_s, u"lait"_s}));
    EXPECT_TRUE(Text::alphanumericWords(u" ?!… – "_s).isEmpty());
}

TEST(Text, IntegerReadsTheWholeTextOnly)
{
    struct Case {
        const char16_t *in;
        // Empty when the text is not wholly an ASCII decimal number within 64 bits. One above the
        // maximum is refused rather than wrapped or clamped, and so are blanks, exponents,
        // hexadecimal and Arabic digits.
        std::optional<qint64> out;
    } cases[] = {
        {u"1945", 1945}, {u"+12", 12}, {u"-0", 0}, {u"-12", -12}, {u"007", 7},
        {u"9223372036854775807", std::numeric_limits<qint64>::max()},
        {u"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {u"9223372036854775808", std::nullopt}, {u"", std::nullopt}, {u"+", std::nullopt},
        {u" 12", std::nullopt}, {u"12 ", std::nullopt}, {u"12.5", std::nullopt}, {u"1e3", std::nullopt},
        {u"١٢", std::nullopt}, {u"0x10", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Text::integer(QString::fromUtf16(c.in)), c.out) << QString::fromUtf16(c.in).toStdString();
}
