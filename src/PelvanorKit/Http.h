#pragma once

#include "Result.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <QCoro/QCoroTask>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace pelvanor {

// Transport failures, as the program tells them apart (which are worth another try, which mean
// "stopped on purpose").
enum class NetCode {
    Cancelled = 1,
    TimedOut,
    ConnectionLost,
    NotConnected,
    CannotConnect,
    DnsFailed,
    Secure,
    BadUrl,
    TooManyRedirects,
    Other,
};

// The German text shown for a transport failure.
QString netMessage(NetCode code);
Error netError(NetCode code);
// A passing fault that a download may try again: time-out, lost connection, offline, unreachable
// host, failed name look-up.
bool isRetryable(NetCode code);
// True for a request the program stopped itself; such an end is never reported as an error.
bool isCancellation(const Error &error);

namespace detail {
class CancelState : public QObject {
    Q_OBJECT
public:
    std::atomic_bool flag = false;
Q_SIGNALS:
    void cancelled();
};
} // namespace detail

// Shared handle that stops the work it is given to: a request aborts its reply, a process is ended.
// Copies share one state. Cancelling is thread-safe; listeners run in their context object's thread.
class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;

    // Calls `f` in `context`'s thread when the token is cancelled; returns the connection so the
    // caller can drop it once the work has ended. Does not call `f` for an earlier cancel: check
    // isCancelled() first.
    QMetaObject::Connection onCancel(QObject *context, std::function<void()> f) const;

private:
    std::shared_ptr<detail::CancelState> m_state;
};

// The web services' base URLs, handed to every client that talks to them: the program passes the
// real services, tests a local server.
struct Endpoints {
    QUrl mediathek;   // MediathekViewWeb, "/api/query" below it
    QUrl archive;     // Internet Archive: search, metadata, downloads, details pages
    QUrl tmdbApi;     // TMDb API v3, including its "/3" path
    QUrl tmdbImages;  // TMDb image service
    QUrl wikidata;    // Wikidata, "/w/api.php" below it

    bool operator==(const Endpoints &) const = default;

    // The real services.
    static Endpoints defaults();
    // Every service at one base URL (tests).
    static Endpoints allAt(const QUrl &base);
};

namespace Http {

inline const QByteArray userAgent = "Pelvanor/1.0";

// Who is asked: each service gets its own headers and time-out.
enum class Service {
    Mediathek,      // "User-Agent" "Pelvanor/1.0", "Content-Type" "text/plain", 40 s
    Archive,        // "User-Agent" "Pelvanor/1.0", 40 s
    Playlist,       // HLS playlists: "User-Agent" "Pelvanor/1.0", 30 s
    Wikidata,       // "User-Agent" "Pelvanor/1.0 (Linux app)", 20 s
    ProgrammePage,  // broadcaster pages: "User-Agent" "Mozilla/5.0 (X11; Linux) Pelvanor/1.0", 20 s
    Tmdb,           // "Accept" "application/json", 20 s, same-origin redirects; the caller adds "Authorization"
    TmdbTokenTest,  // no header of its own, 20 s, same-origin redirects; the caller adds "Authorization"
    Image,          // posters and covers: no header or time-out of their own
};

struct Header {
    QByteArray name;
    QByteArray value;
};

struct Request {
    QUrl url;
    QByteArray method = "GET";
    QList<Header> headers;
    QByteArray body;
    int timeoutMs = 0; // inactivity time-out; 0 = none
    // Follow redirects only to the same scheme, host and port: a request that carries a secret
    // must not hand it to another server.
    bool sameOrigin = false;
    // Stop reading an answer whose body grows beyond this many bytes (Response::tooLarge); 0 = no
    // limit. Bounds what an outside server can make the program hold in memory.
    qint64 maxBytes = 0;

    void setHeader(const QByteArray &name, const QByteArray &value);
};

struct Response {
    int status = 0; // 0 when the answer was no HTTP answer
    QByteArray body;
    QUrl url;       // after redirects
    QList<Header> headers;
    bool tooLarge = false; // the body passed Request::maxBytes; it was dropped

    bool isSuccess() const { return status >= 200 && status <= 299; }
    QByteArray header(const QByteArray &name) const;
};

// A request to `url` with the service's headers and time-out.
Request prepare(Service service, const QUrl &url);

// What `send` hands to Qt: the URL, the headers, the redirect policy and the inactivity time-out.
QNetworkRequest networkRequest(const Request &request);

// The network manager shared by all service requests of the calling thread.
QNetworkAccessManager &shared();

// Sends the request and awaits the whole answer. Any HTTP status is a Response (the caller judges
// it); only transport failures are errors, a cancel through `cancel` included (NetCode::Cancelled).
QCoro::Task<Result<Response>> send(QNetworkAccessManager &manager, Request request, CancelToken cancel = {});
inline QCoro::Task<Result<Response>> send(Request request, CancelToken cancel = {})
{
    return send(shared(), std::move(request), std::move(cancel));
}

// How a finished reply ended, with the status read before Qt's error (Qt counts 4xx/5xx as errors).
// `cancelledByUs` tells an abort from a time-out, which Qt reports alike.
std::optional<NetCode> failureOf(QNetworkReply &reply, bool cancelledByUs);

} // namespace Http
} // namespace pelvanor
