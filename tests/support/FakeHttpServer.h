#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

namespace pelvanor::test {

// An HTTP/1.1 server on 127.0.0.1 in its own thread, for tests: answers per path, records every
// request as it arrived, and can fail on purpose (stall, cut the body, answer slowly).
class FakeHttpServer {
public:
    struct Request {
        QByteArray method;
        QString path;          // decoded path
        QByteArray rawPath;    // as sent, percent-encoded, without the query
        QByteArray rawQuery;   // as sent, without "?"
        QList<QPair<QString, QString>> query; // decoded items in order ("+" stays "+")
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
        QString queryValue(const QString &key) const;
    };

    struct Reply {
        enum class Mode {
            Normal,
            Stall,        // read the request, never answer
            StallBody,    // send the headers and the first `cutAfter` bytes, then nothing more
            Cut,          // send the headers and the first `cutAfter` bytes, then close
            Slow,         // send the body in `chunk`-byte pieces, `intervalMs` apart
        };
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        Mode mode = Mode::Normal;
        qint64 cutAfter = 0;
        qint64 chunk = 1024;
        int intervalMs = 50;
        int delayMs = 0;       // wait before answering at all
        QString file;          // serve this file's bytes as the body (Range requests honoured)

        static Reply json(const QByteArray &body, int status = 200);
        static Reply text(const QByteArray &body, int status = 200, const QByteArray &type = "text/plain");
        static Reply redirect(const QString &location, int status = 302);
        static Reply fromFile(const QString &path, const QByteArray &type = "application/octet-stream");
    };

    using Handler = std::function<Reply(const Request &)>;

    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    quint16 port() const;
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;

    // Answers for an exact path; a later call for the same path replaces the earlier one.
    void on(const QString &path, Reply reply);
    void on(const QString &path, Handler handler);
    // Answers for every path below `prefix` that has no exact answer (longest prefix wins).
    void onPrefix(const QString &prefix, Handler handler);
    // Serves the files of `folder` below `prefix` ("/hls/" → folder/…), with Range support.
    void serveFolder(const QString &prefix, const QString &folder);
    // Unknown paths answer 404.

    QList<Request> requests() const;
    QList<Request> requests(const QString &path) const;
    Request last() const;
    int count(const QString &path) const;
    // Most requests that were being answered at the same time.
    int maxConcurrent() const;
    void clearRequests();

    struct State;

private:
    struct Runner;
    std::shared_ptr<State> m_state;
    std::unique_ptr<Runner> m_runner;
};

} // namespace pelvanor::test
