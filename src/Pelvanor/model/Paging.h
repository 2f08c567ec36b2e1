#pragma once

#include "Pelvanor/model/Catalogue.h"
#include "Pelvanor/store/AppContext.h"

#include "PelvanorKit/Film.h"
#include "PelvanorKit/Http.h"
#include "PelvanorKit/InternetArchive.h"
#include "PelvanorKit/Result.h"

#include <optional>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

namespace pelvanor {

class Browsing;

// The film list of the page shown, paged through the catalogue: its films, the hits the service
// counts, whether no further page can come, whether a load runs and the last failure's message.
// Only the paging writes them; each change signal fires only when the value really changes.
//
// A load takes a CancelToken: cancelling it aborts the request, and a cancelled load ends quietly.
// A reload begins a new generation and aborts the loads of the generation before it; a load that
// resumes in a newer generation changes nothing.
class Paging : public QObject {
    Q_OBJECT

public:
    static constexpr int pageSize = 150;
    // A category load sends at most this many requests and stops once enough new films came.
    static constexpr int requestsPerLoad = 6;
    static constexpr int enoughNewFilms = 40;
    // The media libraries answer no further than this offset.
    static constexpr int offsetLimit = 10000;

    // Pages the list `browsing` names through `catalogue`.
    Paging(AppContext context, const Browsing &browsing, Catalogue catalogue, QObject *parent = nullptr);
    ~Paging() override;

    // In the order they came; no two with the same id.
    const QList<Film> &films() const { return m_films; }
    qint64 total() const { return m_total; }
    bool reachedEnd() const { return m_reachedEnd; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorText() const { return m_errorText; }

    // A new generation: empties the list and loads its first pages.
    QCoro::Task<void> reload(CancelToken cancel = {});
    // Appends the next pages of the shown page; does nothing when no load is due.
    QCoro::Task<void> loadMore(CancelToken cancel = {});

Q_SIGNALS:
    void filmsChanged();
    void totalChanged();
    void reachedEndChanged();
    void isLoadingChanged();
    void errorTextChanged();
    // A reload emptied the list; what was chosen in it is gone. Told after filmsChanged.
    void restarted();

private:
    void setFilms(const QList<Film> &films);
    void setTotal(qint64 total);
    void setReachedEnd(bool reached);
    void setIsLoading(bool loading);
    void setErrorText(const std::optional<QString> &text);

    std::optional<FilmQuery> query(int offset) const;
    QCoro::Task<void> loadMore(Shelf shelf, CancelToken cancel);
    QCoro::Task<void> loadCategory(quint64 generation, CancelToken cancel);
    // Films of `page` whose ids are not listed yet, appended.
    void appendNew(const QList<Film> &page);
    // A failed request's message, unless we cancelled it.
    void failed(const Error &error);
    void beginLoad();
    void endLoad(quint64 generation);

    AppContext m_context;
    const Browsing &m_browsing;
    Catalogue m_catalogue;

    QList<Film> m_films;
    QSet<QString> m_filmIds; // the ids of m_films
    qint64 m_total = 0;
    bool m_reachedEnd = false;
    bool m_isLoading = false;
    std::optional<QString> m_errorText;
    qint64 m_offset = 0;
    quint64 m_generation = 0;
    int m_loadsRunning = 0;         // loads of the current generation
    CancelToken m_generationCancel; // cancelled by the next reload
    CancelToken m_lifetime;         // cancelled when the paging goes
};

} // namespace pelvanor
