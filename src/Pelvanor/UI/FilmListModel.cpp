/*
 * Turns the paged-in films into list rows by keeping its own copy of their ids in step with the
 * paging's list. Row numbers index both lists, so film data is read from the paging while m_ids
 * fixes how many rows the views have been told about. Signals from the paging change the rows, and
 * signals from the store and the seen store only refresh the loaded mark. Texts are built lazily
 * per row and kept until a reset.
 */
#include "FilmListModel.h"

#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/ModelContext.h"
#include "Pelvanor/store/StoreContainer.h"

#include "PelvanorKit/Format.h"
#include "PelvanorKit/Text.h"

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {
const QString loadedText = u"Schon geladen oder in Jellyfin"_s;
}

FilmListModel::FilmListModel(AppModel &model, QObject *parent) : QAbstractListModel(parent), m_model(model)
{
    // The signals report later changes only, so the films already paged in are copied below.
    connect(&model.paging(), &Paging::filmsChanged, this, &FilmListModel::filmsChanged);
    connect(&model.paging(), &Paging::reachedEndChanged, this, &FilmListModel::pagingChanged);
    if (ModelContext *store = model.container() ? model.container()->mainContext() : nullptr)
        connect(store, &ModelContext::changed, this, &FilmListModel::recordsChanged);
    if (SeenStore *seen = model.seen()) {
        connect(seen, &SeenStore::entriesChanged, this, &FilmListModel::loadedMayHaveChanged);
        connect(seen, &SeenStore::libraryChanged, this, &FilmListModel::loadedMayHaveChanged);
    }

    for (const Film &f : model.paging().films()) {
        m_rowOf.insert(f.id, int(m_ids.size()));
        m_ids.append(f.id);
    }
    m_texts.resize(m_ids.size());
    m_paging = !m_ids.isEmpty() && !model.paging().reachedEnd();
    // Fills m_done at once, since finished downloads may already be in the store before its first
    // change signal.
    recordsChanged();
}

int FilmListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // With 50 films and more to come this is 51, the paging row being row 50.
    return int(m_ids.size()) + (m_paging ? 1 : 0);
}

QModelIndex FilmListModel::pagingIndex() const
{
    return m_paging ? index(int(m_ids.size())) : QModelIndex();
}

const Film *FilmListModel::film(int row) const
{
    if (row < 0 || row >= m_ids.size())
        return nullptr;
    // Points into the paging's own list, so use it at once and don't keep it across a change of
    // the films.
    return &m_model.paging().films().at(row);
}

bool FilmListModel::isLoaded(int row) const
{
    const Film *f = film(row);
    if (!f)
        return false;
    // The set lookup comes first and spares the duplicate check for films with a finished
    // download.
    if (m_done.contains(f->id))
        return true;
    return m_model.seen() && m_model.seen()->duplicate(*f).has_value();
}

const FilmListModel::Texts &FilmListModel::texts(int row) const
{
    // The reference returned points into m_texts, which may reallocate when films are added, so it
    // must not be held across filmsChanged().
    std::optional<Texts> &slot = m_texts[size_t(row)];
    if (!slot) {
        const Film &f = m_model.paging().films().at(row);
        Texts t;
        // A title that names its series already needs no line for it.
        if (f.hasSeriesTopic() && !Text::containsIgnoringCase(f.title, f.topic))
            t.topicLine = f.topic;
        t.meta = Format::meta(f);
        slot = std::move(t);
    }
    return *slot;
}

QVariant FilmListModel::data(const QModelIndex &index, int role) const
{
    // Past this check the row is below rowCount(), so a row equal to m_ids.size() can only be the
    // paging row and any other is a film.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    if (row == m_ids.size()) {
        switch (role) {
        case PagingRole: return true;
        case LoadedRole: return false;
        case Qt::AccessibleTextRole: return u"Weitere Sendungen werden geladen"_s;
        default: return {};
        }
    }
    const Film &f = m_model.paging().films().at(row);
    switch (role) {
    case Qt::DisplayRole: return f.title;
    case FilmIdRole: return f.id;
    case TopicLineRole: return texts(row).topicLine;
    case MetaRole: return texts(row).meta;
    case LoadedRole: return isLoaded(row);
    case PagingRole: return false;
    case Qt::AccessibleTextRole: {
        QStringList parts{f.title};
        if (!texts(row).topicLine.isEmpty())
            parts << texts(row).topicLine;
        parts << texts(row).meta;
        if (isLoaded(row))
            parts << loadedText;
        return parts.join(u", "_s);
    }
    default: return {};
    }
}

Qt::ItemFlags FilmListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Not selectable, as the row has no film id that a selection could be mapped to.
    if (index.row() == m_ids.size())
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> FilmListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(FilmIdRole, "filmId");
    names.insert(TopicLineRole, "topicLine");
    names.insert(MetaRole, "meta");
    names.insert(LoadedRole, "loaded");
    names.insert(PagingRole, "paging");
    return names;
}

QSet<QString> FilmListModel::ids(const QItemSelection &selection) const
{
    QSet<QString> out;
    for (const QItemSelectionRange &range : selection) {
        // A range may reach over the paging row: with 50 films, a range of rows 48 to 50 is cut to
        // 48 and 49.
        const int last = std::min(range.bottom(), int(m_ids.size()) - 1);
        for (int row = range.top(); row <= last; ++row)
            out.insert(m_ids.at(row));
    }
    return out;
}

QItemSelection FilmListModel::selection(const QSet<QString> &ids) const
{
    QList<int> rows;
    rows.reserve(ids.size());
    for (const QString &id : ids) {
        // Ids that are not listed give -1 and are dropped.
        if (const int r = row(id); r >= 0)
            rows.append(r);
    }
    // A QSet has no order, and the merging below needs ascending rows: 7, 3, 4 becomes 3, 4, 7 and
    // yields the ranges 3–4 and 7–7.
    std::sort(rows.begin(), rows.end());
    QItemSelection out;
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        out.append(QItemSelectionRange(index(rows[i]), index(rows[j])));
        i = j + 1;
    }
    return out;
}

void FilmListModel::filmsChanged()
{
    const QList<Film> &films = m_model.paging().films();
    const qsizetype old = m_ids.size();
    // Counts as an append only if the list grew and every old id still stands at its old row. A
    // first fill from empty, a shorter list or a changed order takes the reset.
    bool appended = old > 0 && films.size() > old;
    for (qsizetype i = 0; appended && i < old; ++i)
        appended = films[i].id == m_ids[i];

    const bool paging = !films.isEmpty() && !m_model.paging().reachedEnd();
    if (appended) {
        // New rows go in at the old film count, which is where the paging row stands if there is
        // one, so it moves down behind them. Going from 50 to 80 films inserts rows 50 to 79.
        beginInsertRows({}, int(old), int(films.size()) - 1);
        for (qsizetype i = old; i < films.size(); ++i) {
            m_rowOf.insert(films[i].id, int(i));
            m_ids.append(films[i].id);
        }
        m_texts.resize(m_ids.size());
        endInsertRows();
        // Comes after endInsertRows() because it may insert or remove the paging row, which needs
        // its own begin/end pair and the new film count.
        pagingChanged();
        return;
    }

    beginResetModel();
    m_ids.clear();
    m_rowOf.clear();
    for (const Film &f : films) {
        m_rowOf.insert(f.id, int(m_ids.size()));
        m_ids.append(f.id);
    }
    // Drops every cached text, since a row may now stand for another film.
    m_texts.assign(m_ids.size(), std::nullopt);
    // Set inside the reset, so rowCount() is already right when views read it again.
    m_paging = paging;
    endResetModel();
}

void FilmListModel::pagingChanged()
{
    // Goes by m_ids, not the paging's list, because the row's position must match the rows already
    // announced to the views.
    const bool paging = !m_ids.isEmpty() && !m_model.paging().reachedEnd();
    if (paging == m_paging)
        return;
    const int at = int(m_ids.size());
    if (paging) {
        beginInsertRows({}, at, at);
        m_paging = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, at, at);
        m_paging = false;
        endRemoveRows();
    }
}

void FilmListModel::recordsChanged()
{
    QSet<QString> done;
    if (ModelContext *store = m_model.container() ? m_model.container()->mainContext() : nullptr) {
        for (const DownloadRecord *record : store->fetch()) {
            if (record->state() == DownloadState::done)
                done.insert(record->filmID());
        }
    }
    // Store changes that leave the set of finished films as it was cause no repaint.
    if (done == m_done)
        return;
    m_done = std::move(done);
    loadedMayHaveChanged();
}

void FilmListModel::loadedMayHaveChanged()
{
    // The accessible text goes along because it names the loaded state too. The range stops at the
    // last film, as the paging row is never loaded.
    if (!m_ids.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1), {LoadedRole, Qt::AccessibleTextRole});
}

} // namespace pelvanor
