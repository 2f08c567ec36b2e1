#pragma once

#include <QHash>
#include <QUuid>

namespace pelvanor {

// The rows a part of the engine keeps, one per record it holds something for, keyed by the
// record's uuid and for this run only. A row that returns to its empty form is dropped, so the
// table holds only records with something in them. `Row` compares by what it shows (operator==)
// and says with isEmpty() whether anything is left in it.
template <typename Row>
class RecordTable {
public:
    // The record's row; the empty one when there is none.
    const Row &operator[](const QUuid &uuid) const
    {
        static const Row none;
        const auto it = m_rows.constFind(uuid);
        return it == m_rows.cend() ? none : *it;
    }
    bool contains(const QUuid &uuid) const { return m_rows.contains(uuid); }

    // Changes the record's row; answers whether what it shows differs afterwards.
    template <typename Change>
    bool update(const QUuid &uuid, Change &&change)
    {
        auto it = m_rows.find(uuid);
        if (it == m_rows.end())
            it = m_rows.insert(uuid, Row{});
        const Row before = *it;
        change(*it);
        const bool changed = !(*it == before);
        if (it->isEmpty())
            m_rows.erase(it);
        return changed;
    }
    // Drops the record's row; answers whether it showed anything.
    bool erase(const QUuid &uuid)
    {
        const auto it = m_rows.constFind(uuid);
        if (it == m_rows.cend())
            return false;
        const bool shown = !(*it == Row{});
        m_rows.erase(it);
        return shown;
    }

    auto begin() const { return m_rows.cbegin(); }
    auto end() const { return m_rows.cend(); }

private:
    QHash<QUuid, Row> m_rows;
};

} // namespace pelvanor
