#pragma once

#include "PelvanorKit/Film.h"

#include <optional>
#include <vector>

#include <QAbstractListModel>
#include <QHash>
#include <QItemSelection>
#include <QList>
#include <QSet>
#include <QString>

namespace pelvanor {

class AppModel;

// The film list's rows: one per film of the model's list, in its order, and after them the paging
// row while there are films and the end is not reached. Follows the model: films appended by the
// paging become inserted rows (the view keeps its place and selection), any other change resets.
// A row is marked loaded when a finished download of its film is in the store or the memory of
// loaded films counts it a duplicate; both are followed live.
class FilmListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        FilmIdRole = Qt::UserRole + 1,
        TopicLineRole, // the topic when the row shows it on a line of its own, else empty
        MetaRole,      // channel, length and day
        LoadedRole,    // bool
        PagingRole,    // bool: the paging row
    };

    explicit FilmListModel(AppModel &model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    int filmCount() const { return int(m_ids.size()); }
    bool hasPagingRow() const { return m_paging; }
    // The paging row's index; invalid while there is none.
    QModelIndex pagingIndex() const;
    // The film of a row; nothing for the paging row or an index out of range.
    const Film *film(int row) const;
    // The row of a film id, or -1.
    int row(const QString &id) const { return m_rowOf.value(id, -1); }
    bool isLoaded(int row) const;

    // The ids of the film rows in a selection.
    QSet<QString> ids(const QItemSelection &selection) const;
    // The rows of these ids as a selection, contiguous rows merged into ranges.
    QItemSelection selection(const QSet<QString> &ids) const;

    // The filmIDs of finished downloads, as the model holds them now.
    const QSet<QString> &finished() const { return m_done; }

    // What a film row shows besides its title, made when the row is first asked for.
    struct Texts {
        QString topicLine;
        QString meta;
    };
    const Texts &texts(int row) const;

private:
    void filmsChanged();
    void pagingChanged();
    void recordsChanged();
    void loadedMayHaveChanged();

    AppModel &m_model;
    QList<QString> m_ids;
    QHash<QString, int> m_rowOf;
    mutable std::vector<std::optional<Texts>> m_texts; // made when a row is first asked for
    QSet<QString> m_done;
    bool m_paging = false;
};

} // namespace pelvanor
