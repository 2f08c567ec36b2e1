/*
 * Assembles the values a run starts with. fromProcess() fills in the real places and services,
 * then applies the environment, and lets a test store adjust the result last. servicesAt() parses
 * service overrides into its own copy of the endpoints, so the caller gets a complete set or an
 * error. A bad APP_SERVICES does not stop the start: it becomes a notice and the default endpoints
 * stay.
 */
#include "Pelvanor/store/AppContext.h"
#include "Pelvanor/store/Store.h"

#include "Platform/StreamTool.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

Error refusal(const QString &text)
{
    return Error{Error::Domain::Store, 0, text};
}

} // namespace

Clock Clock::system()
{
    return Clock{[] { return QDateTime::currentDateTimeUtc(); }, [] { return std::chrono::steady_clock::now(); }};
}

QString AppContext::memoryFile() const
{
    return storeFile + u".geladen.json"_s;
}

AppContext AppContext::fromProcess(const std::optional<TestStore> &testStore, const TestStoreUse &use,
                                   const QProcessEnvironment &environment)
{
    AppContext context;
    // The user's store path is asked for only without a test store.
    context.storeFile = testStore ? QString() : Store::defaultPath();
    context.settingsPath = Settings::defaultPath();
    if (environment.contains(u"APP_ACCENT"_s))
        context.accent = environment.value(u"APP_ACCENT"_s);
    context.endpoints = Endpoints::defaults();
    // Only a test store may talk to services other than the real ones.
    if (environment.contains(u"APP_SERVICES"_s)) {
        if (!testStore) {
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
    // Has to stay last: use() can then replace any value set above, and nothing here overwrites
    // its choices.
    if (testStore)
        testStore->use(context, use);
    return context;
}

Result<Endpoints> AppContext::servicesAt(const QString &text, Endpoints endpoints)
{
    // Pairs each accepted name with the member it sets, so the loop below needs no branch per
    // service. A new service needs a row here and its name in the refusal text.
    const std::pair<QStringView, QUrl Endpoints::*> names[] = {
        {u"mediathek", &Endpoints::mediathek}, {u"archive", &Endpoints::archive},
        {u"tmdb", &Endpoints::tmdbApi},        {u"images", &Endpoints::tmdbImages},
        {u"wikidata", &Endpoints::wikidata},
    };
    // Skipping empty parts allows a trailing or doubled semicolon. A part of blanks alone is not
    // empty and is refused below.
    for (const QString &part : text.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype equals = part.indexOf(u'=');
        // Without an equals sign the index is -1 and left(-1) returns the whole part, so a bare
        // "tmdb" would match a name; the equals < 0 test below catches it.
        const QString name = part.left(equals).trimmed();
        const auto known = std::find_if(std::begin(names), std::end(names),
                                        [&](const auto &entry) { return entry.first == name; });
        if (equals < 0 || known == std::end(names))
            return refusal(u"\"%1\" names no service (mediathek, archive, tmdb, images, wikidata)"_s.arg(part));
        // Only the first equals sign separates, so later ones stay in the URL: in "tmdb=URL?a=b"
        // the index is 4 and the URL starts at 5. Strict mode rejects malformed input instead of
        // repairing it.
        const QUrl url(part.mid(equals + 1).trimmed(), QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s) || url.host().isEmpty())
            return refusal(u"\"%1\" is no http or https address"_s.arg(part));
        // A service named twice keeps its last URL.
        endpoints.*(known->second) = url;
    }
    return endpoints;
}

} // namespace pelvanor
