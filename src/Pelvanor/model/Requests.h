#pragma once

#include "Pelvanor/model/Catalogue.h"
#include "Pelvanor/model/SeriesOffer.h"
#include "Pelvanor/store/AppContext.h"

#include "PelvanorKit/Film.h"
#include "PelvanorKit/Http.h"

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

namespace pelvanor {

class Browsing;
class DownloadManager;
class Offers;
class SeenStore;

// The road from chosen films to the download queue: the episodes of one series topic travel as one
// group, films loaded before or lying in the library are asked about first (the repeat offer), and
// the rest go to the queue in the quality of "download.quality". Besides, the search for every
// episode of a series, offered as one group (one search at a time; `seriesSearch` names its topic).
class Requests : public QObject {
    Q_OBJECT

public:
    // Hands one film to the download queue.
    using Enqueue = std::function<void(const Film &film, Quality wanted, const QString &group)>;

    // Asks `offers` its questions, searches series in `catalogue` and hands films to `enqueue`.
    Requests(AppContext context, DownloadManager &downloads, SeenStore &seen, Browsing &browsing, Offers &offers,
             Catalogue catalogue, Enqueue enqueue, QObject *parent = nullptr);
    ~Requests() override;

    // The chosen films, as one group when they are episodes of one series topic.
    void download(const QList<Film> &films);
    // Starts the films, or asks first when some were loaded before or lie in the library.
    void request(const QList<Film> &films, const QString &group);
    // Queues every film in the quality of "download.quality", without asking.
    void start(const QList<Film> &films, const QString &group);

    // The topic whose series search runs; none while none runs.
    const std::optional<QString> &seriesSearch() const { return m_seriesSearch; }
    // Searches the film's series (one search at a time) and offers it, or sets the series error.
    QCoro::Task<void> findSeries(Film film, CancelToken cancel = {});
    // Requests every episode of the offer as one group; shows the downloads unless that asks first.
    void accept(const SeriesOffer &offer);

Q_SIGNALS:
    void seriesSearchChanged();

private:
    void setSeriesSearch(const std::optional<QString> &topic);

    AppContext m_context;
    DownloadManager &m_downloads;
    SeenStore &m_seen;
    Browsing &m_browsing;
    Offers &m_offers;
    Catalogue m_catalogue;
    Enqueue m_enqueue;
    std::optional<QString> m_seriesSearch;
    CancelToken m_lifetime; // cancelled when the requests go
};

} // namespace pelvanor
