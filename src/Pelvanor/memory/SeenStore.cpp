#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/store/KeptAside.h"
#include "Pelvanor/store/Logging.h"
#include "Pelvanor/store/Prefs.h"

#include "PelvanorKit/Executor.h"
#include "PelvanorKit/Format.h"
#include "Platform/Files.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pelvanor {

namespace {

constexpr auto scanPause = 300s;
constexpr auto retryPause = 60s;
const QString workMark = QStringLiteral(".neu-");
constexpr qsizetype randomLength = 6;

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// "<file>.neu-XXXXXX": what a save of ours writes before the rename.
bool isOwnWorkFile(QStringView tail)
{
    if (tail.size() != workMark.size() + randomLength || !tail.startsWith(workMark))
        return false;
    const QStringView random = tail.sliced(workMark.size());
    return std::all_of(random.begin(), random.end(), [](QChar c) { return isAsciiLetter(c) || (c >= u'0' && c <= u'9'); });
}

// "<file>.XXXXXX", six random letters of either case: what earlier versions' saves wrote. Six
// letters as people write a word ("backup", "Backup", "BACKUP") are a name someone gave, and stay;
// one in twenty of those saves' leftovers looks like that and stays too.
bool isEarlierWorkFile(QStringView tail)
{
    if (tail.size() != 1 + randomLength || !tail.startsWith(u'.'))
        return false;
    const QStringView random = tail.sliced(1);
    if (!std::all_of(random.begin(), random.end(), isAsciiLetter))
        return false;
    const QStringView rest = random.sliced(1);
    const auto isLower = [](QChar c) { return c.isLower(); };
    const bool lowerRest = std::all_of(rest.begin(), rest.end(), isLower);
    const bool upperAll = std::none_of(random.begin(), random.end(), isLower);
    return !lowerRest && !upperAll;
}

QString randomName(qsizetype length)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString out;
    for (qsizetype i = 0; i < length; ++i)
        out.append(alphabet.at(QRandomGenerator::global()->bounded(int(alphabet.size()))));
    return out;
}

// exists() follows a link, so a link whose target is missing counts as absent there; isSymLink()
// still finds it.
bool isThere(const QFileInfo &info)
{
    return info.exists() || info.isSymLink();
}

// Every name in the folder, hidden ones too; none when it cannot be listed (a plain file, no access).
QStringList entryNames(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        names.append(it.fileName());
    }
    return names;
}

} // namespace

SeenStore::SeenStore(const AppContext &context, QObject *parent)
    : QObject(parent), m_app(context), m_path(context.memoryFile()), m_lister(&SeenStore::names)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryPause);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_unsaved)
            save();
    });
    removeLeftovers();
    load();
}

SeenStore::~SeenStore()
{
    // A last try for what a full disk kept from the file.
    if (m_unsaved)
        save();
}

void SeenStore::load()
{
    // A fresh memory (a test run's) starts empty, also when the old file cannot be deleted.
    if (m_app.freshMemory) {
        const QString &file = m_path;
        if (QFile::exists(file) && !QFile::remove(file))
            qCWarning(lcMemory, "the old memory file %s cannot be deleted for a fresh start", qUtf8Printable(file));
        return;
    }

    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_damaged = isThere(QFileInfo(m_path));
        return;
    }
    const QByteArray bytes = file.readAll();
    bool complete = false;
    const QList<Seen::Entry> read = Seen::decode(bytes, &complete);
    // An empty file holds no history worth keeping.
    m_damaged = file.error() != QFileDevice::NoError || (!complete && !bytes.trimmed().isEmpty());
    m_entries.reserve(read.size());
    for (Seen::Entry entry : read) {
        entry.key = Seen::currentKey(entry);
        m_entries.insert(entry.key, entry); // the later of two with one key stays
    }
}

void SeenStore::removeLeftovers()
{
    // A save writes its work file and renames it over the file; a save cut short leaves it.
    const QFileInfo memory(m_path);
    const QDir folder = memory.dir();
    const QString prefix = memory.fileName();
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        const QStringView tail = QStringView(name).mid(prefix.size());
        if (!name.startsWith(prefix) || !(isOwnWorkFile(tail) || isEarlierWorkFile(tail)))
            continue;
        if (!QFile::remove(folder.filePath(name)))
            qCWarning(lcMemory, "leftover %s of an interrupted save cannot be removed", qUtf8Printable(name));
    }
}

bool SeenStore::moveAside()
{
    const auto aside = KeptAside::move(m_path, m_app.clock.now());
    if (!aside)
        return false;
    // Cleared only after the move worked, so after a failed one the next save tries again instead
    // of overwriting the file.
    m_damaged = false;
    return true;
}

void SeenStore::save()
{
    // Write failures are left for the next save, which writes the whole memory again; a file that
    // could not be read is never written over.
    if (m_damaged && !moveAside()) {
        qCWarning(lcMemory, "memory file %s cannot be read nor moved aside; not written", qUtf8Printable(m_path));
        saved(u"Die alte Datei lässt sich weder lesen noch beiseitelegen."_s);
        return;
    }
    QList<Seen::Entry> list = m_entries.values();
    // Entries of one date come out in a fixed order.
    std::sort(list.begin(), list.end(), [](const Seen::Entry &a, const Seen::Entry &b) { return a.key < b.key; });
    const auto bytes = Seen::encode(list);
    if (!bytes) {
        qCWarning(lcMemory, "memory could not be encoded; not written");
        return;
    }
    const auto written = Files::writeDurably(m_path, *bytes, m_path + workMark + randomName(randomLength));
    if (!written) {
        qCWarning(lcMemory, "memory file %s not written: %s", qUtf8Printable(m_path),
                  qUtf8Printable(written.error().message));
        saved(written.error().message);
        return;
    }
    saved(std::nullopt);
}

void SeenStore::saved(const std::optional<QString> &why)
{
    if (!why) {
        m_unsaved = false;
        m_retry.stop();
        return;
    }
    if (!m_retry.isActive())
        m_retry.start();
    if (std::exchange(m_unsaved, true))
        return;
    m_saveNotice = u"Pelvanor kann die Liste der geladenen Filme nicht schreiben: "_s + *why
        + u" Sie bleibt erhalten, solange Pelvanor läuft, und Pelvanor versucht es jede Minute noch einmal."_s;
    Q_EMIT saveNoticeChanged();
}

void SeenStore::clearSaveNotice()
{
    if (!m_saveNotice)
        return;
    m_saveNotice.reset();
    Q_EMIT saveNoticeChanged();
}

void SeenStore::setRetryPause(std::chrono::milliseconds pause)
{
    m_retry.setInterval(pause);
}

QString SeenStore::key(const DownloadRecord &record)
{
    QString show;
    // Only an episode number of 1 or more brings the show into the key; its group is preferred to
    // the show name. A record with number 0 gets an empty show even when it has a group.
    if (record.episode() >= 1)
        show = record.group().isEmpty() ? record.showName() : record.group();
    return Seen::key(record.title(), show);
}

void SeenStore::note(const QList<DownloadRecord *> &records)
{
    // A film's key follows from its title alone (an episode's from its show too): the title of a
    // film remembered before spares working out the key, which the start does for every record.
    // Those keys hold no "/", which only joins a show to an episode's title.
    QSet<QString> remembered;
    if (records.size() >= 64) {
        remembered.reserve(m_entries.size());
        for (const Seen::Entry &entry : std::as_const(m_entries)) {
            if (!entry.key.contains(u'/'))
                remembered.insert(entry.title);
        }
    }
    bool added = false;
    for (const DownloadRecord *record : records) {
        if (!record || record->state() != DownloadState::done)
            continue;
        if (record->episode() < 1 && remembered.contains(record->values().title))
            continue;
        const QString key = SeenStore::key(*record);
        if (m_entries.contains(key))
            continue;
        const std::optional<QDateTime> finished = record->finishedAt();
        QDateTime date = finished && finished->isValid() ? *finished : record->createdAt();
        // A date that cannot be written would keep the whole memory from being saved.
        if (!date.isValid())
            date = m_app.clock.now();
        m_entries.insert(key, Seen::Entry{key, record->title(), record->channel(), date});
        added = true;
        Q_EMIT entriesChanged();
    }
    if (added)
        save();
}

void SeenStore::forgetAll()
{
    const bool changed = !m_entries.isEmpty();
    m_entries.clear();
    // Saves even when the memory was already empty, so the file is rewritten and a damaged one is
    // moved aside first.
    save();
    if (changed)
        Q_EMIT entriesChanged();
}

// Works out a film's keys once and caches them by id, so a title changed later under the same id
// would not be noticed. The reference points into the hash: use it before keys of another film are
// added, which may move the contents.
const SeenStore::Keys &SeenStore::keys(const Film &film) const
{
    auto it = m_keys.constFind(film.id);
    if (it == m_keys.cend()) {
        it = m_keys.insert(film.id, Keys{
                                        Seen::key(film),
                                        film.episode() ? QString() : Seen::titleKey(film.title),
                                        Seen::versionOfTitle(film.title),
                                    });
    }
    return *it;
}

std::optional<Seen::Match> SeenStore::match(const Film &film) const
{
    const Keys &keys = this->keys(film);
    // The memory comes first: a film that was loaded and also lies in the library is reported as
    // loaded.
    if (const auto entry = m_entries.constFind(keys.key); entry != m_entries.cend())
        return Seen::Match::loaded(*entry);
    if (keys.title.isEmpty())
        return std::nullopt;
    if (const auto shelf = m_library.constFind(keys.title); shelf != m_library.cend())
        return Seen::match(*shelf, keys.version);
    return std::nullopt;
}

std::optional<Seen::Match> SeenStore::duplicate(const Film &film) const
{
    auto found = match(film);
    if (found && !found->isDuplicate())
        return std::nullopt;
    return found;
}

bool SeenStore::libraryHolds(const DownloadRecord &record) const
{
    if (record.episode() != 0)
        return false;
    // Title and version must both fit; a shelf that holds the title only in another version gives
    // false.
    const auto shelf = m_library.constFind(Seen::titleKey(record.title()));
    return shelf != m_library.cend() && shelf->versions.contains(Seen::versionOfTitle(record.title()));
}

void SeenStore::readLibrary(bool force)
{
    const auto now = m_app.clock.steady();
    if (!force && m_readAt && now - *m_readAt <= scanPause)
        return;
    const std::optional<QString> folder = Prefs::movies(m_app);
    if (!folder)
        return;
    m_readAt = now;

    const quint64 generation = ++m_scansStarted;
    ++m_pendingScans;
    scan(generation, *folder);
}

QCoro::Task<void> SeenStore::scan(quint64 generation, QString folder)
{
    const QPointer<SeenStore> self(this);
    auto list = [lister = m_lister, folder] { return lister(folder); };
    const Folders folders = co_await Executor::files(std::move(list));
    if (!self)
        co_return;
    --m_pendingScans;
    scanned(generation, folders);
}

// Takes a finished scan's names unless a later-started scan was taken already. If scans 1 and 2
// overlap and 2 ends first, m_scanShown is 2 and scan 1 is dropped; if 1 ends first, both are
// taken in turn.
void SeenStore::scanned(quint64 generation, const Folders &folders)
{
    // Scans overlap when one is forced during another; a scan that began before the one already
    // shown has older names.
    if (generation < m_scanShown)
        return;
    m_scanShown = generation;
    QHash<QString, Seen::Shelf> index = Seen::index(folders);
    if (index == m_library)
        return;
    m_library = std::move(index);
    Q_EMIT libraryChanged();
}

SeenStore::Folders SeenStore::names(const QString &folder)
{
    Folders folders;
    // Hidden names are skipped only at this level; those inside an entry are kept. A plain file
    // cannot be listed and maps to an empty list.
    for (const QString &name : entryNames(folder)) {
        if (!name.startsWith(u'.'))
            folders.insert(name, entryNames(folder + u'/' + name));
    }
    return folders;
}

QString SeenStore::text(const Seen::Match &match)
{
    switch (match.kind) {
    case Seen::Match::Kind::loaded: {
        QString text = u"Schon geladen am "_s + Format::day(match.entry.date);
        if (!match.entry.channel.isEmpty())
            text += u" von "_s + match.entry.channel;
        return text;
    }
    case Seen::Match::Kind::library:
        return u"Liegt schon in Jellyfin: "_s + match.folder;
    case Seen::Match::Kind::otherVersion: {
        QStringList names;
        for (const QString &version : match.has)
            names.append(Seen::versionName(version));
        return u"In Jellyfin liegt bisher nur die "_s + names.join(u" und "_s);
    }
    }
    return QString();
}

void SeenStore::setLister(Lister lister)
{
    // Applies to scans started from now on; a running one keeps its own copy.
    m_lister = std::move(lister);
}

} // namespace pelvanor
