/*
 * Admits a store path only when it resolves to a place inside /tmp, and sets up a test run around
 * it. A run gets its TestStore from check or fromEnvironment, and prepare has to succeed before
 * the store is opened. use only fills in the context and touches no file, while prepare does the
 * work on disk.
 */
#include "Pelvanor/store/TestStore.h"
#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/Store.h"
#include "Pelvanor/store/TestFolders.h"

#include <algorithm>
#include <filesystem>

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

QString absolute(const QString &path)
{
    // Not cleaned: ".." after a link must mean what the file system makes of it.
    return QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
}

std::filesystem::path native(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

std::optional<std::filesystem::path> resolved(const QString &path)
{
    const auto found = Store::resolved(path);
    return found ? std::optional(native(*found)) : std::nullopt;
}

bool isInside(const std::filesystem::path &path, const std::filesystem::path &folder)
{
    // Compares whole path components, not characters. For "/tmp/a.store" the folder "/tmp" is used
    // up and "a.store" is left, so it is inside; "/tmpx/a" differs at its second component. "/tmp"
    // itself leaves nothing, and a trailing slash leaves an empty component, so neither counts.
    const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end() && rest != path.end() && !rest->empty();
}

} // namespace

Result<TestStore> TestStore::check(const QString &path)
{
    const QString full = absolute(path);
    const auto file = resolved(full);
    // /tmp may be a link itself, so it is resolved like the file; otherwise the two paths could
    // not be compared.
    const auto tmp = resolved(QStringLiteral("/tmp"));
    std::error_code error;
    // A missing file passes: exists() clears the error for it. One that exists must be a regular
    // file, and a lookup that fails leaves the error set and refuses the path.
    const bool trusted = !path.isEmpty() && file && tmp && isInside(*file, *tmp)
        && (!std::filesystem::exists(*file, error) || std::filesystem::is_regular_file(*file, error)) && !error;
    if (!trusted)
        return Error{Error::Domain::Store, 0,
                     u"Test mode refused: APP_STORE \"%1\" is not a file in /tmp; set APP_STORE to a file in /tmp"_s.arg(path)};
    return TestStore(full);
}

Result<std::optional<TestStore>> TestStore::fromEnvironment(const QProcessEnvironment &environment)
{
    const QString path = environment.value(u"APP_STORE"_s);
    // Unset and empty look alike here and mean a run without a test store, whereas check() refuses
    // an empty path.
    if (path.isEmpty())
        return std::optional<TestStore>();
    auto checked = check(path);
    if (!checked)
        return checked.error();
    return std::optional<TestStore>(std::move(checked).value());
}

QString TestStore::memoryFile() const
{
    return m_path + u".geladen.json"_s;
}

QString TestStore::selfTestSettings() const
{
    return m_path + u".einstellungen.json"_s;
}

void TestStore::use(AppContext &context, const TestStoreUse &use) const
{
    context.storeFile = m_path;
    // Test runs work in fixed folders under /tmp, never in the user's.
    context.fixedFolders = FixedFolders{TestFolders::downloads, TestFolders::library};
    context.freshMemory = true;
    context.storesBrowsing = false;
    context.downloadsTakeFocus = false;
    context.desktop.setBadge = {};
    context.looksUpFacts = false;
    context.startsWork = use.works;
    context.keyring = use.readsKeyring ? KeyringUse::readOnly : KeyringUse::none;
    // Without settings of its own the run keeps the settings path the context already had.
    if (use.ownSettings)
        context.settingsPath = selfTestSettings();
}

Result<LockFile> TestStore::prepare(const TestStoreUse &use, std::chrono::milliseconds wait,
                                   const std::function<void(const QString &)> &waiting) const
{
    const auto refused = [](const QString &why) { return Error{Error::Domain::Store, 0, why}; };
    // The empty span means no wait, in place of the default of 60 seconds. This first try shows
    // whether somebody holds the lock, so that the notice can name the holder before the real wait
    // begins.
    LockFile lock = TestFolders::lock({});
    if (lock.outcome() == LockFile::Outcome::held && wait > std::chrono::milliseconds::zero()) {
        if (waiting)
            waiting(TestFolders::waitNotice(lock, wait));
        lock = TestFolders::lock(wait);
    }
    if (!lock.taken())
        return refused(TestFolders::refusal(lock, wait));
    // Deleted only once the lock is taken, as a run that still holds it may be using the same
    // file.
    if (use.ownSettings) {
        std::error_code ignored; // none there is what we want
        std::filesystem::remove(native(selfTestSettings()), ignored);
    }
    // A test run works in fixed folders under /tmp: never through a link or a folder of someone else.
    if (const auto unfit = TestFolders::prepare())
        return refused(*unfit);
    return lock;
}

} // namespace pelvanor
