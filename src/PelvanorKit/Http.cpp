/*
 * Sends HTTP requests through Qt as coroutines and turns the outcome into a Response or a network
 * Error. prepare() sets up a request for one service, networkRequest() translates it for Qt, and
 * send() runs it while watching the cancel token and the size limit. failureOf() then separates
 * failed transport from an HTTP answer: a status such as 404 still comes back as a Response, so
 * callers must look at the status and at tooLarge before using the body.
 */
#include "Http.h"


#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

#include <QCoro/QCoroNetworkReply>

namespace pelvanor {

// The switch has no default, so a compiler can warn when a new code lacks a text. Other reaches
// the general sentence at the end.
QString netMessage(NetCode code)
{
    switch (code) {
    case NetCode::Cancelled:
        return QStringLiteral("Die Anfrage wurde abgebrochen.");
    case NetCode::TimedOut:
        return QStringLiteral("Zeitüberschreitung bei der Anforderung.");
    case NetCode::ConnectionLost:
        return QStringLiteral("Die Netzwerkverbindung wurde unterbrochen.");
    case NetCode::NotConnected:
        return QStringLiteral("Die Internetverbindung scheint offline zu sein.");
    case NetCode::CannotConnect:
        return QStringLiteral("Es konnte keine Verbindung zum Server hergestellt werden.");
    case NetCode::DnsFailed:
        return QStringLiteral("Es wurde kein Server mit dem angegebenen Hostnamen gefunden.");
    case NetCode::Secure:
        return QStringLiteral("Es ist ein SSL-Fehler aufgetreten. Eine sichere Verbindung zum Server kann nicht hergestellt werden.");
    case NetCode::BadUrl:
        return QStringLiteral("Die Adresse ist ungültig.");
    case NetCode::TooManyRedirects:
        return QStringLiteral("Zu viele Weiterleitungen.");
    case NetCode::Other:
        break;
    }
    return QStringLiteral("Ein Netzwerkfehler ist aufgetreten.");
}

Error netError(NetCode code)
{
    return Error{Error::Domain::Network, int(code), netMessage(code)};
}

// Only connection troubles that may pass count as retryable. A new code is not retryable until it
// is listed here.
bool isRetryable(NetCode code)
{
    switch (code) {
    case NetCode::TimedOut:
    case NetCode::ConnectionLost:
    case NetCode::NotConnected:
    case NetCode::CannotConnect:
    case NetCode::DnsFailed:
        return true;
    default:
        return false;
    }
}

// The domain is checked too because the code is a bare int, which another domain may use for
// something else.
bool isCancellation(const Error &error)
{
    return error.domain == Error::Domain::Network && error.code == int(NetCode::Cancelled);
}

CancelToken::CancelToken() : m_state(std::make_shared<detail::CancelState>()) {}

// exchange() returns the old value, so only the first call emits. The flag is set before the
// signal goes out, which lets a listener that connects too late still find it through
// isCancelled().
void CancelToken::cancel() const
{
    if (!m_state->flag.exchange(true))
        Q_EMIT m_state->cancelled();
}

bool CancelToken::isCancelled() const
{
    return m_state->flag.load();
}

// f runs in the thread of context, and no longer once context is destroyed. If the token was
// cancelled earlier, f is not called, so check isCancelled() after connecting, as send() does.
QMetaObject::Connection CancelToken::onCancel(QObject *context, std::function<void()> f) const
{
    return QObject::connect(m_state.get(), &detail::CancelState::cancelled, context, std::move(f));
}

Endpoints Endpoints::defaults()
{
    return Endpoints{
        QUrl(QStringLiteral("https://mediathekviewweb.de")),
        QUrl(QStringLiteral("https://archive.org")),
        QUrl(QStringLiteral("https://api.themoviedb.org/3")),
        QUrl(QStringLiteral("https://image.tmdb.org")),
        QUrl(QStringLiteral("https://www.wikidata.org")),
    };
}

Endpoints Endpoints::allAt(const QUrl &base)
{
    QUrl tmdb = base;
    // One trailing slash is cut before the version path is added: a base path of /x/ gives /x/3,
    // and an empty one gives /3.
    tmdb.setPath(base.path().chopped(base.path().endsWith(u'/') ? 1 : 0) + QStringLiteral("/3"));
    return Endpoints{base, base, tmdb, base, base};
}

namespace Http {

// Names compare without regard to case, so setting user-agent replaces the value of User-Agent and
// keeps the old spelling instead of adding a second header.
void Request::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &h : headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0) {
            h.value = value;
            return;
        }
    }
    headers.append(Header{name, value});
}

QByteArray Response::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    }
    return {};
}

Request prepare(Service service, const QUrl &url)
{
    Request r;
    r.url = url;
    switch (service) {
    case Service::Mediathek:
        r.setHeader("Content-Type", "text/plain");
        r.setHeader("User-Agent", userAgent);
        r.timeoutMs = 40'000;
        break;
    case Service::Archive:
        r.setHeader("User-Agent", userAgent);
        r.timeoutMs = 40'000;
        break;
    case Service::Playlist:
        r.setHeader("User-Agent", userAgent);
        r.timeoutMs = 30'000;
        break;
    case Service::Wikidata:
        r.setHeader("User-Agent", "Pelvanor/1.0 (Linux app)");
        r.timeoutMs = 20'000;
        break;
    case Service::ProgrammePage:
        r.setHeader("User-Agent", "Mozilla/5.0 (X11; Linux) Pelvanor/1.0");
        r.timeoutMs = 20'000;
        break;
    case Service::Tmdb:
        r.setHeader("Accept", "application/json");
        r.timeoutMs = 20'000;
        // Redirects that change scheme, host or port are not followed for this service;
        // networkRequest() turns the flag into Qt's policy.
        r.sameOrigin = true;
        break;
    case Service::TmdbTokenTest:
        r.timeoutMs = 20'000;
        r.sameOrigin = true;
        break;
    case Service::Image:
        break;
    }
    return r;
}

QNetworkRequest networkRequest(const Request &request)
{
    QNetworkRequest nr(request.url);
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                    request.sameOrigin ? QNetworkRequest::SameOriginRedirectPolicy
                                       : QNetworkRequest::NoLessSafeRedirectPolicy);
    if (request.timeoutMs > 0)
        nr.setTransferTimeout(request.timeoutMs);
    for (const auto &h : request.headers)
        nr.setRawHeader(h.name, h.value);
    return nr;
}

// A QNetworkAccessManager may only be used in the thread it lives in, so each thread gets its own
// on first use.
QNetworkAccessManager &shared()
{
    thread_local QNetworkAccessManager *manager = nullptr;
    if (!manager) {
        manager = new QNetworkAccessManager;
        QThread *thread = QThread::currentThread();
        if (auto *app = QCoreApplication::instance(); app && app->thread() == thread) {
            // The application deletes its child; the destroyed handler clears the pointer so that
            // a later call does not return a dead manager.
            manager->setParent(app);
            QObject::connect(manager, &QObject::destroyed, [] { manager = nullptr; });
        } else {
            // The connection must be direct: the handler then runs in the ending thread, where the
            // thread_local pointer is that thread's own. A queued call would need an event loop
            // that has already ended.
            QObject::connect(thread, &QThread::finished, manager, [] {
                delete manager;
                manager = nullptr;
            }, Qt::DirectConnection);
        }
    }
    return *manager;
}

// nullopt means there is an answer to read, not that its status is a success.
std::optional<NetCode> failureOf(QNetworkReply &reply, bool cancelledByUs)
{
    const auto error = reply.error();
    if (error == QNetworkReply::NoError)
        return std::nullopt;
    // This must come before the switch: our own abort() ends in OperationCanceledError, which is
    // read there as a time-out.
    if (cancelledByUs)
        return NetCode::Cancelled;
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The ranges rely on the numeric order of Qt's error codes. Both tests are needed: a
    // connection lost in mid-body may already have status 200, yet must count as a failure.
    const bool httpLevel = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
        || error == QNetworkReply::ProtocolInvalidOperationError;
    if (status > 0 && httpLevel)
        return std::nullopt; // an HTTP answer; its status tells the rest
    // Qt fails a redirect without a usable Location as an unknown protocol: it is still the
    // server's answer, which the caller reads by its status.
    if (status >= 300 && status <= 399 && error == QNetworkReply::ProtocolUnknownError)
        return std::nullopt;
    switch (error) {
    case QNetworkReply::OperationCanceledError: // Qt's own transfer time-out ends like an abort
    case QNetworkReply::TimeoutError:
        return NetCode::TimedOut;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return NetCode::CannotConnect;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return NetCode::ConnectionLost;
    case QNetworkReply::HostNotFoundError:
        return NetCode::DnsFailed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return NetCode::NotConnected;
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::InsecureRedirectError:
        return NetCode::Secure;
    case QNetworkReply::TooManyRedirectsError:
        return NetCode::TooManyRedirects;
    case QNetworkReply::ProtocolUnknownError:
        return NetCode::BadUrl;
    default:
        return NetCode::Other;
    }
}

// request and cancel are taken by value so that they live in the coroutine while it is suspended.
// manager is a reference and has to outlive the task.
QCoro::Task<Result<Response>> send(QNetworkAccessManager &manager, Request request, CancelToken cancel)
{
    if (cancel.isCancelled())
        co_return netError(NetCode::Cancelled);
    if (!request.url.isValid() || request.url.scheme().isEmpty())
        co_return netError(NetCode::BadUrl);

    const QNetworkRequest nr = networkRequest(request);

    // Deleted later: the coroutine resumes inside the reply's own finished signal.
    const std::unique_ptr<QNetworkReply, decltype([](QNetworkReply *r) { r->deleteLater(); })> reply(
        manager.sendCustomRequest(nr, request.method, request.body));
    // A cancel from another thread arrives as a queued call, which may still run after this frame
    // has ended: the call owns its share of the flag and dies with the reply it aborts.
    const auto cancelledByUs = std::make_shared<bool>(false);
    QNetworkReply *raw = reply.get();
    const auto connection = cancel.onCancel(raw, [cancelledByUs, raw] {
        *cancelledByUs = true;
        raw->abort();
    });
    if (cancel.isCancelled()) { // cancelled between the check above and the connection
        *cancelledByUs = true;
        raw->abort();
    }
    bool tooLarge = false;
    if (request.maxBytes > 0) {
        const qint64 limit = request.maxBytes;
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [&tooLarge, raw, limit](qint64 received, qint64 total) {
            // total is -1 while the size is unknown, so then only received can trip the limit.
            // With maxBytes at 1000, an announced total of 5000 aborts at the first report.
            if (!tooLarge && (received > limit || total > limit)) {
                tooLarge = true;
                raw->abort();
            }
        });
    }
    if (!raw->isFinished())
        co_await qCoro(raw).waitForFinished();
    QObject::disconnect(connection);

    // Checked before failureOf(), which would read the abort for size as a time-out. A cancel by
    // the caller takes precedence over the limit. The cut response carries status and address but
    // no body or headers.
    if (tooLarge && !*cancelledByUs) {
        Response cut;
        cut.status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        cut.url = raw->url();
        cut.tooLarge = true;
        co_return cut;
    }
    if (const auto failure = failureOf(*raw, *cancelledByUs))
        co_return netError(*failure);

    Response response;
    response.status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // After redirects this is the final address, not the one requested.
    response.url = raw->url();
    response.body = raw->readAll();
    for (const auto &pair : raw->rawHeaderPairs())
        response.headers.append(Header{pair.first, pair.second});
    co_return response;
}

} // namespace Http
} // namespace pelvanor
