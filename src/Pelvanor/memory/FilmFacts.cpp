/*
 * Answers questions about films from memory and asks TMDb for what is not there yet. Facts from
 * find and set both pass through remember, pictures from poster and set through keep, and these
 * two signal only when the stored value really changes. The object may be destroyed while a
 * request is under way, so both coroutines check a QPointer before they touch a member again.
 */
#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/memory/Secrets.h"
#include "Pelvanor/store/Logging.h"

#include "PelvanorKit/Library.h"

#include <QPointer>

namespace pelvanor {

// The keyring is read here once for the flag; afterwards m_hasToken changes only through
// setHasToken.
FilmFacts::FilmFacts(const AppContext &context, QObject *parent)
    : QObject(parent), m_app(context), m_hasToken(Secrets::tmdbToken(context).has_value())
{
}

FilmFacts::~FilmFacts() = default;

void FilmFacts::setHasToken(bool hasToken)
{
    if (hasToken == m_hasToken)
        return;
    m_hasToken = hasToken;
    // A refusal belongs to the token that was there before, so it goes when the token comes or
    // goes.
    setRefusal(std::nullopt);
    Q_EMIT hasTokenChanged(hasToken);
}

std::optional<TMDB::Info> FilmFacts::info(const Film &film) const
{
    return m_known.value(film.id);
}

bool FilmFacts::asked(const Film &film) const
{
    return m_known.contains(film.id);
}

std::optional<QImage> FilmFacts::image(const QString &path) const
{
    const auto it = m_posters.constFind(path);
    if (it == m_posters.cend())
        return std::nullopt;
    return *it;
}

QCoro::Task<std::optional<TMDB::Info>> FilmFacts::find(Film film, CancelToken cancel)
{
    // A stored "nothing found" is a hit as well, so such a film is not asked about again. Known
    // facts come before the token check and stay available without a token.
    if (const auto it = m_known.constFind(film.id); it != m_known.cend())
        co_return *it;
    if (film.episode())
        co_return std::nullopt;
    const std::optional<QString> token = Secrets::tmdbToken(m_app);
    if (!token)
        co_return std::nullopt;

    const Library::Name name = Library::name(film.title);
    // A year found in the title wins over the film's own.
    const std::optional<int> year = name.year ? name.year : film.year();
    const QPointer<FilmFacts> self(this);
    const Result<std::optional<TMDB::Info>> found =
        co_await TMDB::lookUp(m_app.endpoints, name.title, year, film.duration, QString(), *token, cancel);
    // This has to come before any use of a member. A cancelled look-up drops even a good answer
    // and leaves facts and refusal as they were.
    if (!self || cancel.isCancelled())
        co_return std::nullopt;
    // Kept as "nothing found", a refusal would make every film look unknown for the whole run.
    if (!found) {
        qCWarning(lcMemory, "TMDb look-up refused: %s", qUtf8Printable(found.error().message));
        setRefusal(found.error().message);
        co_return std::nullopt;
    }
    // An answer without facts also shows that the token was accepted, so the refusal is cleared in
    // both cases.
    setRefusal(std::nullopt);
    remember(film.id, *found);
    co_return *found;
}

QCoro::Task<std::optional<QImage>> FilmFacts::poster(QString path)
{
    if (const auto cached = image(path))
        co_return cached;
    const std::optional<QUrl> url = TMDB::thumbURL(m_app.endpoints, path);
    if (!url)
        co_return std::nullopt;

    const QPointer<FilmFacts> self(this);
    const Result<Http::Response> response = co_await Http::send(Http::prepare(Http::Service::Image, *url));
    if (!response)
        co_return std::nullopt;
    // The status is not looked at: an error page is no picture.
    QImage image = QImage::fromData(response->body);
    if (image.isNull())
        co_return std::nullopt;
    // If the store is gone, the caller still gets the picture; only the keeping is skipped.
    if (self)
        keep(path, image);
    co_return image;
}

void FilmFacts::set(const std::optional<TMDB::Info> &info, const QString &id, const std::optional<QImage> &poster)
{
    remember(id, info);
    if (info && poster)
        keep(info->poster, *poster);
}

void FilmFacts::remember(const QString &id, const std::optional<TMDB::Info> &info)
{
    const auto it = m_known.constFind(id);
    // The test for cend tells a film not asked about from one stored without facts, so a first
    // "nothing found" is still stored and signalled.
    if (it != m_known.cend() && *it == info)
        return;
    m_known.insert(id, info);
    Q_EMIT knownChanged(id);
}

void FilmFacts::setRefusal(std::optional<QString> refusal)
{
    if (refusal == m_refusal)
        return;
    m_refusal = std::move(refusal);
    Q_EMIT refusalChanged();
}

void FilmFacts::keep(const QString &path, const QImage &image)
{
    const auto it = m_posters.constFind(path);
    if (it != m_posters.cend() && *it == image)
        return;
    m_posters.insert(path, image);
    Q_EMIT postersChanged(path);
}

} // namespace pelvanor
