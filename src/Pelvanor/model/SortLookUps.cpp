#include "Pelvanor/model/SortLookUps.h"

#include "Pelvanor/media/SortItem.h"
#include "Pelvanor/media/Sorter.h"

#include "PelvanorKit/TMDB.h"
#include "PelvanorKit/Text.h"
#include "PelvanorKit/Wikidata.h"

#include <memory>

#include <QPointer>

namespace pelvanor::SortLookUps {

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
        const Result<std::optional<TMDB::Info>> info =
            co_await TMDB::lookUp(endpoints, title, year, seconds.value_or(0), QString(), *token, cancel);
        if (!item)
            co_return;
        // A refused token is asked no more than a missing one: Wikidata answers instead.
        if (info && *info) {
            fill(*item, (*info)->year, (*info)->imdb);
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

void start(const QList<SortItem *> &items, const Endpoints &endpoints, const std::optional<QString> &token, int workers,
           const CancelToken &cancel)
{
    auto queue = std::make_shared<QList<QPointer<SortItem>>>();
    for (SortItem *item : items) {
        item->setLooking(item->year().isEmpty());
        queue->append(item);
    }
    for (int i = 0; i < std::min<int>(workers, int(items.size())); ++i)
        lookUpInTurn(queue, endpoints, token, cancel);
}

} // namespace pelvanor::SortLookUps
