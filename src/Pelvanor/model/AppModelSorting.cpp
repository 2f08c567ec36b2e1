#include "Pelvanor/model/AppModel.h"

#include "Pelvanor/media/SortItem.h"
#include "Pelvanor/media/Sorter.h"
#include "Pelvanor/memory/Secrets.h"
#include "Pelvanor/store/Prefs.h"

#include "PelvanorKit/TMDB.h"
#include "PelvanorKit/Text.h"
#include "PelvanorKit/Wikidata.h"

#include <memory>

#include <QPointer>

// Sorting film files from elsewhere into the library: the offer of the files, the look-ups of the
// years and IMDb numbers they lack, the inbox and the chooser.

namespace pelvanor {

namespace {

using Queue = std::shared_ptr<QList<QPointer<SortItem>>>;

// Fills what the user left empty; what is typed meanwhile stays.
void fill(SortItem &item, std::optional<int> year, const QString &imdb)
{
    if (item.year().isEmpty() && year)
        item.setYear(QString::number(*year));
    if (item.imdb().isEmpty() && !imdb.isEmpty())
        item.setImdb(imdb);
}

// One film: its length, then TMDb with the token, or Wikidata without one or when TMDb knows nothing.
QCoro::Task<void> lookUp(QPointer<SortItem> item, Endpoints endpoints, std::optional<QString> token,
                         CancelToken cancel)
{
    const QString title = Text::trimmedHorizontal(item->title());
    const std::optional<int> year = item->yearNumber();
    if (title.isEmpty())
        co_return;
    const std::optional<qint64> seconds = co_await Sorter::seconds(item->source());
    if (!item || cancel.isCancelled())
        co_return;
    if (token) {
        const std::optional<TMDB::Info> info =
            co_await TMDB::lookUp(endpoints, title, year, seconds.value_or(0), QString(), *token, cancel);
        if (!item)
            co_return;
        if (info) {
            fill(*item, info->year, info->imdb);
            co_return;
        }
    }
    const std::optional<Wikidata::Found> found = co_await Wikidata::lookUp(endpoints, title, year, seconds, cancel);
    if (item && found)
        fill(*item, found->year, found->imdb);
}

// Takes film after film from the queue shared with the other look-ups; a row whose offer went is
// skipped. Whatever the answers, each row stops looking once its turn has ended.
QCoro::Task<void> lookUpInTurn(Queue queue, Endpoints endpoints, std::optional<QString> token, CancelToken cancel)
{
    while (!queue->isEmpty() && !cancel.isCancelled()) {
        const QPointer<SortItem> item = queue->takeFirst();
        if (!item)
            continue;
        co_await lookUp(item, endpoints, token, cancel);
        if (item)
            item->setLooking(false);
    }
}

} // namespace

void AppModel::offerSorting(const QStringList &paths)
{
    const std::optional<QString> movies = moviesOrAsk();
    if (!movies)
        return;
    const QStringList films = Sorter::films(paths);
    if (films.isEmpty())
        return;
    // The names on disk, so that a row joins an existing folder under its real name.
    const QHash<QString, QString> known = Sorter::entries(*movies);
    QList<SortItem *> items;
    for (const QString &film : films) {
        auto *item = new SortItem(film);
        item->setKnown(known);
        items.append(item);
    }
    setSortOffer(new SortOffer(items));
    if (testMode())
        return;

    auto queue = std::make_shared<QList<QPointer<SortItem>>>();
    for (SortItem *item : std::as_const(items)) {
        item->setLooking(item->year().isEmpty());
        queue->append(item);
    }
    // Read once for all the rows, and held only by the look-ups.
    const std::optional<QString> token = Secrets::tmdbToken(m_context);
    const int workers = std::min<int>(sortLookUps, int(items.size()));
    for (int i = 0; i < workers; ++i)
        lookUpInTurn(queue, m_context.endpoints, token, m_lifetime);
}

void AppModel::sortInbox()
{
    if (!moviesOrAsk())
        return;
    const std::optional<QString> inbox = Prefs::inbox(m_context);
    if (inbox && !Sorter::films({*inbox}).isEmpty())
        offerSorting({*inbox});
    else
        chooseFilmsToSort();
}

void AppModel::chooseFilmsToSort()
{
    if (!moviesOrAsk() || !m_filmChooser)
        return;
    const QPointer<AppModel> self(this);
    m_filmChooser([self](const QStringList &paths) {
        if (self && !paths.isEmpty())
            self->offerSorting(paths);
    });
}

} // namespace pelvanor
