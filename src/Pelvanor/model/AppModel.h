#pragma once

#include "Pelvanor/engine/FilingOffer.h"
#include "Pelvanor/model/RepeatOffer.h"
#include "Pelvanor/model/SeriesOffer.h"
#include "Pelvanor/model/ShrinkOffer.h"
#include "Pelvanor/model/SettingsTab.h"
#include "Pelvanor/model/SidebarItem.h"
#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/DownloadRecord.h"

#include "PelvanorKit/Catalog.h"
#include "PelvanorKit/Film.h"
#include "PelvanorKit/Http.h"
#include "PelvanorKit/InternetArchive.h"
#include "PelvanorKit/Mediathek.h"
#include "PelvanorKit/Result.h"
#include "PelvanorKit/Stock.h"

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

namespace pelvanor {

class DownloadManager;
class FilmFacts;
class SeenStore;
class SortOffer;
class StoreContainer;

// The one application model: the browsing state of the film list with its paging, the selections of
// both lists, the stored browsing choices and the questions pending for the user. It owns the store,
// the download engine, the film facts and the memory of loaded films for the life of the program.
// Lives on the GUI thread; windows observe it through the change signals, which fire only when a
// value really changes (the pending questions fire on every assignment).
//
// Operations that wait for the network take a CancelToken: cancelling it aborts the request, and a
// cancelled load or search ends quietly. A reload also aborts the loads of the generation before it.
class AppModel : public QObject {
    Q_OBJECT

public:
    // The web services the model pages through; tests put scripted fakes in.
    struct Catalogue {
        std::function<QCoro::Task<Result<FilmPage>>(FilmQuery query, bool hideAccessVersions, CancelToken cancel)>
            mediathek;
        std::function<QCoro::Task<Result<FilmPage>>(Shelf shelf, QString search, int page, int rows,
                                                    CancelToken cancel)>
            archive;
        std::function<QCoro::Task<Result<QList<Film>>>(Film like, bool hideAccessVersions, CancelToken cancel)>
            series;

        // The real services at the endpoints.
        static Catalogue live(const Endpoints &endpoints, Streams streams);
    };
    // Hands one film to the download queue; the engine's enqueue unless a test records the calls.
    using Enqueue = std::function<void(const Film &film, Quality wanted, const QString &group)>;

    static constexpr int pageSize = 150;
    // A category load sends at most this many requests and stops once enough new films came.
    static constexpr int requestsPerLoad = 6;
    static constexpr int enoughNewFilms = 40;
    // The media libraries answer no further than this offset.
    static constexpr int offsetLimit = 10000;

    // Builds, in this order: film facts, memory of loaded films, browsing state ("senders" and
    // "settings.tab" read), the engine on the store's main context, which then holds the facts and the
    // memory; notes every finished download in the memory, starts a library scan, and outside test
    // mode restores the stored archive. The engine's own start-up work runs once this returns.
    AppModel(std::unique_ptr<StoreContainer> container, AppContext context, QObject *parent = nullptr);
    ~AppModel() override;

    const AppContext &context() const { return m_context; }
    StoreContainer *container() const { return m_container.get(); }
    DownloadManager *downloads() const { return m_downloads.get(); }
    FilmFacts *facts() const { return m_facts.get(); }
    SeenStore *seen() const { return m_seen.get(); }

    // ---- observed state ----
    const std::optional<RepeatOffer> &repeatOffer() const { return m_repeatOffer; }
    void setRepeatOffer(const std::optional<RepeatOffer> &offer);

    // The page shown. A catalogue page of the other archive switches the archive too.
    std::optional<SidebarItem> sidebar() const { return m_sidebar; }
    void setSidebar(std::optional<SidebarItem> page);
    // The film source. A new one is stored (outside test mode) and, unless an own page or a page of it
    // is shown, its first page is shown.
    Archive archive() const { return m_archive; }
    void setArchive(Archive archive);
    // Stored at every assignment outside test mode.
    SenderGroup senders() const { return m_senders; }
    void setSenders(SenderGroup senders);
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    qint64 reloadCount() const { return m_reloadCount; }
    void setReloadCount(qint64 count);

    const QList<Film> &films() const { return m_films; }
    void setFilms(const QList<Film> &films);
    // Set by the paging below.
    qint64 total() const { return m_total; }
    void setTotal(qint64 total);
    bool reachedEnd() const { return m_reachedEnd; }
    void setReachedEnd(bool reached);
    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool loading);
    const std::optional<QString> &errorText() const { return m_errorText; }
    void setErrorText(const std::optional<QString> &text);

    const QSet<QString> &selectedFilms() const { return m_selectedFilms; }
    void setSelectedFilms(const QSet<QString> &ids);
    // Row keys of the download list ("stage|titlekey").
    const QSet<QString> &selectedEntries() const { return m_selectedEntries; }
    void setSelectedEntries(const QSet<QString> &ids);
    const std::optional<QUuid> &shownVersion() const { return m_shownVersion; }
    void setShownVersion(const std::optional<QUuid> &uuid);

    const std::optional<SeriesOffer> &seriesOffer() const { return m_seriesOffer; }
    void setSeriesOffer(const std::optional<SeriesOffer> &offer);
    const std::optional<QString> &seriesSearch() const { return m_seriesSearch; }
    void setSeriesSearch(const std::optional<QString> &topic);
    const std::optional<QString> &seriesError() const { return m_seriesError; }
    void setSeriesError(const std::optional<QString> &text);

    bool needsLibrary() const { return m_needsLibrary; }
    void setNeedsLibrary(bool needs);

    // Stored at every assignment outside test mode.
    SettingsTab settingsTab() const { return m_settingsTab; }
    void setSettingsTab(SettingsTab tab);

    // ---- film-list paging ----
    // The film list's identity: page id, senders, search text and reload count joined by "|".
    QString queryKey() const;
    // A new generation: empties the list and loads its first pages.
    QCoro::Task<void> reload(CancelToken cancel = {});
    // Appends the next pages of the shown page; does nothing when no load is due.
    QCoro::Task<void> loadMore(CancelToken cancel = {});

    // ---- download requests ----
    // The chosen films, as one group when they are episodes of one series topic.
    void download(const QList<Film> &films);
    // Starts the films, or asks first when some were loaded before or lie in the library.
    void request(const QList<Film> &films, const QString &group);
    // Queues every film in the quality of "download.quality", without asking.
    void start(const QList<Film> &films, const QString &group);

    // ---- download-list selection ----
    Stock::Stage stage(const DownloadRecord &record) const;
    // The rows of the library page (`archive`) or of the download list.
    QList<Stock::Entry> entries(bool archive) const;
    // Differs from the value before whenever entries(archive) gives other rows than then.
    quint64 entriesRevision(bool archive) const;
    // How many records hold each raw state text, kept as records change.
    const QHash<QString, int> &stateCounts() const;
    // The films of the list that are selected, in list order.
    QList<Film> selection() const;
    // The records of the selected rows, on the download and library pages only.
    QList<DownloadRecord *> chosenDownloads() const;
    QList<DownloadRecord *> records(const Stock::Entry &entry) const;
    // The record the detail pane shows, by uuid: with one row selected, its version `shownVersion`
    // names, else its first.
    std::optional<QUuid> selectedDownload() const;
    // Selects the rows that hold these records and shows the version of a single one.
    void select(const QList<DownloadRecord *> &records);

    // ---- series ----
    // The one selected film when its topic names a series.
    std::optional<Film> seriesSource() const;
    // Searches the film's series (one search at a time) and offers it, or sets the series error.
    QCoro::Task<void> findSeries(Film film, CancelToken cancel = {});
    // Requests every episode of the offer as one group; shows the downloads unless that asks first.
    void accept(const SeriesOffer &offer);

    // ---- filing, shrinking and sorting offers (AppModelOffers.cpp, AppModelSorting.cpp) ----
    // Every operation here first looks for the films library folder; without one it raises
    // needsLibrary and does nothing else.

    // Asks the user for film files and folders: opens its question and returns at once; `chosen`
    // runs with the paths once the user confirms, never on cancel. The main window puts its dialog in.
    using FilmChooser = std::function<void(std::function<void(const QStringList &paths)> chosen)>;
    // Sorting look-ups that run at the same time, however many films come.
    static constexpr int sortLookUps = 4;

    // Notify at every assignment.
    const std::optional<FilingOffer> &filingOffer() const { return m_filingOffer; }
    void setFilingOffer(const std::optional<FilingOffer> &offer);
    const std::optional<ShrinkOffer> &shrinkOffer() const { return m_shrinkOffer; }
    void setShrinkOffer(const std::optional<ShrinkOffer> &offer);
    SortOffer *sortOffer() const;
    // Takes the offer over; the one it replaces is deleted once control returns to the event loop.
    void setSortOffer(SortOffer *offer);

    // On the downloads page with more than one chosen record.
    bool batchIsChoice() const;
    // What the batch commands act on: the chosen records during a batch choice, else every record.
    QList<DownloadRecord *> batchSource() const;
    // Shows where the records would go in the library; once their facts are looked up, an offer
    // still shown gets the targets anew. No question when nothing can be filed or skipped.
    void offerFiling(const QList<DownloadRecord *> &records);
    // Offers the film files among these files and folders for sorting into the films folder, then
    // looks up the years and IMDb numbers they lack (never in test mode, at most sortLookUps at once).
    void offerSorting(const QStringList &paths);
    // The inbox folder's films, or the chooser when it holds none.
    void sortInbox();
    void chooseFilmsToSort();
    void setFilmChooser(FilmChooser chooser) { m_filmChooser = std::move(chooser); }

    // ---- seams for tests ----
    void setCatalogue(Catalogue catalogue) { m_catalogue = std::move(catalogue); }
    void setEnqueue(Enqueue enqueue) { m_enqueue = std::move(enqueue); }

Q_SIGNALS:
    void repeatOfferChanged();
    void sidebarChanged();
    void archiveChanged();
    void sendersChanged();
    void searchTextChanged();
    void reloadCountChanged();
    void filmsChanged();
    void totalChanged();
    void reachedEndChanged();
    void isLoadingChanged();
    void errorTextChanged();
    void selectedFilmsChanged();
    void selectedEntriesChanged();
    // The download-list rows may have changed (a record, the store, the filing set or a watched
    // folder did); emitted at each such change, so a list coalesces and reads entries() again.
    void downloadRowsChanged();
    void shownVersionChanged();
    void seriesOfferChanged();
    void seriesSearchChanged();
    void seriesErrorChanged();
    void needsLibraryChanged();
    void settingsTabChanged();
    void filingOfferChanged();
    void shrinkOfferChanged();
    void sortOfferChanged();

private:
    struct RowCache;

    Settings settings() const;
    bool testMode() const { return m_context.isTestMode(); }
    bool seedMode() const;
    bool hideAccessVersions() const;

    void storeChoice(const QString &key, const QString &value);
    std::optional<FilmQuery> query(int offset) const;
    QCoro::Task<void> loadMore(Shelf shelf, CancelToken cancel);
    QCoro::Task<void> loadCategory(quint64 generation, CancelToken cancel);
    // The sample films in place of a service's pages: the whole list at once.
    void showSamples(const QList<Film> &films, quint64 generation);
    // Films of `page` whose ids are not listed yet, appended.
    void appendNew(const QList<Film> &page);
    // A failed request's message, unless we cancelled it.
    void failed(const Error &error);
    void beginLoad();
    void endLoad(quint64 generation);


    // The films library folder; none (and needsLibrary raised) when it is not chosen.
    std::optional<QString> moviesOrAsk();
    QCoro::Task<void> refreshFiling(QUuid id, QList<QPointer<DownloadRecord>> records);

    RowCache &rowCache() const;
    QList<DownloadRecord *> records(const Stock::Entry &entry, const QHash<QUuid, DownloadRecord *> &byUuid) const;

    AppContext m_context;
    // Before the store and the engine, so it outlives the signals they send while they go.
    std::unique_ptr<RowCache> m_rows;
    std::unique_ptr<StoreContainer> m_container;
    std::unique_ptr<FilmFacts> m_facts;
    std::unique_ptr<SeenStore> m_seen;
    std::unique_ptr<DownloadManager> m_downloads;
    Catalogue m_catalogue;
    Enqueue m_enqueue;

    std::optional<RepeatOffer> m_repeatOffer;
    std::optional<SidebarItem> m_sidebar = SidebarItem::spielfilme;
    Archive m_archive = Archive::mediathek;
    SenderGroup m_senders = SenderGroup::both;
    QString m_searchText;
    qint64 m_reloadCount = 0;
    QList<Film> m_films;
    QSet<QString> m_filmIds; // the ids of m_films
    qint64 m_total = 0;
    bool m_reachedEnd = false;
    bool m_isLoading = false;
    std::optional<QString> m_errorText;
    QSet<QString> m_selectedFilms;
    QSet<QString> m_selectedEntries;
    std::optional<QUuid> m_shownVersion;
    std::optional<SeriesOffer> m_seriesOffer;
    std::optional<QString> m_seriesSearch;
    std::optional<QString> m_seriesError;
    bool m_needsLibrary = false;
    qint64 m_offset = 0;
    quint64 m_generation = 0;
    int m_loadsRunning = 0;      // loads of the current generation
    CancelToken m_generationCancel; // cancelled by the next reload
    CancelToken m_lifetime;         // cancelled when the model goes
    SettingsTab m_settingsTab = SettingsTab::general;
    std::optional<FilingOffer> m_filingOffer;
    std::optional<ShrinkOffer> m_shrinkOffer;
    QPointer<SortOffer> m_sortOffer;
    FilmChooser m_filmChooser;
};

} // namespace pelvanor
