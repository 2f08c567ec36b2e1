#include "Pelvanor/model/Paging.h"

#include "Pelvanor/model/Browsing.h"
#include "Pelvanor/model/CancelLink.h"
#include "Pelvanor/store/Prefs.h"

#include <QPointer>

using namespace Qt::StringLiterals;

// Paging of the film list. Every load remembers the generation it began in; a load that resumes in
// a newer generation changes nothing. Loads of one generation may overlap while the list is empty:
// each checks the listed ids at the moment it appends, and a page counts towards the offset only
// while the offset is still the one it was asked for.

namespace pelvanor {

Paging::Paging(AppContext context, const Browsing &browsing, Catalogue catalogue, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_browsing(browsing), m_catalogue(std::move(catalogue))
{
}

Paging::~Paging()
{
    // Loads still waiting for an answer end without touching the list.
    ++m_generation;
    m_lifetime.cancel();
}

void Paging::setFilms(const QList<Film> &films)
{
    if (films == m_films)
        return;
    m_films = films;
    m_filmIds.clear();
    for (const Film &f : m_films)
        m_filmIds.insert(f.id);
    Q_EMIT filmsChanged();
}

void Paging::setTotal(qint64 total)
{
    if (total == m_total)
        return;
    m_total = total;
    Q_EMIT totalChanged();
}

void Paging::setReachedEnd(bool reached)
{
    if (reached == m_reachedEnd)
        return;
    m_reachedEnd = reached;
    Q_EMIT reachedEndChanged();
}

void Paging::setIsLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void Paging::setErrorText(const std::optional<QString> &text)
{
    if (text == m_errorText)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

std::optional<FilmQuery> Paging::query(int offset) const
{
    const std::optional<SidebarItem> page = m_browsing.sidebar();
    if (!page)
        return std::nullopt;
    const auto category = Category::named(rawValue(*page));
    if (!category)
        return std::nullopt;
    FilmQuery query;
    query.search = m_browsing.searchText();
    query.category = *category;
    query.senders = m_browsing.senders();
    query.offset = offset;
    query.size = pageSize;
    return query;
}

QCoro::Task<void> Paging::reload(CancelToken cancel)
{
    ++m_generation;
    // The requests of the generation before are of no use any more.
    m_generationCancel.cancel();
    m_generationCancel = CancelToken();
    m_loadsRunning = 0;

    m_offset = 0;
    setTotal(0);
    setReachedEnd(false);
    setErrorText(std::nullopt);
    setFilms({});
    Q_EMIT restarted();
    setIsLoading(false); // the loads still running belong to the generation before
    co_await loadMore(std::move(cancel));
}

QCoro::Task<void> Paging::loadMore(CancelToken cancel)
{
    if (const std::optional<SidebarItem> page = m_browsing.sidebar()) {
        if (const auto shelf = Shelf::named(rawValue(*page))) {
            co_await loadMore(*shelf, std::move(cancel));
            co_return;
        }
    }
    if ((m_isLoading && !m_films.isEmpty()) || m_reachedEnd)
        co_return;
    const auto first = query(int(m_offset));
    if (!first)
        co_return;

    const quint64 generation = m_generation;
    beginLoad();
    co_await loadCategory(generation, std::move(cancel));
}

QCoro::Task<void> Paging::loadCategory(quint64 generation, CancelToken cancel)
{
    const QPointer<Paging> self(this);
    const CancelLink link(this, {cancel, m_generationCancel, m_lifetime});
    qsizetype added = 0;
    for (int request = 0; request < requestsPerLoad; ++request) {
        if (m_reachedEnd)
            break;
        const auto query = this->query(int(m_offset));
        if (!query)
            break;
        const qint64 askedAt = m_offset;
        const bool hide = Prefs::hideAccessVersions(m_context);
        const Result<FilmPage> page = co_await m_catalogue.mediathek(*query, hide, link.token());
        if (!self)
            co_return;
        if (m_generation != generation || link.isCancelled())
            break;
        if (!page.ok()) {
            failed(page.error());
            break;
        }
        const qsizetype before = m_films.size();
        appendNew(page->films);
        if (m_offset != askedAt)
            break; // another load of this generation has counted this page already
        added += m_films.size() - before;
        setErrorText(std::nullopt);
        setTotal(page->total);
        m_offset += page->received;
        setReachedEnd(page->received >= pageSize ? m_offset >= offsetLimit : true);
        if (added >= enoughNewFilms)
            break;
    }
    endLoad(generation);
}

QCoro::Task<void> Paging::loadMore(Shelf shelf, CancelToken cancel)
{
    if ((m_isLoading && !m_films.isEmpty()) || m_reachedEnd)
        co_return;
    const quint64 generation = m_generation;
    beginLoad();
    const QPointer<Paging> self(this);
    const CancelLink link(this, {cancel, m_generationCancel, m_lifetime});
    const qint64 askedAt = m_offset;
    const QString search = m_browsing.searchText();
    const Result<FilmPage> page =
        co_await m_catalogue.archive(shelf, search, int(m_offset / pageSize) + 1, pageSize, link.token());
    if (!self)
        co_return;
    if (m_generation == generation && !link.isCancelled()) {
        if (!page.ok()) {
            failed(page.error());
        } else {
            appendNew(page->films);
            if (m_offset == askedAt) {
                setErrorText(std::nullopt);
                setTotal(page->total);
                m_offset += pageSize; // whatever number of rows came
                setReachedEnd(page->received >= pageSize ? m_offset >= offsetLimit : true);
            }
        }
    }
    endLoad(generation);
}

void Paging::appendNew(const QList<Film> &page)
{
    QList<Film> fresh;
    for (const Film &film : page) {
        // Inserting as we go also drops a film that comes twice within the page.
        if (!m_filmIds.contains(film.id)) {
            m_filmIds.insert(film.id);
            fresh.append(film);
        }
    }
    if (fresh.isEmpty())
        return;
    m_films.append(fresh);
    Q_EMIT filmsChanged();
}

void Paging::failed(const Error &error)
{
    if (isCancellation(error))
        return;
    setErrorText(error.message);
}

void Paging::beginLoad()
{
    ++m_loadsRunning;
    setIsLoading(true);
}

void Paging::endLoad(quint64 generation)
{
    if (generation != m_generation)
        return; // the flag belongs to a newer generation's loads
    --m_loadsRunning;
    setIsLoading(m_loadsRunning > 0);
}

} // namespace pelvanor
