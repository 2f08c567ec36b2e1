// The cover link in a programme page, found in one pass.
//
// The link is what the first of these patterns (matched without regard to case) captures at its
// earliest match in the page:
//   1  <meta[^>]+property=["']og:image["'][^>]+content=["']([^"']+)["']
//   2  <meta[^>]+content=["']([^"']+)["'][^>]+property=["']og:image["']
//   3  <meta[^>]+name=["']twitter:image["'][^>]+content=["']([^"']+)["']
// A backtracking engine takes time quadratic in the length of a tag without ">" (a hostile 1 MB
// page held the window for 30 s). The same answers come from looking at each tag once: a tag runs
// from "<meta" to its first ">", the greedy "[^>]+" before the capture makes it the last fitting one
// in the tag, and a later "<meta" inside the same tag can only match where the first one does.
#include "Tagger.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pelvanor::Tagger {

namespace {

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

// Whether `word` (ASCII, lower case) stands at `at`, in any case.
bool wordAt(QStringView page, qsizetype at, QLatin1StringView word)
{
    if (at < 0 || at + word.size() > page.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char16_t c = page[at + i].unicode();
        const char16_t lower = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
        if (lower != char16_t(word[i].unicode()))
            return false;
    }
    return true;
}

// `key` followed by a quote, `value` and a quote, as in property="og:image".
bool quotedAt(QStringView page, qsizetype at, QLatin1StringView key, QLatin1StringView value)
{
    const qsizetype open = at + key.size(), close = open + 1 + value.size();
    return wordAt(page, at, key) && open < page.size() && isQuote(page[open]) && wordAt(page, open + 1, value)
        && close < page.size() && isQuote(page[close]);
}

// The first position at or after a given one where something stands; the page's length for none.
// The last answer is kept, and the scanner asks with positions that mostly grow, so each character
// is looked at about once however the page is built.
template <typename At>
class Next {
public:
    Next(QStringView page, At at) : m_page(page), m_at(std::move(at)) {}

    qsizetype from(qsizetype position)
    {
        position = std::min(position, m_page.size());
        if (position >= m_asked && position <= m_found)
            return m_found;
        // Below what was asked before, only the gap up to there is new.
        const qsizetype end = position < m_asked ? m_asked : m_page.size();
        qsizetype found = position;
        while (found < end && !m_at(found))
            ++found;
        if (found == end && end == m_asked)
            found = m_found;
        m_asked = position;
        m_found = found;
        return found;
    }

private:
    QStringView m_page;
    At m_at;
    qsizetype m_asked = 0;
    qsizetype m_found = -1;
};

constexpr auto meta = "<meta"_L1;
constexpr auto content = "content="_L1;
constexpr qsizetype contentLength = 9; // content=" up to the captured text

// Pattern 3 and 1: the attribute `key`=`value`, then the content in the same tag.
std::optional<QString> attributeThenContent(QStringView page, QLatin1StringView key, QLatin1StringView value)
{
    const qsizetype n = page.size();
    const qsizetype attribute = key.size() + 1 + value.size() + 1;
    Next tags(page, [&](qsizetype i) { return wordAt(page, i, meta); });
    Next ends(page, [&](qsizetype i) { return page[i] == u'>'; });
    Next attributes(page, [&](qsizetype i) { return quotedAt(page, i, key, value); });
    Next contents(page, [&](qsizetype i) { return wordAt(page, i, content) && i + 8 < n && isQuote(page[i + 8]); });
    Next quotes(page, [&](qsizetype i) { return isQuote(page[i]); });

    for (qsizetype tag = tags.from(0); tag < n; tag = tags.from(ends.from(tag + meta.size()))) {
        const qsizetype end = ends.from(tag + meta.size());
        const qsizetype first = attributes.from(tag + meta.size() + 1);
        if (first >= end)
            continue;
        // The last content in the tag after the first fitting attribute, whose text ends in a quote.
        std::optional<QStringView> link;
        for (qsizetype at = contents.from(first + attribute + 1); at < end; at = contents.from(at + 1)) {
            const qsizetype close = quotes.from(at + contentLength);
            if (close < n && close > at + contentLength)
                link = page.sliced(at + contentLength, close - at - contentLength);
        }
        if (link)
            return link->toString();
    }
    return std::nullopt;
}

// Pattern 2: the content, then property="og:image" before the tag's next ">".
std::optional<QString> contentThenProperty(QStringView page)
{
    const qsizetype n = page.size();
    const auto property = "property="_L1, ogImage = "og:image"_L1;
    Next tags(page, [&](qsizetype i) { return wordAt(page, i, meta); });
    Next ends(page, [&](qsizetype i) { return page[i] == u'>'; });
    Next laterEnds(page, [&](qsizetype i) { return page[i] == u'>'; });
    Next properties(page, [&](qsizetype i) { return quotedAt(page, i, property, ogImage); });
    Next contents(page, [&](qsizetype i) { return wordAt(page, i, content) && i + 8 < n && isQuote(page[i + 8]); });
    Next quotes(page, [&](qsizetype i) { return isQuote(page[i]); });

    for (qsizetype tag = tags.from(0); tag < n; tag = tags.from(ends.from(tag + meta.size()))) {
        const qsizetype end = ends.from(tag + meta.size());
        std::optional<QStringView> link;
        for (qsizetype at = contents.from(tag + meta.size() + 1); at < end; at = contents.from(at + 1)) {
            const qsizetype close = quotes.from(at + contentLength);
            if (close >= n || close == at + contentLength)
                continue;
            // The captured text may hold a ">"; the property must come before the next one after it.
            if (properties.from(close + 2) < laterEnds.from(close + 1))
                link = page.sliced(at + contentLength, close - at - contentLength);
        }
        if (link)
            return link->toString();
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> coverLink(const QString &page)
{
    std::optional<QString> link = attributeThenContent(page, "property="_L1, "og:image"_L1);
    if (!link)
        link = contentThenProperty(page);
    if (!link)
        link = attributeThenContent(page, "name="_L1, "twitter:image"_L1);
    if (link)
        link->replace(u"&amp;"_s, u"&"_s);
    return link;
}

} // namespace pelvanor::Tagger
