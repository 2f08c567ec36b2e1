#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/SelfTestFlags.h"
#include "Pelvanor/store/Store.h"

#include "Platform/StreamTool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// The path as the file system will see it: every link and ".." of its existing part resolved, and a
// dangling link at its end followed too, since creating the file would follow it.
std::optional<std::filesystem::path> resolved(const QString &path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path result = fs::weakly_canonical(native(path), error);
    for (int links = 0; !error; ++links) {
        std::error_code missing; // a path that does not exist is no link
        if (!fs::is_symlink(fs::symlink_status(result, missing)))
            return result;
        if (links == 40)
            return std::nullopt;
        const fs::path target = fs::read_symlink(result, error);
        if (!error)
            result = fs::weakly_canonical(result.parent_path() / target, error);
    }
    return std::nullopt;
}

bool isInside(const std::filesystem::path &path, const std::filesystem::path &folder)
{
    const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end() && rest != path.end() && !rest->empty();
}

Error refusal(const QString &text)
{
    return Error{Error::Domain::Store, 0, text};
}

const QString selfTestRefusal = u"SELFTEST refused: set APP_STORE to a file in /tmp"_s;

} // namespace

Result<TestStore> TestStore::check(const QString &path)
{
    const QString full = absolute(path);
    const auto file = resolved(full);
    const auto tmp = resolved(QStringLiteral("/tmp"));
    std::error_code error;
    const bool trusted = !path.isEmpty() && file && tmp && isInside(*file, *tmp)
        && (!std::filesystem::exists(*file, error) || std::filesystem::is_regular_file(*file, error)) && !error;
    if (!trusted)
        return refusal(u"Test mode refused: APP_STORE \"%1\" is not a file in /tmp; set APP_STORE to a file in /tmp"_s
                           .arg(path));
    return TestStore(full);
}

QString TestStore::memoryFile() const
{
    return m_path + u".geladen.json"_s;
}

QString TestStore::selfTestSettings() const
{
    return m_path + u".einstellungen.json"_s;
}

Clock Clock::system()
{
    return Clock{[] { return QDateTime::currentDateTimeUtc(); }, [] { return std::chrono::steady_clock::now(); }};
}

QString AppContext::storePath() const
{
    return testStore ? testStore->path() : userStore;
}

QString AppContext::memoryFile() const
{
    return testStore ? testStore->memoryFile() : userStore + u".geladen.json"_s;
}

Result<AppContext> AppContext::fromProcess(const QStringList &arguments, const QProcessEnvironment &environment)
{
    AppContext context;
    context.arguments = arguments;
    context.selfTest = SelfTest::requested(arguments);
    context.live = SelfTest::live(arguments);
    context.probeFilm = arguments.contains(u"--probe-film"_s);

    // An empty APP_STORE counts as none.
    if (const QString store = environment.value(u"APP_STORE"_s); !store.isEmpty()) {
        auto checked = TestStore::check(store);
        if (!checked)
            return context.selfTest ? refusal(selfTestRefusal) : checked.error();
        context.testStore = std::move(checked).value();
    }
    if (context.selfTest && !context.testStore)
        return refusal(selfTestRefusal);
    if (!context.testStore)
        context.userStore = Store::defaultPath();
    if (environment.value(u"APP_SEED"_s) == u"1") {
        if (context.testStore)
            context.seed = true;
        else
            context.notices.append(u"APP_SEED ignored: APP_STORE must be a file in /tmp"_s);
    }

    if (environment.contains(u"APP_ACCENT"_s))
        context.accent = environment.value(u"APP_ACCENT"_s);
    if (environment.contains(u"APP_SNAPSHOT"_s))
        context.snapshot = environment.value(u"APP_SNAPSHOT"_s);
    if (environment.contains(u"APP_SNAPSHOT_PAGES"_s))
        context.snapshotPages = environment.value(u"APP_SNAPSHOT_PAGES"_s);
    bool number = false;
    if (const double pace = environment.value(u"APP_SNAPSHOT_PACE"_s).toDouble(&number); number && pace > 0 && std::isfinite(pace))
        context.snapshotPace = pace;
    context.grid = environment.value(u"APP_GRID"_s) == u"1";
    // The offline self-test checks the program as it ships, whatever the user chose.
    context.settingsPath = context.selfTest && !context.live ? context.testStore->selfTestSettings()
                                                             : Settings::defaultPath();
    context.endpoints = Endpoints::defaults();
    // Only a test store may talk to services other than the real ones.
    if (environment.contains(u"APP_SERVICES"_s)) {
        if (!context.testStore) {
            context.notices.append(u"APP_SERVICES ignored: APP_STORE must be a file in /tmp"_s);
        } else if (auto at = servicesAt(environment.value(u"APP_SERVICES"_s)); !at) {
            context.notices.append(u"APP_SERVICES ignored: "_s + at.error().message);
        } else {
            context.endpoints = *at;
        }
    }
    context.ffmpeg = StreamTool::path();
    context.desktop = Desktop::Port::system();
    context.clock = Clock::system();
    return context;
}

Result<Endpoints> AppContext::servicesAt(const QString &text, Endpoints endpoints)
{
    const std::pair<QStringView, QUrl Endpoints::*> names[] = {
        {u"mediathek", &Endpoints::mediathek}, {u"archive", &Endpoints::archive},
        {u"tmdb", &Endpoints::tmdbApi},        {u"images", &Endpoints::tmdbImages},
        {u"wikidata", &Endpoints::wikidata},
    };
    for (const QString &part : text.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype equals = part.indexOf(u'=');
        const QString name = part.left(equals).trimmed();
        const auto known = std::find_if(std::begin(names), std::end(names),
                                        [&](const auto &entry) { return entry.first == name; });
        if (equals < 0 || known == std::end(names))
            return refusal(u"\"%1\" names no service (mediathek, archive, tmdb, images, wikidata)"_s.arg(part));
        const QUrl url(part.mid(equals + 1).trimmed(), QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s) || url.host().isEmpty())
            return refusal(u"\"%1\" is no http or https address"_s.arg(part));
        endpoints.*(known->second) = url;
    }
    return endpoints;
}

AppContext AppContext::fromProcessOrExit(const QStringList &arguments)
{
    auto context = fromProcess(arguments);
    if (!context) {
        std::FILE *out = SelfTest::requested(arguments) ? stdout : stderr;
        std::fprintf(out, "%s\n", qUtf8Printable(context.error().message));
        std::fflush(out);
        std::exit(EXIT_FAILURE);
    }
    if (context->testStore && context->settingsPath == context->testStore->selfTestSettings()) {
        std::error_code ignored; // none there is what we want
        std::filesystem::remove(native(context->settingsPath), ignored);
    }
    for (const QString &notice : std::as_const(context->notices))
        std::fprintf(stderr, "%s\n", qUtf8Printable(notice));
    std::fflush(stderr);
    return std::move(context).value();
}

} // namespace pelvanor
