// The probes that go through the web services with the real model and engine: the two look-ups,
// a download from the Internet Archive and one of an HLS stream, tagging a film file from its
// broadcast, and the paging probe. The film list's own load task loads the pages they choose; they
// only change what is shown and look at the model between sleeps.
#include "Pelvanor/selftest/Probes.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/memory/Secrets.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/ModelContext.h"
#include "Pelvanor/store/StoreContainer.h"

#include "PelvanorKit/Library.h"
#include "PelvanorKit/TMDB.h"
#include "PelvanorKit/Wikidata.h"

#include <algorithm>

#include <QDateTime>
#include <QPointer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pelvanor::SelfTest {

namespace {

// The look-ups say only "nothing": asking the service once more tells an answer that found nothing
// from a service that could not be reached. The reason, in German, when it could not.
QCoro::Task<std::optional<QString>> unreachable(Http::Request request)
{
    // The request is moved into the task, so the caller's copy is used up by one attempt. Any
    // answer that arrives counts as reached, whatever its content; only an error from the sending
    // itself gives a text.
    QCoro::Task<Result<Http::Response>> sending = Http::send(std::move(request));
    const Result<Http::Response> answer = co_await std::move(sending);
    if (answer)
        co_return std::nullopt;
    co_return answer.error().message;
}

// The seconds of a name's "@" part: a whole decimal number, else none.
std::optional<qint64> secondsOf(const QStringList &pieces)
{
    // For "Film@5400" the pieces are "Film" and "5400", which gives 5400. Without an "@" part
    // value(1) is an empty string, whose conversion fails, so the result is none and not zero;
    // "90.5" fails in the same way.
    bool number = false;
    const qint64 seconds = pieces.value(1).toLongLong(&number);
    return number ? std::optional(seconds) : std::nullopt;
}

// The record must not be null: the callers test their pointer first, and do so again after each
// sleep.
bool isRunning(const DownloadRecord *record)
{
    const DownloadState state = record->state();
    return state == DownloadState::waiting || state == DownloadState::loading;
}

// The probe's download keeps no slot busy after the probe: a transfer still running at its end
// would resume with the next start of the test store.
void stopLeftover(DownloadManager &engine, DownloadRecord *record)
{
    // A record that is done or has failed is left as it is, so the file of a finished download
    // stays.
    if (record && isRunning(record))
        engine.cancel(record);
}

// Both texts match the spelling of C++ literals, whatever the locale.
QString flag(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// Queues the chosen film in the small quality and says so; without a film, or when the engine
// refuses it, says `nothing` and ends the run.
DownloadRecord *startLoading(DownloadManager &engine, const Film *chosen, const QString &nothing)
{
    // A null film never reaches the engine, so callers may pass the result of an empty choice
    // straight in. After a null return the run has already ended, and the caller only has to
    // leave.
    DownloadRecord *record = chosen ? engine.enqueue(*chosen, Quality::low, QString()) : nullptr;
    if (!record) {
        say(nothing);
        finish(1);
        return nullptr;
    }
    say(u"PROBE loading %1, %2 s"_s.arg(chosen->title).arg(chosen->duration));
    return record;
}

// A record removed while the probe waited (from the window) ends the run.
bool endedWithoutRecord(const QPointer<DownloadRecord> &record)
{
    // The pointer turns null when the record is deleted, so this test has to come after the last
    // wait and before the record is read again.
    if (record)
        return false;
    say(u"PROBE removed"_s);
    finish(1);
    return true;
}

// After a download probe's state line: time for the work after the download, then what it wrote,
// and the end, done or not.
QCoro::Task<void> endWithTags(DownloadManager &engine, const QPointer<DownloadRecord> &record,
                              std::chrono::milliseconds wait)
{
    // The record is taken as a reference to the caller's guarded pointer, not as a plain one: if
    // it is deleted during this sleep, the next test sees null. The caller awaits this coroutine,
    // so the pointer it refers to stays alive.
    co_await sleep(wait);
    if (!record) {
        finish(1);
        co_return;
    }
    say(u"PROBE tagged %1 cover %2"_s.arg(flag(record->tagged()), flag(record->hasCover())));
    // The state is read after the wait and before the cancel below, which may change it. A
    // download that ran past its caller's deadline but finished during the wait therefore still
    // ends with 0.
    const bool done = record->state() == DownloadState::done;
    stopLeftover(engine, record);
    finish(done ? 0 : 1);
}

QCoro::Task<void> loadMore(AppModel &model)
{
    QCoro::Task<void> loading = model.loadMore();
    co_await std::move(loading);
}

// The film that is quickest to load among `films`, the first among equals.
const Film *shortest(const QList<Film> &films)
{
    // The result points into the list passed in, so the caller must keep that list alive and
    // unchanged while it uses the film. For durations 900, 700 and 700 it is the second film; for
    // an empty list it is null.
    const auto found = std::min_element(films.begin(), films.end(),
                                        [](const Film &a, const Film &b) { return a.duration < b.duration; });
    return found == films.end() ? nullptr : &*found;
}

} // namespace

namespace Probes {

// Looks up each argument on its own and prints one line for it. The status tells whether the
// service answered, not whether it knew the film: "nicht gefunden" still ends with 0, a refusal or
// an unreachable service with 1. Without arguments the loop does nothing and the status is 0.
QCoro::Task<void> film(AppModel &model, const QStringList &arguments)
{
    const AppContext &context = model.context();
    const std::optional<QString> token = Secrets::tmdbToken(context);
    if (!token) {
        say(u"PROBE kein TMDb-Token im Schlüsselbund"_s);
        finish(1);
        co_return;
    }
    bool allAnswered = true;
    for (const QString &argument : arguments) {
        // Here the "@" part is cut off before the name is read. value() gives an empty string for
        // a missing piece, so an argument such as "@" does not run past the list.
        const QStringList pieces = argument.split(u'@', Qt::SkipEmptyParts);
        const Library::Name name = Library::name(pieces.value(0));
        // The look-up takes a plain number here, so an argument without seconds is passed on as 0.
        const qint64 seconds = secondsOf(pieces).value_or(0);
        std::optional<TMDB::Info> info;
        std::optional<Error> refused;
        // A name without a title asks nothing.
        if (!name.title.isEmpty()) {
            const Endpoints endpoints = context.endpoints;
            const QString none;
            QCoro::Task<Result<std::optional<TMDB::Info>>> asking =
                TMDB::lookUp(endpoints, name.title, name.year, seconds, none, *token);
            const Result<std::optional<TMDB::Info>> asked = co_await std::move(asking);
            if (asked)
                info = *asked;
            else
                refused = asked.error();
        }
        QString found;
        // The order matters: a refusal comes with its own message and needs no second request.
        // Only an empty answer to a real title goes on to the last branch, which asks once more.
        if (refused) {
            allAnswered = false;
            found = u"abgelehnt: "_s + refused->message;
        } else if (info) {
            found = info->title + u" | "_s + info->original + u" | "_s
                + (info->year ? QString::number(*info->year) : u"-"_s) + u" | "_s + QString::number(info->minutes)
                + u" min | "_s + info->imdb + u" | "_s + info->poster;
        } else if (name.title.isEmpty()) {
            found = u"nicht gefunden"_s;
        } else {
            const Http::Request again = TMDB::request(TMDB::searchURL(context.endpoints, name.title, name.year), *token);
            const std::optional<QString> why = co_await unreachable(again);
            // Once false, this stays false: one unreachable argument decides the status, however
            // many later ones succeed.
            allAnswered = allAnswered && !why;
            found = why ? u"nicht erreichbar: "_s + *why : u"nicht gefunden"_s;
        }
        say(u"PROBE "_s + argument + u" -> "_s + found);
    }
    finish(allAnswered ? 0 : 1);
}

// Works like film() but needs no token, and its look-up has no separate refusal: a missing result
// is either nothing found or a failed request, which the second request tells apart.
QCoro::Task<void> year(AppModel &model, const QStringList &arguments)
{
    const Endpoints endpoints = model.context().endpoints;
    bool allReached = true;
    for (const QString &argument : arguments) {
        const Library::Name name = Library::name(argument);
        // The split is made on the title taken from the whole argument, so the seconds are seen
        // only if the "@" part is still in that title.
        const QStringList pieces = name.title.split(u'@', Qt::SkipEmptyParts);
        const QString title = pieces.value(0);
        // Unlike in film(), missing seconds stay missing and are not turned into 0.
        const std::optional<qint64> seconds = secondsOf(pieces);
        std::optional<Wikidata::Found> found;
        if (!title.isEmpty()) {
            QCoro::Task<std::optional<Wikidata::Found>> asking = Wikidata::lookUp(endpoints, title, name.year, seconds);
            found = co_await std::move(asking);
        }
        QString last;
        if (found) {
            // An entry can be found without a number. It still counts as found and only shows a
            // different last column.
            last = found->imdb.isEmpty() ? u"keine Nummer"_s : found->imdb;
        } else if (title.isEmpty()) {
            last = u"nicht gefunden"_s;
        } else {
            const Http::Request again = Wikidata::request(Wikidata::searchURL(endpoints, title));
            const std::optional<QString> why = co_await unreachable(again);
            allReached = allReached && !why;
            last = why ? u"nicht erreichbar: "_s + *why : u"nicht gefunden"_s;
        }
        // The entry and its year are optional separately, so both are tested before the year is
        // read.
        const QString shownYear = found && found->year ? QString::number(*found->year) : u"kein Jahr"_s;
        say(u"PROBE "_s + argument + u" -> "_s + title + u" | "_s + shownYear + u" | "_s + last);
    }
    finish(allReached ? 0 : 1);
}

// Shows the archive's films for a search text, picks one and follows its download to the end. The
// flag asks for no arguments, so a missing search text is read with value() and becomes an empty
// one.
QCoro::Task<void> archive(AppModel &model, const QStringList &arguments)
{
    DownloadManager &engine = *model.downloads();
    model.browsing().setArchive(Archive::internetArchive);
    model.browsing().setSearchText(arguments.value(0));
    // The loop below waits only while no film is shown, and films from the earlier selection would
    // satisfy it at once. This pause gives the list time to follow the new choice first.
    co_await sleep(1s);
    for (int pass = 0; pass < 20; ++pass) {
        // At most 20 sleeps of 500 ms, so 10 seconds; once a film or an error is there, the
        // remaining passes do nothing.
        if (model.paging().films().isEmpty() && !model.paging().errorText())
            co_await sleep(500ms);
    }

    const QList<Film> films = model.paging().films();
    const QString page = model.browsing().sidebar() ? rawValue(*model.browsing().sidebar()) : u"-"_s;
    say(u"PROBE page %1, %2 of %3 films, error %4"_s.arg(page)
            .arg(films.size())
            .arg(model.paging().total())
            .arg(model.paging().errorText().value_or(u"none"_s)));
    for (const Film &f : films.mid(0, 4))
        say(u"PROBE   %1 · %2 min"_s.arg(f.title).arg(f.minutes()));

    const QList<Film> long_ = longFilms(films);
    // Films over ten minutes are preferred, the shortest of them first: 300, 4000 and 900 seconds
    // give the 900. With only 300 and 200 the first film is taken, the 300, not the shortest. The
    // pointer leads into `films` or `long_`, which both live until the coroutine ends.
    const Film *chosen = long_.isEmpty() ? (films.isEmpty() ? nullptr : &films.first()) : shortest(long_);
    const QPointer<DownloadRecord> record = startLoading(engine, chosen, u"PROBE nothing to load"_s);
    if (!record)
        co_return;

    // Seven minutes, counted in UTC so that a change to or from summer time does not move the
    // deadline.
    const QDateTime deadline = QDateTime::currentDateTimeUtc().addSecs(420);
    // The record is tested first on each round, since it can disappear during the sleep. The loop
    // also ends when the state leaves waiting and loading, or at the deadline with the transfer
    // still running.
    while (record && isRunning(record) && QDateTime::currentDateTimeUtc() < deadline)
        co_await sleep(300ms);
    if (endedWithoutRecord(record))
        co_return;
    say(u"PROBE %1 %2 bytes, %3 %4 -> %5"_s.arg(rawValue(record->state()))
            .arg(record->bytes())
            .arg(record->message(), record->link(), record->filePath()));
    co_await endWithTags(engine, record, 6s);
}

// Both arguments are read with at(), which relies on dispatch() choosing this probe only when two
// follow the flag.
QCoro::Task<void> stream(AppModel &model, const QStringList &arguments)
{
    DownloadManager &engine = *model.downloads();
    model.browsing().setSidebar(SidebarItem::alle);
    // A group name that is not known falls back to the alpine group instead of ending the run.
    model.browsing().setSenders(fromRaw<SenderGroup>(arguments.at(0)).value_or(SenderGroup::alpine));
    const QString channel = arguments.at(1);
    co_await sleep(1s);
    for (int pass = 0; pass < 12; ++pass) {
        // Loads up to twelve further pages, stopping the requests at 600 films or at the end of
        // the list. More films make it likelier that the channel has a stream among them.
        if (model.paging().films().size() < 600 && !model.paging().reachedEnd())
            co_await loadMore(model);
    }

    const QList<Film> streams = streamFilms(model.paging().films(), channel, model.context().streams());
    say(u"PROBE %1 films, %2 streams of %3"_s.arg(model.paging().films().size()).arg(streams.size()).arg(channel));
    // Null when the channel has no stream; startLoading() then prints the line and ends the run.
    const Film *chosen = shortest(streams);
    const QPointer<DownloadRecord> record = startLoading(engine, chosen, u"PROBE no stream found"_s);
    if (!record)
        co_return;

    const QDateTime deadline = QDateTime::currentDateTimeUtc().addSecs(240);
    qint64 guessed = 0;
    while (record && isRunning(record) && QDateTime::currentDateTimeUtc() < deadline) {
        // The expected size may be absent, and it may change while the transfer runs. The largest
        // value seen is kept for comparison with the final byte count; 0 in the output means that
        // none was seen.
        if (const auto progress = engine.job(record->uuid(), Job::Kind::transfer).bytes)
            guessed = std::max(guessed, progress->expected);
        co_await sleep(300ms);
    }
    if (endedWithoutRecord(record))
        co_return;
    say(u"PROBE %1 %2 bytes, guessed %3, %4 %5"_s.arg(rawValue(record->state()))
            .arg(record->bytes())
            .arg(guessed)
            .arg(record->message(), record->filePath()));
    co_await endWithTags(engine, record, 4s);
}

// Makes a finished record for an existing file and runs only the tagging step on it, so nothing is
// downloaded.
QCoro::Task<void> retag(AppModel &model, const QStringList &arguments)
{
    DownloadManager &engine = *model.downloads();
    // The arguments do not go in by their order on the command line: the second and third come
    // early, the first goes last.
    auto made = std::make_unique<DownloadRecord>(QString(), arguments.at(1), arguments.at(2), QString(), QString(),
                                                 u"hd"_s, arguments.at(0));
    // The state is set before the record is inserted, so the context receives one that already
    // counts as downloaded.
    made->setState(DownloadState::done);
    const QPointer<DownloadRecord> record = model.container()->mainContext()->insert(std::move(made));
    // Copied before the wait, because the failure line below needs it even when the record is gone
    // by then.
    const QUuid uuid = record->uuid();
    const auto started = std::chrono::steady_clock::now();
    co_await engine.afterDownload().addTags(record);
    // Tagging may have been refused or the record removed meanwhile; both end in the other branch,
    // which does not touch the record.
    if (record && record->tagged()) {
        say(u"PROBE tagged in "_s + Probes::durationText(std::chrono::steady_clock::now() - started) + u" from "_s
            + record->website() + u", cover "_s + flag(record->hasCover()));
        finish(0);
    } else {
        say(u"PROBE not tagged: "_s + engine.job(uuid, Job::Kind::tags).note.value_or(QString()));
        finish(1);
    }
}

} // namespace Probes

// Measures paging and then quick typing. An error ends the paging loop early but not the run, and
// the status is 0 in each case: the printed times and counts are the result.
QCoro::Task<void> runProbe(AppModel &model)
{
    model.browsing().setSidebar(SidebarItem::alle);
    co_await sleep(2s);
    while (model.paging().films().size() < 3000 && !model.paging().reachedEnd() && !model.paging().errorText()) {
        // The clock starts anew for each page, and the 300 ms pause lies outside the measured
        // span.
        const auto started = std::chrono::steady_clock::now();
        co_await loadMore(model);
        say(u"PROBE %1 films, page took %2"_s.arg(model.paging().films().size())
                .arg(Probes::durationText(std::chrono::steady_clock::now() - started)));
        co_await sleep(300ms);
    }
    static const QStringList typed = {u"t"_s, u"ta"_s, u"tat"_s, u"tato"_s, u"tator"_s, u"tatort"_s};
    for (const QString &text : typed) {
        // Each text replaces the last after 120 ms, whether or not its films have arrived, as when
        // somebody types the word.
        model.browsing().setSearchText(text);
        co_await sleep(120ms);
    }
    // Gives the last text time to settle, so that the count printed next belongs to the full word.
    co_await sleep(3s);
    say(u"PROBE done, %1 films for %2"_s.arg(model.paging().films().size()).arg(model.browsing().searchText()));
    finish(0);
}

} // namespace pelvanor::SelfTest
