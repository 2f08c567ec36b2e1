#include "Pelvanor/UI/DownloadEntries.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/AppModel.h"

#include <QTimer>

namespace pelvanor {

namespace {

constexpr quintptr sectionTag = 0; // internal id of top-level rows; children carry section + 1

} // namespace

DownloadEntries::DownloadEntries(AppModel &model, DownloadWork work, bool archive, QObject *parent)
    : QAbstractItemModel(parent), m_model(&model), m_work(std::move(work)), m_archive(archive)
{
    connect(&model, &AppModel::downloadRowsChanged, this, &DownloadEntries::schedule);
    connect(model.downloads(), &DownloadManager::recordsChanged, this, &DownloadEntries::engineChanged);
    if (model.seen())
        connect(model.seen(), &SeenStore::libraryChanged, this, &DownloadEntries::repaintAll);
    m_page = model.entries(m_archive);
    m_sections = sectionsOf(m_page);
    reindex();
}

void DownloadEntries::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    m_search = search;
    Q_EMIT aboutToUpdate();
    apply(sectionsOf(m_page));
    Q_EMIT entriesChanged();
}

qsizetype DownloadEntries::shownCount() const
{
    qsizetype n = 0;
    for (const Section &s : m_sections)
        n += s.entries.size();
    return n;
}

QString DownloadEntries::firstShownId() const
{
    for (const Section &s : m_sections) {
        if (!s.entries.isEmpty())
            return s.entries.first().id;
    }
    return {};
}

QList<DownloadEntries::Section> DownloadEntries::sectionsOf(const QList<Stock::Entry> &page) const
{
    QList<Section> out;
    const auto shown = [this](const Stock::Entry &e) {
        return m_search.isEmpty() || e.title.contains(m_search, Qt::CaseInsensitive);
    };
    if (m_archive) {
        // One section without header, present also when empty.
        Section filed{Stock::Stage::filed, {}};
        for (const Stock::Entry &e : page) {
            if (shown(e))
                filed.entries.append(e);
        }
        out.append(filed);
        return out;
    }
    for (Stock::Stage stage : Stock::inFolder) {
        Section section{stage, {}};
        for (const Stock::Entry &e : page) {
            if (e.stage == stage && shown(e))
                section.entries.append(e);
        }
        if (!section.entries.isEmpty())
            out.append(section);
    }
    return out;
}

void DownloadEntries::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        refresh();
    });
}

void DownloadEntries::refresh()
{
    if (!m_model)
        return;
    Q_EMIT aboutToUpdate();
    const QList<Stock::Entry> page = m_model->entries(m_archive);
    // The rows were not made again: nothing of them changed, yet a record's values may have.
    if (page.constData() != m_page.constData() || page.size() != m_page.size()) {
        m_page = page;
        apply(sectionsOf(m_page));
    }
    // Rows whose records were assigned, and the headers, whose buttons follow the records.
    repaint(std::exchange(m_dirty, {}));
    if (hasHeaders() && !m_sections.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_sections.size()) - 1, 0));
    Q_EMIT entriesChanged();
}

void DownloadEntries::noteChanged()
{
    if (auto *record = qobject_cast<DownloadRecord *>(sender()))
        m_dirty.insert(record->uuid());
}

QModelIndex DownloadEntries::sectionParent(int section) const
{
    return hasHeaders() ? createIndex(section, 0, sectionTag) : QModelIndex();
}

void DownloadEntries::apply(const QList<Section> &wanted)
{
    if (!hasHeaders()) {
        applyEntries(0, wanted.value(0).entries);
        reindex();
        return;
    }
    const auto has = [](const QList<Section> &list, Stock::Stage stage) {
        return std::any_of(list.begin(), list.end(), [stage](const Section &s) { return s.stage == stage; });
    };
    // Sections that go, from the bottom.
    for (int i = int(m_sections.size()) - 1; i >= 0; --i) {
        if (!has(wanted, m_sections[i].stage)) {
            beginRemoveRows({}, i, i);
            m_sections.removeAt(i);
            endRemoveRows();
        }
    }
    // Sections that come, with their entries; the others take the difference of theirs. Both lists
    // follow the stage order, so positions line up.
    for (int i = 0; i < wanted.size(); ++i) {
        if (i < m_sections.size() && m_sections[i].stage == wanted[i].stage) {
            applyEntries(i, wanted[i].entries);
            continue;
        }
        beginInsertRows({}, i, i);
        m_sections.insert(i, wanted[i]);
        endInsertRows();
    }
    reindex();
}

void DownloadEntries::applyEntries(int section, const QList<Stock::Entry> &wanted)
{
    if (m_sections.isEmpty()) {
        // Only the headerless page keeps a section that may be empty.
        m_sections.append(Section{Stock::Stage::filed, {}});
    }
    QList<Stock::Entry> &have = m_sections[section].entries;
    const QModelIndex parent = sectionParent(section);

    QSet<QString> wantedIds;
    wantedIds.reserve(wanted.size());
    for (const Stock::Entry &e : wanted)
        wantedIds.insert(e.id);

    // Rows that go, in runs from the bottom.
    for (int i = int(have.size()) - 1; i >= 0;) {
        if (wantedIds.contains(have[i].id)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !wantedIds.contains(have[first - 1].id))
            --first;
        beginRemoveRows(parent, first, i);
        have.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }

    QSet<QString> haveIds;
    haveIds.reserve(have.size());
    for (const Stock::Entry &e : have)
        haveIds.insert(e.id);

    int changedFirst = -1;
    int changedLast = -1;
    const auto tellChanged = [&] {
        if (changedFirst >= 0)
            Q_EMIT dataChanged(index(changedFirst, 0, parent), index(changedLast, 0, parent));
        changedFirst = changedLast = -1;
    };
    for (int i = 0; i < wanted.size(); ++i) {
        const Stock::Entry &w = wanted[i];
        if (i < have.size() && have[i].id == w.id) {
            if (!(have[i] == w)) {
                have[i] = w;
                if (changedFirst < 0)
                    changedFirst = i;
                else if (changedLast != i - 1)
                    tellChanged(), changedFirst = i;
                changedLast = i;
            }
            continue;
        }
        tellChanged();
        if (haveIds.contains(w.id)) {
            int from = i + 1;
            while (have[from].id != w.id)
                ++from;
            beginMoveRows(parent, from, from, parent, i);
            have.move(from, i);
            endMoveRows();
            if (!(have[i] == w)) {
                have[i] = w;
                Q_EMIT dataChanged(index(i, 0, parent), index(i, 0, parent));
            }
            continue;
        }
        // A run of new rows goes in at once.
        int last = i;
        while (last + 1 < wanted.size() && !haveIds.contains(wanted[last + 1].id)
               && !(last + 1 < have.size() && have[last + 1].id == wanted[last + 1].id))
            ++last;
        beginInsertRows(parent, i, last);
        for (int k = i; k <= last; ++k) {
            have.insert(k, wanted[k]);
            haveIds.insert(wanted[k].id);
        }
        endInsertRows();
        i = last;
    }
    tellChanged();
}

void DownloadEntries::reindex()
{
    m_entryOf.clear();
    m_position.clear();
    for (int s = 0; s < m_sections.size(); ++s) {
        const QList<Stock::Entry> &entries = m_sections[s].entries;
        for (int r = 0; r < entries.size(); ++r) {
            m_position.insert(entries[r].id, {s, r});
            for (const QUuid &id : entries[r].items)
                m_entryOf.insert(id, entries[r].id);
            if (m_model) {
                for (DownloadRecord *record : m_model->records(entries[r]))
                    connect(record, &DownloadRecord::changed, this, &DownloadEntries::noteChanged, Qt::UniqueConnection);
            }
        }
    }
}

void DownloadEntries::repaint(const QSet<QUuid> &uuids)
{
    for (const QUuid &uuid : uuids) {
        const auto entry = m_entryOf.constFind(uuid);
        if (entry == m_entryOf.cend())
            continue;
        const QModelIndex at = indexOf(*entry);
        if (at.isValid())
            Q_EMIT dataChanged(at, at);
    }
}

void DownloadEntries::engineChanged(const QSet<QUuid> &uuids)
{
    repaint(uuids);
    if (!m_model || !hasHeaders())
        return;
    // A header's button follows the engine's work on its records, not their progress.
    QSet<int> sections;
    for (const QUuid &uuid : uuids) {
        const DownloadManager::RecordState &s = m_model->downloads()->state(uuid);
        const bool busy = s.tagging || s.filing || s.inShrinkQueue || s.shrinking.has_value();
        if (busy == m_busy.contains(uuid))
            continue;
        if (busy)
            m_busy.insert(uuid);
        else
            m_busy.remove(uuid);
        if (const QModelIndex at = indexOf(m_entryOf.value(uuid)); at.isValid())
            sections.insert(at.parent().row());
    }
    for (int s : sections)
        Q_EMIT dataChanged(index(s, 0), index(s, 0));
}

void DownloadEntries::repaintAll()
{
    if (hasHeaders()) {
        if (m_sections.isEmpty())
            return;
        Q_EMIT dataChanged(index(0, 0), index(int(m_sections.size()) - 1, 0));
        for (int s = 0; s < m_sections.size(); ++s) {
            const QModelIndex parent = sectionParent(s);
            if (!m_sections[s].entries.isEmpty())
                Q_EMIT dataChanged(index(0, 0, parent), index(int(m_sections[s].entries.size()) - 1, 0, parent));
        }
    } else if (!m_sections.isEmpty() && !m_sections[0].entries.isEmpty()) {
        Q_EMIT dataChanged(index(0, 0), index(int(m_sections[0].entries.size()) - 1, 0));
    }
}

QModelIndex DownloadEntries::indexOf(const QString &entryId) const
{
    const auto at = m_position.constFind(entryId);
    if (at == m_position.cend())
        return {};
    return index(at->second, 0, sectionParent(at->first));
}

const Stock::Entry *DownloadEntries::entryAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    if (hasHeaders()) {
        if (index.internalId() == sectionTag)
            return nullptr;
        const int s = int(index.internalId() - 1);
        return &m_sections[s].entries[index.row()];
    }
    return &m_sections[0].entries[index.row()];
}

std::optional<Stock::Stage> DownloadEntries::headerAt(const QModelIndex &index) const
{
    if (!hasHeaders() || !index.isValid() || index.model() != this || index.internalId() != sectionTag)
        return std::nullopt;
    return m_sections[index.row()].stage;
}

QList<DownloadRecord *> DownloadEntries::sectionRecords(int section) const
{
    QList<DownloadRecord *> out;
    if (!m_model || section < 0 || section >= m_sections.size())
        return out;
    for (const Stock::Entry &e : m_sections[section].entries)
        out.append(m_model->records(e));
    return out;
}

std::optional<Command> DownloadEntries::headerButton(int section) const
{
    if (!m_model || !hasHeaders() || section < 0 || section >= m_sections.size())
        return std::nullopt;
    return StageHeader::button(*m_model, m_work, m_sections[section].stage, sectionRecords(section));
}

DownloadEntries::Paint DownloadEntries::paint(const Stock::Entry &entry) const
{
    Paint p;
    p.title = entry.title;
    if (!m_model)
        return p;
    const QList<DownloadRecord *> records = m_model->records(entry);
    const qsizetype n = std::min(records.size(), entry.versions.size());
    for (qsizetype i = 0; i < n; ++i)
        p.rows.append(DownloadRow::make(*m_model, records[i], entry, entry.versions[i]));
    return p;
}

QModelIndex DownloadEntries::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid()) {
        const qsizetype count = hasHeaders() ? m_sections.size() : (m_sections.isEmpty() ? 0 : m_sections[0].entries.size());
        return row < count ? createIndex(row, 0, sectionTag) : QModelIndex();
    }
    if (!hasHeaders() || parent.model() != this || parent.internalId() != sectionTag || parent.column() != 0)
        return {};
    const int s = parent.row();
    if (s >= m_sections.size() || row >= m_sections[s].entries.size())
        return {};
    return createIndex(row, 0, quintptr(s + 1));
}

QModelIndex DownloadEntries::parent(const QModelIndex &child) const
{
    if (!hasHeaders() || !child.isValid() || child.internalId() == sectionTag)
        return {};
    return createIndex(int(child.internalId() - 1), 0, sectionTag);
}

int DownloadEntries::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(hasHeaders() ? m_sections.size() : (m_sections.isEmpty() ? 0 : m_sections[0].entries.size()));
    if (!hasHeaders() || parent.column() != 0 || parent.internalId() != sectionTag)
        return 0;
    return int(m_sections[parent.row()].entries.size());
}

int DownloadEntries::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant DownloadEntries::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (const auto stage = headerAt(index)) {
        switch (role) {
        case Qt::DisplayRole:
            return StageHeader::text(*stage, sectionRecords(index.row()).size());
        case HeaderRole:
            return true;
        case StageRole:
            return int(*stage);
        case ButtonRole:
        case ButtonEnabledRole:
        case ButtonHelpRole: {
            const std::optional<Command> button = headerButton(index.row());
            if (!button)
                return {};
            return role == ButtonRole ? QVariant(button->label)
                 : role == ButtonEnabledRole ? QVariant(button->enabled) : QVariant(button->help);
        }
        default:
            return {};
        }
    }
    const Stock::Entry *entry = entryAt(index);
    if (!entry)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return entry->title;
    case EntryIdRole:
        return entry->id;
    case StageRole:
        return int(entry->stage);
    case HeaderRole:
        return false;
    case PaintRole:
        return QVariant::fromValue(paint(*entry));
    default:
        return {};
    }
}

Qt::ItemFlags DownloadEntries::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    if (headerAt(index))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace pelvanor
