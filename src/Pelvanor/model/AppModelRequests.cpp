#include "Pelvanor/model/AppModel.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/memory/SeenStore.h"

using namespace Qt::StringLiterals;

// The road from chosen films to the download queue, through the question whether to load films
// again that were met before.

namespace pelvanor {

void AppModel::download(const QList<Film> &films)
{
    QString group;
    if (films.size() >= 2 && films.first().hasSeriesTopic()) {
        const QString &topic = films.first().topic;
        if (std::all_of(films.begin(), films.end(), [&](const Film &f) { return f.topic == topic; }))
            group = topic;
    }
    request(films, group);
}

void AppModel::request(const QList<Film> &films, const QString &group)
{
    // Films that wait, load or are done already are the engine's to refuse, not to ask about.
    QSet<QString> active;
    for (const DownloadRecord *record : m_downloads->records()) {
        if (isActive(record->state()))
            active.insert(record->filmID());
    }

    QList<Film> known;
    std::optional<Seen::Match> first;
    for (const Film &film : films) {
        if (active.contains(film.id))
            continue;
        if (auto match = m_seen->duplicate(film)) {
            if (!first)
                first = std::move(match);
            known.append(film);
        }
    }
    if (known.isEmpty()) {
        start(films, group);
        return;
    }
    setRepeatOffer(RepeatOffer{QUuid::createUuid(), films, known, group, SeenStore::text(*first)});
}

void AppModel::start(const QList<Film> &films, const QString &group)
{
    // Exactly "sd" or "low"; anything else, "HD" too, asks for the best quality.
    const QString wanted = settings().text(u"download.quality"_s).value_or(QString());
    const Quality quality = wanted == u"sd" ? Quality::sd : wanted == u"low" ? Quality::low : Quality::hd;
    for (const Film &film : films)
        m_enqueue(film, quality, group);
}

} // namespace pelvanor
