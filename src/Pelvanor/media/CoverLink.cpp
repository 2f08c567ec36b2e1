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
#include <functional>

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

// The finders every pattern walks a page with.
struct Finders {
    explicit Finders(QStringView page)
        : tags(page, [page](qsizetype i) { return wordAt(page, i, meta); }),
          ends(page, [page](qsizetype i) { return page[i] == u'>'; }),
          contents(page, [page](qsizetype i) { return wordAt(page, i, content) && i + 8 < page.size() && isQuote(page[i + 8]); }),
          quotes(page, [page](qsizetype i) { return isQuote(page[i]); })
    {
    }

    using At = std::function<bool(qsizetype)>;
    Next<At> tags, ends, contents, quotes;
};

// The link the first "<meta" tag gives for which `inTag` finds one; `inTag(finders, tag, end)` looks
// at the tag from `tag` to its first ">" at `end`. A "<meta" inside a tag is passed over: it can
// only match where the tag's own start does.
template <typename InTag>
std::optional<QString> firstTag(QStringView page, InTag inTag)
{
    Finders f(page);
    for (qsizetype tag = f.tags.from(0); tag < page.size(); tag = f.tags.from(f.ends.from(tag + meta.size()))) {
        if (const std::optional<QStringView> link = inTag(f, tag, f.ends.from(tag + meta.size())))
            return link->toString();
    }
    return std::nullopt;
}

// The text a content attribute at `at` captures, up to the quote that closes it; none when no
// character comes before that quote or no quote does.
std::optional<QStringView> captured(QStringView page, Finders &f, qsizetype at)
{
    const qsizetype close = f.quotes.from(at + contentLength);
    if (close >= page.size() || close == at + contentLength)
        return std::nullopt;
    return page.sliced(at + contentLength, close - at - contentLength);
}

// Pattern 3 and 1: the attribute `key`=`value`, then the content in the same tag.
std::optional<QString> attributeThenContent(QStringView page, QLatin1StringView key, QLatin1StringView value)
{
    const qsizetype attribute = key.size() + 1 + value.size() + 1;
    Next attributes(page, [&](qsizetype i) { return quotedAt(page, i, key, value); });
    return firstTag(page, [&](Finders &f, qsizetype tag, qsizetype end) {
        std::optional<QStringView> link;
        const qsizetype first = attributes.from(tag + meta.size() + 1);
        if (first >= end)
            return link;
        // The last content in the tag after the first fitting attribute.
        for (qsizetype at = f.contents.from(first + attribute + 1); at < end; at = f.contents.from(at + 1)) {
            if (const auto text = captured(page, f, at))
                link = text;
        }
        return link;
    });
}

// Pattern 2: the content, then property="og:image" before the tag's next ">".
std::optional<QString> contentThenProperty(QStringView page)
{
    Next properties(page, [&](qsizetype i) { return quotedAt(page, i, "property="_L1, "og:image"_L1); });
    Next laterEnds(page, [&](qsizetype i) { return page[i] == u'>'; });
    return firstTag(page, [&](Finders &f, qsizetype tag, qsizetype end) {
        std::optional<QStringView> link;
        for (qsizetype at = f.contents.from(tag + meta.size() + 1); at < end; at = f.contents.from(at + 1)) {
            const auto text = captured(page, f, at);
            // The captured text may hold a ">"; the property must come before the next one after it.
            const qsizetype close = text ? at + contentLength + text->size() : 0;
            if (text && properties.from(close + 2) < laterEnds.from(close + 1))
                link = text;
        }
        return link;
    });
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
