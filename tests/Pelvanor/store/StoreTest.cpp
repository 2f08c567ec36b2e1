/*
 * Runs the download record store against real SQLite files in fresh folders, mostly by writing
 * through one container and opening the same file again to see what the disk holds. A record is
 * inserted into a container's context, changed through its setters and written by save(); until
 * then a second container on the file sees the old rows. A second SQL connection plays another
 * program: it makes foreign tables, alters rows or renames the table so that a save fails. The
 * container owns the context and the context hands out plain record pointers, so the container
 * must outlive both.
 */
#include "Pelvanor/store/StoreContainer.h"

#include "support/FileTrace.h"

#include <limits>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

// Test stores live in /tmp whatever TMPDIR says: only there does test mode trust them.
QTemporaryDir tmpFolder()
{
    return QTemporaryDir(u"/tmp/pelvanor-store-XXXXXX"_s);
}

// Gives null when the store can't be opened, after noting the error as a test failure. EXPECT
// doesn't end the caller, so a test has to assert the pointer before it uses it.
std::unique_ptr<StoreContainer> openStore(const QString &path)
{
    auto container = StoreContainer::open(path);
    EXPECT_TRUE(container.ok()) << qPrintable(container.ok() ? QString() : container.error().message);
    return container ? std::move(container).value() : nullptr;
}

QList<DownloadRecord *> fetchAll(ModelContext *context)
{
    return context->fetch();
}

// The context takes ownership and the returned pointer only borrows the record. Nothing is written
// yet: the record has persistentId 0 until the next save.
DownloadRecord *insertNew(ModelContext *context, const QString &filmID)
{
    return context->insert(std::make_unique<DownloadRecord>(filmID, u"Titel"_s, u"ARD"_s, u"Tatort"_s,
                                                            u"https://a/v.mp4"_s, u"hd"_s, u"/tmp/v.mp4"_s));
}

QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QStringList filmIDs(const QList<DownloadRecord *> &records)
{
    QStringList ids;
    for (const auto *r : records)
        ids << r->filmID();
    return ids;
}

void processEvents()
{
    QCoreApplication::processEvents();
}

// Runs a statement on a connection of its own, as another program would.
void sideChannel(const QString &path, const QString &statement)
{
    // The inner block is needed: the database handle and the query must be gone before
    // removeDatabase(), or Qt warns that the connection is still in use. The ASSERT leaves only
    // this helper, not the test that called it.
    const QString name = u"side"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(statement)) << qPrintable(statement);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

DownloadRecord::Values everyFieldSet()
{
    // Values are picked to break careless storage: quotes and SQL in the title, an emoji outside
    // the 16-bit range, a line break, the largest and smallest 64-bit numbers, and times with odd
    // milliseconds such as .123, which would be lost if only seconds were kept.
    DownloadRecord::Values v;
    v.uuid = QUuid::createUuid();
    v.filmID = u"film-1"_s;
    v.title = u"Der \"Fall\" – 'Größe'; DROP TABLE DownloadRecord; --"_s;
    v.channel = u"ARTE.DE"_s;
    v.topic = u"Kino 🎬"_s;
    v.link = u"https://example.org/a?b=1&c='2'"_s;
    v.quality = u"sd"_s;
    v.filePath = u"/tmp/Pelvanor-downloads/Serie/Der Fall.mp4"_s;
    v.stateRaw = u"done"_s;
    v.message = u"Fertig"_s;
    v.bytes = std::numeric_limits<qint64>::max();
    v.createdAt = at(1709646600123);
    v.finishedAt = at(1709650200456);
    v.group = u"Serie"_s;
    v.website = u"https://ard.de/x"_s;
    v.summary = u"Zeile 1\nZeile 2"_s;
    v.broadcastAt = at(-86400000); // before 1970
    v.season = 2;
    v.episode = 13;
    v.tagged = true;
    v.hasCover = true;
    v.shrunk = true;
    v.bytesBefore = std::numeric_limits<qint64>::min();
    v.seconds = 5400;
    v.filed = true;
    v.filedAt = at(1709653800789);
    v.showName = u"Die Serie"_s;
    v.imdb = u"tt0113189"_s;
    v.filmYear = 1995;
    v.poster = u"/abc.jpg"_s;
    v.posterInFile = true;
    return v;
}

// A fresh store in /tmp, opened; `reader()` opens the same file again, as the next run would.
class ModelContextTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here keeps the test body from running, so tests may use context without
        // checking it.
        container = openStore(path);
        ASSERT_TRUE(container);
        context = container->mainContext();
    }

    std::unique_ptr<StoreContainer> reader() const { return openStore(path); }

    // The order of these members matters. path is built from tmp, so tmp comes first; members are
    // destroyed in reverse, so the container closes the file before the folder is deleted.
    QTemporaryDir tmp = tmpFolder();
    QString path = tmp.path() + u"/x.store"_s;
    std::unique_ptr<StoreContainer> container;
    ModelContext *context = nullptr;
};

} // namespace

// Three kinds of file go through open(): a missing one, which is created, a text file, and a
// database whose record table has the wrong columns. The last two must come back as errors with a
// message.
TEST(StoreContainer, OpensAnEmptyStoreAndProbesTheFile)
{
    QTemporaryDir tmp = tmpFolder();
    const QString path = tmp.path() + u"/new.store"_s;
    {
        auto container = openStore(path);
        ASSERT_TRUE(container);
        EXPECT_EQ(container->path(), path);
        EXPECT_EQ(container->mainContext()->fetchCount(), 0);
        EXPECT_FALSE(container->mainContext()->hasChanges());
    }
    // The file is there although nothing was inserted or saved: opening alone creates it.
    EXPECT_TRUE(QFileInfo(path).isFile());

    // A JSON text under the name of a store. The expected message is SQLite's own for a file that
    // isn't a database.
    QFile::copy(QStringLiteral(PELVANOR_FIXTURES "/mediathek/quirks.json"), tmp.path() + u"/text.store"_s);
    const auto failed = StoreContainer::open(tmp.path() + u"/text.store"_s);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, u"file is not a database"_s);

    // A database of another program: the record table cannot take its place.
    sideChannel(tmp.path() + u"/other.store"_s, u"CREATE TABLE \"DownloadRecord\" (\"pk\" INTEGER PRIMARY KEY, \"uuid\" TEXT)"_s);
    // The foreign table has pk and uuid but nothing else, so the list of missing columns starts
    // with filmID and title.
    const auto other = StoreContainer::open(tmp.path() + u"/other.store"_s);
    ASSERT_FALSE(other.ok());
    EXPECT_TRUE(other.error().message.startsWith(u"the table DownloadRecord lacks the columns filmID, title"_s)) << qPrintable(other.error().message);
}

// A save is on the disk when it returns: the program lets go of what guards a move (the filing
// journal's entry) as soon as the store holds the move's outcome.
TEST(StoreContainer, ASaveIsOnTheDiskWhenItReturns)
{
    const QTemporaryDir dir = tmpFolder();
    const QString path = dir.filePath(u"t.store"_s);
    auto store = openStore(path);
    ASSERT_TRUE(store);
    // The first save happens before any trace, so what the traces below see belongs to a single
    // later save.
    insertNew(store->mainContext(), u"a"_s);
    ASSERT_TRUE(store->mainContext()->save().ok());

    DownloadRecord *r = insertNew(store->mainContext(), u"b"_s);
    {
        // The trace must exist before save() starts. Its block ends before the second trace is
        // made, so the flush for the insert can't be counted for the change.
        FileTrace trace;
        ASSERT_TRUE(store->mainContext()->save().ok());
        // With SQLite's write-ahead log a commit goes to the file ending in -wal beside the
        // database, so that is the file that has to be flushed, not the store itself.
        EXPECT_TRUE(trace.flushed(path + u"-wal"_s)) << "inserting\n" << trace.text().toStdString();
    }
    // An insert and an update of a stored record are traced apart, since a flush after one says
    // nothing about the other.
    r->setTitle(u"Anders"_s);
    FileTrace trace;
    ASSERT_TRUE(store->mainContext()->save().ok());
    EXPECT_TRUE(trace.flushed(path + u"-wal"_s)) << "changing\n" << trace.text().toStdString();
}

// Texts are read as the bytes a UTF-8 file holds; a file of another program may hold UTF-16.
class StoreEncoding : public testing::TestWithParam<const char *> {};
INSTANTIATE_TEST_SUITE_P(Files, StoreEncoding, testing::Values("UTF-8", "UTF-16le"));

TEST_P(StoreEncoding, KeepsEveryFieldAcrossRuns)
{
    QTemporaryDir tmp = tmpFolder();
    const QString path = tmp.path() + u"/x.store"_s;
    {
        // The file is made before the store sees it, because SQLite fixes the text encoding when a
        // database is created and ignores a later change.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"made"_s);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(u"PRAGMA encoding = '"_s + QLatin1String(GetParam()) + u"'"_s));
        ASSERT_TRUE(query.exec(u"CREATE TABLE \"made\" (\"x\")"_s));
        db.close();
    }
    QSqlDatabase::removeDatabase(u"made"_s);
    const DownloadRecord::Values full = everyFieldSet();
    // The topic is empty but not null, which is checked again after reading.
    const DownloadRecord plain(u"f2"_s, u"Zweiter"_s, u"ZDF"_s, u""_s, u"https://b"_s, u"low"_s, u"/tmp/b.mp4"_s);
    DownloadRecord::Values second = plain.values();
    // Set 60 seconds after the full record, so that records[0] is surely the full one and
    // records[1] this one when fetched by age.
    second.createdAt = full.createdAt.addSecs(60);
    {
        auto container = openStore(path);
        ASSERT_TRUE(container);
        ModelContext *context = container->mainContext();
        DownloadRecord *a = context->insert(std::make_unique<DownloadRecord>(full));
        context->insert(std::make_unique<DownloadRecord>(second));
        // An id of 0 means not stored yet; the save fills in the real one on the same object.
        EXPECT_EQ(a->persistentId(), 0);
        EXPECT_TRUE(context->hasChanges());
        ASSERT_TRUE(context->save().ok());
        EXPECT_NE(a->persistentId(), 0);
        EXPECT_FALSE(context->hasChanges());
    }
    auto container = openStore(path);
    ASSERT_TRUE(container);
    const auto records = fetchAll(container->mainContext());
    ASSERT_EQ(records.size(), 2);
    // Compares every value at once, so a field that is lost, cut or swapped with another shows up
    // here.
    EXPECT_EQ(records[0]->values(), full);
    EXPECT_EQ(records[1]->values(), second);
    EXPECT_FALSE(records[1]->finishedAt());
    EXPECT_FALSE(records[1]->broadcastAt());
    EXPECT_FALSE(records[1]->filedAt());
    EXPECT_FALSE(records[1]->topic().isNull()); // empty, as stored
    EXPECT_EQ(records[1]->state(), DownloadState::waiting);
    EXPECT_EQ(records[0]->state(), DownloadState::done);
    EXPECT_EQ(records[1]->modelContext(), container->mainContext());

    // Empty texts are stored as texts, never as NULL.
    sideChannel(path, u"UPDATE \"DownloadRecord\" SET \"bytes\" = 7 WHERE \"topic\" = '' AND \"message\" = ''"_s);
    // In SQL a NULL is never equal to '', so the update reaches the row only if both columns hold
    // real empty texts. Bytes of 7 prove it did.
    auto again = openStore(path);
    EXPECT_EQ(fetchAll(again->mainContext()).value(1)->bytes(), 7);
}

TEST_F(ModelContextTest, FetchesOldestFirstWithOneObjectPerRecord)
{
    // Same moment for b and c: they keep the order they came in.
    const std::pair<const char *, qint64> rows[] = {{"d", 4000}, {"b", 2000}, {"c", 2000}, {"a", 1000}};
    // Inserted as d, b, c, a with the times 4000, 2000, 2000 and 1000. Sorting by time gives a, b,
    // c, d, with the tie between b and c settled by insertion.
    for (const auto &[id, ms] : rows)
        insertNew(context, QString::fromLatin1(id))->setCreatedAt(at(ms));
    EXPECT_EQ(filmIDs(fetchAll(context)), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
    ASSERT_TRUE(context->save().ok());

    // A later change of createdAt moves the record.
    fetchAll(context).first()->setCreatedAt(at(5000));
    EXPECT_EQ(filmIDs(fetchAll(context)), (QStringList{u"b"_s, u"c"_s, u"d"_s, u"a"_s}));
    ASSERT_TRUE(context->save().ok());

    // In the next run, a new record of the same moment as a stored one comes after it.
    auto next = reader();
    ModelContext *later = next->mainContext();
    // The stored times are now b 2000, c 2000, d 4000 and a 5000. The new e, also at 2000, goes
    // behind b and c but before d.
    insertNew(later, u"e"_s)->setCreatedAt(at(2000));
    const auto first = fetchAll(later);
    EXPECT_EQ(filmIDs(first), (QStringList{u"b"_s, u"c"_s, u"e"_s, u"d"_s, u"a"_s}));
    // The lists hold pointers, so equality means the same addresses: fetching again makes no
    // second object for a record.
    EXPECT_EQ(fetchAll(later), first); // the same objects
    // Four stored records and the unsaved e: the count includes what is only pending.
    EXPECT_EQ(later->fetchCount(), 5);
}

TEST_F(ModelContextTest, WritesChangesOnlyWhenSaved)
{
    DownloadRecord *kept = insertNew(context, u"kept"_s);
    DownloadRecord *gone = insertNew(context, u"gone"_s);
    ASSERT_TRUE(context->save().ok());

    kept->setState(DownloadState::done);
    kept->setBytes(1234);
    context->remove(gone);
    // Inserted and removed between two saves, so this record must never reach the file.
    context->remove(insertNew(context, u"never"_s));
    EXPECT_EQ(filmIDs(fetchAll(context)), QStringList{u"kept"_s});
    EXPECT_EQ(context->fetchCount(), 1);
    EXPECT_TRUE(context->hasChanges());
    {
        // A second container reads the file while the changes are pending. It still finds both
        // records and the old state, though the first context already shows its own view.
        auto next = reader();
        const auto stored = fetchAll(next->mainContext());
        EXPECT_EQ(filmIDs(stored), (QStringList{u"kept"_s, u"gone"_s}));
        EXPECT_EQ(stored.value(0)->stateRaw(), u"waiting"_s);
    }

    // A QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching the freed record.
    QPointer<DownloadRecord> removed = gone;
    ASSERT_TRUE(context->save().ok());
    EXPECT_FALSE(context->hasChanges());
    // Deferred deletes are delivered by hand, as no event loop runs here that would do it. From
    // this line on gone must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(removed.isNull());

    auto next = reader();
    const auto stored = fetchAll(next->mainContext());
    ASSERT_EQ(filmIDs(stored), QStringList{u"kept"_s});
    EXPECT_EQ(stored[0]->state(), DownloadState::done);
    EXPECT_EQ(stored[0]->bytes(), 1234);
}

TEST_F(ModelContextTest, FailedSaveKeepsEveryChangeForTheNextSave)
{
    DownloadRecord *changed = insertNew(context, u"changed"_s);
    DownloadRecord *gone = insertNew(context, u"gone"_s);
    ASSERT_TRUE(context->save().ok());
    // One pending change of each kind, an update, a removal and an insert, so that the failing
    // save has all three to keep.
    changed->setMessage(u"neu"_s);
    context->remove(gone);
    DownloadRecord *added = insertNew(context, u"added"_s);

    // With the table renamed, the store's statements no longer find it and the save fails while
    // the connection stays open.
    sideChannel(path, u"ALTER TABLE \"DownloadRecord\" RENAME TO \"Away\""_s);
    const auto failed = context->save();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().domain, Error::Domain::Store);
    EXPECT_TRUE(context->hasChanges());
    // A failed insert must leave the id at 0, or the next save would take the record for a stored
    // one.
    EXPECT_EQ(added->persistentId(), 0);
    EXPECT_EQ(filmIDs(fetchAll(context)), (QStringList{u"changed"_s, u"added"_s}));

    sideChannel(path, u"ALTER TABLE \"Away\" RENAME TO \"DownloadRecord\""_s);
    // The same call is simply repeated: nothing has to be changed or inserted again for all three
    // changes to arrive.
    ASSERT_TRUE(context->save().ok());
    auto next = reader();
    const auto stored = fetchAll(next->mainContext());
    ASSERT_EQ(filmIDs(stored), (QStringList{u"changed"_s, u"added"_s}));
    EXPECT_EQ(stored[0]->message(), u"neu"_s);
}

TEST_F(ModelContextTest, ASaveWhoseFailureIsLeftForLaterIsLogged)
{
    // Static because a Qt message handler is a plain function pointer, so its lambda can't
    // capture. It is cleared first, since a static list would keep its lines if the test were
    // repeated in one process.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &where, const QString &text) {
        logged.append(QString::fromLatin1(where.category) + u": "_s + text);
    });
    insertNew(context, u"a"_s);
    sideChannel(path, u"ALTER TABLE \"DownloadRecord\" RENAME TO \"Away\""_s);
    context->saveOrLog("after a test event");
    // The old handler is put back before the first ASSERT, so a failure that ends the test early
    // can't leave this one installed.
    qInstallMessageHandler(old);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().startsWith(u"pelvanor.store: save after a test event failed"_s)) << qPrintable(logged.first());
    EXPECT_TRUE(context->hasChanges());
    sideChannel(path, u"ALTER TABLE \"Away\" RENAME TO \"DownloadRecord\""_s);
}

TEST_F(ModelContextTest, SignalsChangesOncePerEventLoopTurn)
{
    QSignalSpy spy(context, &ModelContext::changed);

    DownloadRecord *r = insertNew(context, u"a"_s);
    r->setMessage(u"x"_s);
    r->setBytes(5);
    // Signals are held back until the event loop turns: the insert and both setters together give
    // one changed(), not three.
    EXPECT_EQ(spy.count(), 0);
    processEvents();
    EXPECT_EQ(spy.count(), 1);

    ASSERT_TRUE(context->save().ok());
    processEvents();
    EXPECT_EQ(spy.count(), 1); // saving changes no record

    r->setMessage(u"x"_s); // the same value still counts
    processEvents();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(context->hasChanges());

    context->remove(r);
    processEvents();
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(ModelContextTest, TellsOfEachAssignmentAtOnceAndOfEveryRecordThatLeaves)
{
    QSignalSpy assigned(context, &ModelContext::assigned);
    QSignalSpy released(context, &ModelContext::released);
    DownloadRecord *r = insertNew(context, u"a"_s);
    DownloadRecord *destroyed = insertNew(context, u"b"_s);
    ASSERT_TRUE(context->save().ok());

    // The context knows of the change before the record's own signal, on which others save.
    bool pendingThen = false;
    // Runs inside setMessage(), so pendingThen records what the context knew at the moment the
    // record's own signal went out.
    QObject::connect(r, &DownloadRecord::messageChanged, context, [&] { pendingThen = context->hasChanges(); });
    r->setMessage(u"x"_s);
    EXPECT_TRUE(pendingThen);
    ASSERT_EQ(assigned.count(), 1);
    EXPECT_EQ(assigned.first().first().value<DownloadRecord *>(), r);
    // This record was never inserted, so its setter must not make the context emit assigned().
    DownloadRecord outside(u"c"_s, u"T"_s, u"ARD"_s, u""_s, u"https://c"_s, u"hd"_s, u"/tmp/c.mp4"_s);
    outside.setMessage(u"y"_s);
    EXPECT_EQ(assigned.count(), 1);

    // Created-at changes reorder the records.
    destroyed->setCreatedAt(r->createdAt().addSecs(-60));
    EXPECT_EQ(fetchAll(context), (QList<DownloadRecord *>{destroyed, r}));

    // Deleting a record directly also takes it out of the context, at once and without a save.
    delete destroyed;
    ASSERT_EQ(released.count(), 1);
    // Only the address is compared. The object is already destroyed, so a receiver of released()
    // must not read from the pointer.
    EXPECT_EQ(released.first().first().value<const DownloadRecord *>(), static_cast<const DownloadRecord *>(destroyed));
    EXPECT_EQ(fetchAll(context), QList<DownloadRecord *>{r});

    context->remove(r);
    EXPECT_EQ(released.count(), 1); // until the removal is saved
    ASSERT_TRUE(context->save().ok());
    ASSERT_EQ(released.count(), 2);
    // r can still be used here because its deletion waits for the event loop, so no events may be
    // processed between the save and this line.
    r->setMessage(u"z"_s); // let go: no longer the context's
    // The two are the message "x" and the new creation time of the other record; "z" adds none.
    EXPECT_EQ(assigned.count(), 2);
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(ModelContextTest, UnsavedChangesAreSavedWhenTheProgramQuits)
{
    insertNew(context, u"late"_s);
    // Emits the application's signal by its name without quitting. The direct call runs directly
    // connected slots before it returns, so the result can be checked on the next line.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_FALSE(context->hasChanges());
    // The temporary container lives until the end of this full expression, long enough for
    // filmIDs() to read the records it owns.
    EXPECT_EQ(filmIDs(fetchAll(reader()->mainContext())), QStringList{u"late"_s});
}
