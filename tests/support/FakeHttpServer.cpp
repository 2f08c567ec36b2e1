/*
 * Runs a small HTTP server in a thread of its own and lets the test's thread steer and question
 * it. The two sides meet in the shared State: the test puts handlers in and reads recorded
 * requests out, while the server's thread looks handlers up and appends requests, with the mutex
 * held for those steps. A Worker accepts sockets and makes one Connection for each, which collects
 * a request, records it, asks the handler for a Reply and plays that Reply out. Handlers therefore
 * run in the server's thread, and a handler that blocks holds up all other connections. Startup
 * and shutdown are blocking calls into that thread, so the port is known once the constructor
 * returns.
 */
#include "FakeHttpServer.h"

#include <mutex>

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace pelvanor::test {

// Owned jointly by the server object, its worker and the connections. The mutex guards the
// handlers, the recorded requests and both counters; `port` is written once, before the
// constructor returns, and is read without the lock.
struct FakeHttpServer::State {
    mutable std::mutex mutex;
    QMap<QString, Handler> exact;
    QList<QPair<QString, Handler>> prefixes;
    QList<Request> requests;
    int active = 0;
    int maxActive = 0;
    quint16 port = 0;

    // Returns a copy of the handler, so the caller runs it after the lock is gone. A handler may
    // thus call on() or requests() itself; under this non-recursive mutex that would otherwise
    // deadlock.
    Handler handlerFor(const QString &path) const
    {
        std::lock_guard lock(mutex);
        if (auto it = exact.find(path); it != exact.end())
            return *it;
        const QPair<QString, Handler> *best = nullptr;
        for (const auto &p : prefixes) {
            // With "/a/" and "/a/b/" registered, "/a/b/c" takes the second, whatever their order
            // in the list. Ties cannot occur, because onPrefix() keeps each prefix once.
            if (path.startsWith(p.first) && (!best || p.first.size() > best->first.size()))
                best = &p;
        }
        return best ? best->second : Handler{};
    }
};

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// One client connection: reads one request, answers it as its Reply says, closes. It owns its
// socket, so the socket lives exactly as long as the connection: a socket dying under its
// connection would signal into a half-destroyed object.
class Connection : public QObject {
public:
    // The socket arrives as a child of the QTcpServer and changes its parent here. Deletion waits
    // for the event loop, since the `disconnected` handler is called from within the socket that
    // would be deleted along with this object.
    Connection(QTcpSocket *socket, std::shared_ptr<FakeHttpServer::State> state, QObject *parent)
        : QObject(parent), m_socket(socket), m_state(std::move(state))
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { onRead(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            finish();
            deleteLater();
        });
    }

private:
    // Called for each portion that arrives, however the request was split up. It goes on only when
    // the blank line and then `m_contentLength` bytes of body are there, and dispatches once;
    // later bytes are gathered but never parsed as a second request.
    void onRead()
    {
        m_buffer += m_socket->readAll();
        if (m_dispatched)
            return;
        if (m_headerEnd < 0) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // The position just behind the blank line, where the body begins. Being no longer
            // negative, it also keeps the head from being parsed again when more of the body comes
            // in.
            m_headerEnd = end + 4;
            parseHead(m_buffer.left(end));
        }
        if (m_buffer.size() - m_headerEnd < m_contentLength)
            return;
        m_request.body = m_buffer.mid(m_headerEnd, m_contentLength);
        m_dispatched = true;
        {
            // Recorded before the handler runs, so a handler that looks at requests() finds its
            // own request there. The request counts as active from here until finish(), which
            // includes any delay or stall.
            std::lock_guard lock(m_state->mutex);
            m_state->requests.append(m_request);
            m_state->active += 1;
            m_state->maxActive = std::max(m_state->maxActive, m_state->active);
            m_counted = true;
        }
        const auto handler = m_state->handlerFor(m_request.path);
        FakeHttpServer::Reply reply;
        if (handler) {
            reply = handler(m_request);
        } else {
            reply.status = 404;
            reply.body = "not found";
        }
        // The timer has this connection as its context, so nothing fires if the client leaves and
        // the connection is deleted during the delay.
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, this, [this, reply] { answer(reply); });
        else
            answer(reply);
    }

    // Splits "GET /a%20b?x=1&y HTTP/1.1" into method "GET", rawPath "/a%20b", path "/a b" and the
    // query items (x, 1) and (y, empty). value() yields an empty string where a part is absent, so
    // a short request line does not run out of range.
    void parseHead(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        m_request.method = first.value(0);
        const QByteArray target = first.value(1);
        const qsizetype q = target.indexOf('?');
        m_request.rawPath = q < 0 ? target : target.left(q);
        m_request.rawQuery = q < 0 ? QByteArray() : target.mid(q + 1);
        m_request.path = QUrl::fromPercentEncoding(m_request.rawPath);
        if (!m_request.rawQuery.isEmpty()) {
            // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of its key
            // or value.
            for (const QByteArray &item : m_request.rawQuery.split('&')) {
                const qsizetype eq = item.indexOf('=');
                const QByteArray key = eq < 0 ? item : item.left(eq);
                const QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
                m_request.query.append({QUrl::fromPercentEncoding(key), QUrl::fromPercentEncoding(value)});
            }
        }
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            // Names are lowered because Request::header() looks them up that way. A repeated
            // header keeps its last value.
            m_request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // A request without this header, or with one that is no number, counts as having no body
        // and is dispatched right after its head.
        m_contentLength = m_request.headers.value("content-length", "0").toLongLong();
    }

    // Builds the head first, with the length of the full body, and then lets the mode decide how
    // much of that body is sent and whether the connection closes.
    void answer(FakeHttpServer::Reply reply)
    {
        // The client may have gone during the delay.
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        using Mode = FakeHttpServer::Reply::Mode;
        if (reply.mode == Mode::Stall)
            return; // the connection stays open without an answer

        QByteArray body = reply.body;
        QList<QPair<QByteArray, QByteArray>> headers = reply.headers;
        int status = reply.status;
        if (!reply.file.isEmpty()) {
            QFile f(reply.file);
            if (!f.open(QIODevice::ReadOnly)) {
                status = 404;
                body = "no such file";
            } else {
                // A range is read alone: HLS byte-range playlists ask for many small pieces of
                // one large file.
                const qint64 size = f.size();
                const QByteArray range = m_request.header("range");
                // Only a reply with status 200 is narrowed to a range; a handler that set another
                // status gets the whole file sent with it.
                if (status == 200 && range.startsWith("bytes=")) {
                    const QList<QByteArray> ends = range.mid(6).split('-');
                    const qint64 from = ends.value(0).toLongLong();
                    // Both ends are inclusive. For a file of 150 bytes, "bytes=100-" ends at 149;
                    // "bytes=100-199" is cut to 149 below and reads 50 bytes, announced as "bytes
                    // 100-149/150". A start of 150 or more gives 416.
                    const qint64 to = ends.value(1).isEmpty() ? size - 1 : ends.value(1).toLongLong();
                    if (from >= size || to < from) {
                        status = 416;
                    } else {
                        const qint64 last = std::min<qint64>(to, size - 1);
                        headers.append({"Content-Range", QByteArray("bytes ") + QByteArray::number(from) + '-'
                                                             + QByteArray::number(last) + '/' + QByteArray::number(size)});
                        if (f.seek(from))
                            body = f.read(last - from + 1);
                        status = 206;
                    }
                } else {
                    body = f.readAll();
                }
            }
        }

        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
        bool hasType = false;
        for (const auto &h : headers) {
            hasType = hasType || h.first.compare("content-type", Qt::CaseInsensitive) == 0;
            head += h.first + ": " + h.second + "\r\n";
        }
        if (!hasType)
            head += "Content-Type: application/octet-stream\r\n";
        // States the full size even for Cut and StallBody, which is how a client can tell that
        // bytes are missing.
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        m_socket->write(head);
        // A HEAD request learns the length but gets no body, and it closes here whatever body mode
        // the reply asks for.
        if (m_request.method == "HEAD") {
            close();
            return;
        }

        switch (reply.mode) {
        case Mode::Normal:
        case Mode::Stall:
            m_socket->write(body);
            close();
            break;
        case Mode::StallBody:
            m_socket->write(body.left(reply.cutAfter));
            // Pushes the partial body out now. With no close() the request stays active until the
            // client hangs up.
            m_socket->flush();
            break;
        case Mode::Cut:
            m_socket->write(body.left(reply.cutAfter));
            close();
            break;
        case Mode::Slow: {
            m_pending = body;
            auto *timer = new QTimer(this);
            timer->setInterval(reply.intervalMs);
            // A piece of at least one byte makes sure that `m_pending` runs empty; with 0 the
            // timer would tick for ever.
            const qint64 chunk = std::max<qint64>(1, reply.chunk);
            // The first piece goes out after one interval, not at once. An empty body writes
            // nothing on the first tick and closes.
            connect(timer, &QTimer::timeout, this, [this, timer, chunk] {
                if (m_socket->state() != QAbstractSocket::ConnectedState) {
                    timer->stop();
                    return;
                }
                m_socket->write(m_pending.left(chunk));
                m_pending.remove(0, std::min<qsizetype>(chunk, m_pending.size()));
                if (m_pending.isEmpty()) {
                    timer->stop();
                    close();
                }
            });
            timer->start();
            break;
        }
        }
    }

    void close()
    {
        // The count drops before the connection closes, so a client that awaits the close before
        // its next request is not taken for two at once. disconnectFromHost() still sends what has
        // been written before it closes.
        finish();
        m_socket->disconnectFromHost();
    }

    // Reached from close() and again from the `disconnected` signal. `m_counted` lets only the
    // first call subtract, and lets none do so for a connection that never delivered a full
    // request.
    void finish()
    {
        if (!m_counted)
            return;
        m_counted = false;
        std::lock_guard lock(m_state->mutex);
        m_state->active -= 1;
    }

    QTcpSocket *const m_socket; // a child
    std::shared_ptr<FakeHttpServer::State> m_state;
    QByteArray m_buffer;
    QByteArray m_pending;
    qsizetype m_headerEnd = -1;
    qint64 m_contentLength = 0;
    bool m_dispatched = false;
    bool m_counted = false;
    FakeHttpServer::Request m_request;
};

// Created in the test's thread and then moved. The QTcpServer is its child and so moves with it;
// the connections are its children too, so deleting the worker ends them all.
class Worker : public QObject {
public:
    explicit Worker(std::shared_ptr<FakeHttpServer::State> state)
        : m_state(std::move(state)), m_server(new QTcpServer(this))
    {
    }

    // Runs in the server's thread.
    void start()
    {
        // Port 0 lets the system pick a free one, so servers running side by side do not collide.
        m_server->listen(QHostAddress::LocalHost, 0);
        m_state->port = m_server->serverPort();
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting sockets, so the queue is emptied each time.
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                new Connection(socket, m_state, this);
        });
    }

private:
    std::shared_ptr<FakeHttpServer::State> m_state;
    QTcpServer *m_server;
};

} // namespace

QString FakeHttpServer::Request::queryValue(const QString &key) const
{
    // The first item of that name wins. A missing key and an empty value both give an empty
    // string.
    for (const auto &item : query) {
        if (item.first == key)
            return item.second;
    }
    return {};
}

FakeHttpServer::Reply FakeHttpServer::Reply::json(const QByteArray &body, int status)
{
    return text(body, status, "application/json");
}

FakeHttpServer::Reply FakeHttpServer::Reply::text(const QByteArray &body, int status, const QByteArray &type)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.headers.append({"Content-Type", type});
    return r;
}

FakeHttpServer::Reply FakeHttpServer::Reply::redirect(const QString &location, int status)
{
    Reply r;
    r.status = status;
    r.headers.append({"Location", location.toUtf8()});
    return r;
}

// Stores just the path. The file is opened anew for each answer, and one that cannot be opened
// then turns into a 404.
FakeHttpServer::Reply FakeHttpServer::Reply::fromFile(const QString &path, const QByteArray &type)
{
    Reply r;
    r.file = path;
    r.headers.append({"Content-Type", type});
    return r;
}

struct FakeHttpServer::Runner {
    QThread thread;
    Worker *worker = nullptr;
};

FakeHttpServer::FakeHttpServer() : m_state(std::make_shared<State>()), m_runner(std::make_unique<Runner>())
{
    m_runner->thread.setObjectName(QStringLiteral("FakeHttpServer"));
    m_runner->worker = new Worker(m_state);
    m_runner->worker->moveToThread(&m_runner->thread);
    m_runner->thread.start();
    Worker *worker = m_runner->worker;
    // Listening must start in the thread that will handle the sockets. Waiting for it makes the
    // port visible to this thread without a lock.
    QMetaObject::invokeMethod(worker, [worker] { worker->start(); }, Qt::BlockingQueuedConnection);
}

// The worker is deleted in its own thread, where its sockets and timers live, and only then is the
// event loop ended and the thread joined. Destroying the server from inside a handler would
// deadlock, as the blocking call would wait for its own thread.
FakeHttpServer::~FakeHttpServer()
{
    Worker *worker = m_runner->worker;
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_runner->thread.quit();
    m_runner->thread.wait();
}

quint16 FakeHttpServer::port() const
{
    return m_state->port;
}

QUrl FakeHttpServer::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void FakeHttpServer::on(const QString &path, Reply reply)
{
    // Each request gets a copy of the same fixed reply.
    on(path, [reply](const Request &) { return reply; });
}

void FakeHttpServer::on(const QString &path, Handler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->exact.insert(path, std::move(handler));
}

void FakeHttpServer::onPrefix(const QString &prefix, Handler handler)
{
    std::lock_guard lock(m_state->mutex);
    for (auto &p : m_state->prefixes) {
        if (p.first == prefix) {
            p.second = std::move(handler);
            return;
        }
    }
    m_state->prefixes.append({prefix, std::move(handler)});
}

void FakeHttpServer::serveFolder(const QString &prefix, const QString &folder)
{
    onPrefix(prefix, [prefix, folder](const Request &r) {
        const QString relative = r.path.mid(prefix.size());
        // Tested on the decoded path, so "%2e%2e" is refused as well, and so is a file name that
        // merely contains two dots.
        if (relative.contains(QStringLiteral("..")))
            return Reply::text("bad path", 400);
        const QString path = folder + u'/' + relative;
        if (!QFileInfo(path).isFile())
            return Reply::text("not found", 404);
        QByteArray type = "application/octet-stream";
        if (path.endsWith(QStringLiteral(".m3u8")))
            type = "application/vnd.apple.mpegurl";
        else if (path.endsWith(QStringLiteral(".mp4")) || path.endsWith(QStringLiteral(".m4s")))
            type = "video/mp4";
        else if (path.endsWith(QStringLiteral(".ts")))
            type = "video/mp2t";
        else if (path.endsWith(QStringLiteral(".vtt")))
            type = "text/vtt";
        return Reply::fromFile(path, type);
    });
}

QList<FakeHttpServer::Request> FakeHttpServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

// Compares decoded paths without the query and works on a copy, so the lock is not held while
// filtering.
QList<FakeHttpServer::Request> FakeHttpServer::requests(const QString &path) const
{
    QList<Request> out;
    for (const auto &r : requests()) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

FakeHttpServer::Request FakeHttpServer::last() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests.isEmpty() ? Request{} : m_state->requests.last();
}

int FakeHttpServer::count(const QString &path) const
{
    return int(requests(path).size());
}

int FakeHttpServer::maxConcurrent() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->maxActive;
}

void FakeHttpServer::clearRequests()
{
    std::lock_guard lock(m_state->mutex);
    m_state->requests.clear();
    // Requests still open keep counting: with two stalled ones the maximum restarts at 2, not at
    // 0.
    m_state->maxActive = m_state->active;
}

} // namespace pelvanor::test
