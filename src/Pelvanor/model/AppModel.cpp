/*
 * Builds the application's long-lived objects in a fixed order and holds the browsing state that
 * windows observe. Most setters return early on an equal value and otherwise change the member
 * before emitting, so a slot reads the new state. Choices that outlast the run go through
 * storeChoice(), which writes nothing in test mode. The shown page and the archive depend on each
 * other: setSidebar() and setArchive() call one another and stop because each sets its own member
 * first.
 */
#include "Pelvanor/model/AppModel.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/AppModelRows.h"
#include "Pelvanor/model/TestFolders.h"
#include "Pelvanor/seed/SeedData.h"
#include "Pelvanor/store/Prefs.h"
#include "Pelvanor/store/Store.h"

#include "PelvanorKit/Series.h"

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

const QString archiveKey = u"archive"_s;
const QString sendersKey = u"senders"_s;
const QString settingsTabKey = u"settings.tab"_s;

} // namespace

// The endpoints and streams are copied into the closures, so the catalogue does not depend on the
// arguments staying alive.
AppModel::Catalogue AppModel::Catalogue::live(const Endpoints &endpoints, Streams streams)
{
    Catalogue c;
    c.mediathek = [endpoints, streams](FilmQuery query, bool hide, CancelToken cancel) {
        return Mediathek::load(endpoints, std::move(query), hide, streams, std::move(cancel));
    };
    c.archive = [endpoints](Shelf shelf, QString search, int page, int rows, CancelToken cancel) {
        return InternetArchive::load(endpoints, std::move(shelf), std::move(search), page, rows, std::move(cancel));
    };
    c.series = [endpoints, streams](Film like, bool hide, CancelToken cancel) {
        return Series::load(endpoints, std::move(like), hide, streams, std::move(cancel));
    };
    return c;
}

AppModel::AppModel(std::unique_ptr<StoreContainer> container, AppContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_rows(std::make_unique<RowCache>())
{
    // Test mode works in fixed folders under /tmp: never through a link or a folder of someone else.
    if (testMode())
        TestFolders::prepareOrExit();

    // Comes after the folder check, since building the SeenStore already deletes and reads files.
    // Both objects are declared before the engine and so are destroyed after it, which keeps the
    // plain pointers handed to it below valid.
    m_facts = std::make_unique<FilmFacts>(m_context);
    m_seen = std::make_unique<SeenStore>(m_context);

    // The stored choices are read in test mode too; only "archive" waits until the engine exists.
    const Settings stored = settings();
    // A stored text that fromRaw() does not recognise falls back to the default instead of
    // failing.
    m_senders = fromRaw<SenderGroup>(stored.text(sendersKey).value_or(QString())).value_or(SenderGroup::both);
    m_settingsTab =
        fromRaw<SettingsTab>(stored.text(settingsTabKey).value_or(QString())).value_or(SettingsTab::general);

    m_container = std::move(container);
    m_catalogue = Catalogue::live(m_context.endpoints, m_context.streams());

    // The engine queues its own start-up work, which runs once this constructor has returned.
    m_downloads = std::make_unique<DownloadManager>(m_context, m_container->mainContext());
    m_downloads->setFacts(m_facts.get());
    m_downloads->setSeen(m_seen.get());
    // The plain engine pointer is enough: m_enqueue is declared after m_downloads and so is
    // destroyed before it.
    m_enqueue = [engine = m_downloads.get()](const Film &film, Quality wanted, const QString &group) {
        engine->enqueue(film, wanted, group);
    };
    m_rows->watch(this);

    // Needs the engine's records, so it follows the engine. Downloads already in the memory are
    // passed over, and the file is written only when one was new.
    m_seen->note(m_downloads->records());
    m_seen->readLibrary(false);

    if (!testMode()) {
        const auto archive = fromRaw<Archive>(stored.text(archiveKey).value_or(QString()));
        // Goes through the setter so that the shown page follows the restored archive.
        if (archive && *archive != m_archive)
            setArchive(*archive);
    }
}

AppModel::~AppModel()
{
    // Loads and searches still waiting for an answer end without touching the model.
    ++m_generation;
    m_lifetime.cancel();
}

Settings AppModel::settings() const
{
    return m_context.settings();
}

bool AppModel::seedMode() const
{
    return SeedData::requested(m_context);
}

bool AppModel::hideAccessVersions() const
{
    return Prefs::hideAccessVersions(m_context);
}

void AppModel::storeChoice(const QString &key, const QString &value)
{
    if (!testMode())
        settings().setText(key, value);
}

void AppModel::setRepeatOffer(const std::optional<RepeatOffer> &offer)
{
    m_repeatOffer = offer;
    Q_EMIT repeatOfferChanged();
}

void AppModel::setSidebar(std::optional<SidebarItem> page)
{
    if (page != m_sidebar) {
        m_sidebar = page;
        Q_EMIT sidebarChanged();
    }
    if (!page)
        return;
    // Runs even when the page did not change. setArchive() then finds the new page already in
    // m_sidebar, sees that it belongs to the archive and returns without choosing another. A page
    // without an archive leaves the source alone.
    if (const auto archive = pelvanor::archive(*page); archive && *archive != m_archive)
        setArchive(*archive);
}

void AppModel::setArchive(Archive archive)
{
    if (archive == m_archive)
        return; // nothing stored, the page stays
    // Set before setSidebar() is called below; that call then finds the archive already current
    // and does not come back here. Slots of archiveChanged() still see the old page.
    m_archive = archive;
    Q_EMIT archiveChanged();
    storeChoice(archiveKey, rawValue(archive));
    // With no page shown at all, this does not return and the archive's first page is opened.
    if (m_sidebar && (isOwn(*m_sidebar) || pelvanor::archive(*m_sidebar) == archive))
        return;
    const QList<SidebarItem> pages = pelvanor::pages(archive);
    // An archive without pages clears the shown page.
    setSidebar(pages.isEmpty() ? std::nullopt : std::optional(pages.first()));
}

void AppModel::setSenders(SenderGroup senders)
{
    if (senders != m_senders) {
        m_senders = senders;
        Q_EMIT sendersChanged();
    }
    // Outside the comparison on purpose of storing: choosing the default for the first time emits
    // nothing but still writes it to the settings.
    storeChoice(sendersKey, rawValue(senders));
}

void AppModel::setSettingsTab(SettingsTab tab)
{
    if (tab != m_settingsTab) {
        m_settingsTab = tab;
        Q_EMIT settingsTabChanged();
    }
    storeChoice(settingsTabKey, rawValue(tab));
}

void AppModel::setSearchText(const QString &text)
{
    // A slot that sets the same text back ends here instead of starting another round of signals.
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
}

void AppModel::setReloadCount(qint64 count)
{
    if (count == m_reloadCount)
        return;
    // The count is part of queryKey(), so a new one gives an otherwise unchanged search a new
    // identity.
    m_reloadCount = count;
    Q_EMIT reloadCountChanged();
}

void AppModel::setFilms(const QList<Film> &films)
{
    if (films == m_films)
        return;
    m_films = films;
    // The id set is rebuilt before the signal, so slots find it in step with the list. Films
    // sharing an id count once: three films with two ids leave two entries.
    m_filmIds.clear();
    for (const Film &f : m_films)
        m_filmIds.insert(f.id);
    Q_EMIT filmsChanged();
}

void AppModel::setTotal(qint64 total)
{
    if (total == m_total)
        return;
    m_total = total;
    Q_EMIT totalChanged();
}

void AppModel::setReachedEnd(bool reached)
{
    if (reached == m_reachedEnd)
        return;
    m_reachedEnd = reached;
    Q_EMIT reachedEndChanged();
}

void AppModel::setIsLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void AppModel::setErrorText(const std::optional<QString> &text)
{
    // No text and an empty text are different values here, so going from one to the other is
    // announced.
    if (text == m_errorText)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

void AppModel::setSelectedFilms(const QSet<QString> &ids)
{
    if (ids == m_selectedFilms)
        return;
    m_selectedFilms = ids;
    Q_EMIT selectedFilmsChanged();
}

void AppModel::setSelectedEntries(const QSet<QString> &ids)
{
    if (ids == m_selectedEntries)
        return;
    m_selectedEntries = ids;
    Q_EMIT selectedEntriesChanged();
}

void AppModel::setShownVersion(const std::optional<QUuid> &uuid)
{
    if (uuid == m_shownVersion)
        return;
    m_shownVersion = uuid;
    Q_EMIT shownVersionChanged();
}

void AppModel::setSeriesOffer(const std::optional<SeriesOffer> &offer)
{
    m_seriesOffer = offer;
    Q_EMIT seriesOfferChanged();
}

void AppModel::setSeriesSearch(const std::optional<QString> &topic)
{
    if (topic == m_seriesSearch)
        return;
    m_seriesSearch = topic;
    Q_EMIT seriesSearchChanged();
}

void AppModel::setSeriesError(const std::optional<QString> &text)
{
    // The same message twice in a row is announced once; to announce it again, the error must be
    // set to none in between.
    if (text == m_seriesError)
        return;
    m_seriesError = text;
    Q_EMIT seriesErrorChanged();
}

void AppModel::setNeedsLibrary(bool needs)
{
    // Raising the flag while it is still raised emits nothing, so it has to be lowered before the
    // next request can be noticed.
    if (needs == m_needsLibrary)
        return;
    m_needsLibrary = needs;
    Q_EMIT needsLibraryChanged();
}

} // namespace pelvanor
