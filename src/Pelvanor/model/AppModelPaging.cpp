#include "Pelvanor/model/AppModel.h"

#include "Pelvanor/model/CancelLink.h"
#include "Pelvanor/seed/SeedData.h"

#include "PelvanorKit/Text.h"

#include <QPointer>

using namespace Qt::StringLiterals;

// Paging of the film list. Every load remembers the generation it began in; a load that resumes in
// a newer generation changes nothing. Loads of one generation may overlap while the list is empty:
// each checks the listed ids at the moment it appends, and a page counts towards the offset only
// while the offset is still the one it was asked for.

namespace pelvanor {

QString AppModel::queryKey() const
{
    const QString page = m_sidebar ? rawValue(*m_sidebar) : QString();
    return page + u'|' + rawValue(m_senders) + u'|' + m_searchText + u'|' + QString::number(m_reloadCount);
}

std::optional<FilmQuery> AppModel::query(int offset) const
{
    if (!m_sidebar)
        return std::nullopt;
    const auto category = Category::named(rawValue(*m_sidebar));
    if (!category)
        return std::nullopt;
    FilmQuery query;
    query.search = m_searchText;
    query.category = *category;
    query.senders = m_senders;
    query.offset = offset;
    query.size = pageSize;
    return query;
}

QCoro::Task<void> AppModel::reload(CancelToken cancel)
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
    setSelectedFilms({});
    setIsLoading(false); // the loads still running belong to the generation before
    co_await loadMore(std::move(cancel));
}

QCoro::Task<void> AppModel::loadMore(CancelToken cancel)
{
    if (m_sidebar) {
        if (const auto shelf = Shelf::named(rawValue(*m_sidebar))) {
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
    if (seedMode()) {
        const Streams streams = m_context.streams();
        QList<Film> kept;
        for (const Film &film : SeedData::films()) {
            // Access versions stay hidden here whatever the setting says.
            if (first->matchesLikeServer(film) && first->keep(film, true, streams))
                kept.append(film);
        }
        showSamples(kept, generation);
        co_return;
    }
    co_await loadCategory(generation, std::move(cancel));
}

QCoro::Task<void> AppModel::loadCategory(quint64 generation, CancelToken cancel)
{
    const QPointer<AppModel> self(this);
    const CancelLink link(this, {cancel, m_generationCancel, m_lifetime});
    qsizetype added = 0;
    for (int request = 0; request < requestsPerLoad; ++request) {
        if (m_reachedEnd)
            break;
        const auto query = this->query(int(m_offset));
        if (!query)
            break;
        const qint64 askedAt = m_offset;
        const Result<FilmPage> page = co_await m_catalogue.mediathek(*query, hideAccessVersions(), link.token());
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

QCoro::Task<void> AppModel::loadMore(Shelf shelf, CancelToken cancel)
{
    if ((m_isLoading && !m_films.isEmpty()) || m_reachedEnd)
        co_return;
    const quint64 generation = m_generation;
    beginLoad();
    if (seedMode()) {
        const QStringList words = Text::words(Text::lower(m_searchText));
        QList<Film> kept;
        for (const Film &film : SeedData::archiveFilms(shelf)) {
            const QString title = Text::lower(film.title);
            if (std::all_of(words.begin(), words.end(), [&](const QString &w) { return title.contains(w); }))
                kept.append(film);
        }
        showSamples(kept, generation);
        co_return;
    }

    const QPointer<AppModel> self(this);
    const CancelLink link(this, {cancel, m_generationCancel, m_lifetime});
    const qint64 askedAt = m_offset;
    const Result<FilmPage> page =
        co_await m_catalogue.archive(shelf, m_searchText, int(m_offset / pageSize) + 1, pageSize, link.token());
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

void AppModel::showSamples(const QList<Film> &films, quint64 generation)
{
    setFilms(films);
    setTotal(films.size());
    setReachedEnd(true);
    endLoad(generation);
}

void AppModel::appendNew(const QList<Film> &page)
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

void AppModel::failed(const Error &error)
{
    if (isCancellation(error))
        return;
    setErrorText(error.message);
}

void AppModel::beginLoad()
{
    ++m_loadsRunning;
    setIsLoading(true);
}

void AppModel::endLoad(quint64 generation)
{
    if (generation != m_generation)
        return; // the flag belongs to a newer generation's loads
    --m_loadsRunning;
    setIsLoading(m_loadsRunning > 0);
}

} // namespace pelvanor
