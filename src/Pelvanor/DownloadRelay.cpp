/*
 * Downloads files over HTTP on a thread of its own and reports progress and the outcome through a
 * callback, which runs on that same thread. The relay's calls only post work to the Worker, which
 * lives there and owns the network manager, the replies and the open part files, so none of them
 * needs a lock. Arriving data goes into a hidden part file beside the target; onFinished then
 * either removes it or moves it over the target. A task is found by its token from begin until
 * onFinished takes it out of the map.
 */
#include "DownloadRelay.h"

#include "PelvanorKit/Http.h"
#include "Platform/Files.h"

#include <cerrno>
#include <map>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <fcntl.h>
#include <unistd.h>

namespace pelvanor {

namespace {

// One open part file, written with plain system calls so a failure carries its errno.
class PartFile {
public:
    PartFile() = default;
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;
    ~PartFile() { close(); }

    // Returns 0 or the errno. O_TRUNC drops what an earlier run left in the part file, so a
    // transfer starts from byte zero. Call it while closed, since it overwrites the descriptor.
    int open(const QString &path)
    {
        m_fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        return m_fd < 0 ? errno : 0;
    }
    bool isOpen() const { return m_fd >= 0; }

    // The system may take fewer bytes than asked: of 10 bytes with 4 taken, p moves on by 4 and 6
    // are left for the next round. An interrupted call is repeated.
    int write(const QByteArray &data)
    {
        const char *p = data.constData();
        qsizetype left = data.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, size_t(left));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            p += n;
            left -= n;
        }
        return 0;
    }

    int close()
    {
        if (m_fd < 0)
            return 0;
        const int rc = ::close(m_fd);
        // Forgotten even when closing fails, so the destructor can't close a number that may by
        // then belong to another file.
        m_fd = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int m_fd = -1;
};

} // namespace

class DownloadRelay::Worker : public QObject {
public:
    Worker(Send send) : m_send(std::move(send)) {}

    ~Worker() override
    {
        // The process is ending: transfers stop without reporting, part files stay for the next start.
        for (auto &[token, task] : m_tasks) {
            // Disconnected first, because abort emits finished, and onFinished would take the
            // entry out of the map this loop is walking.
            task.reply->disconnect(this);
            task.reply->abort();
            delete task.reply;
        }
    }

    void begin(quint64 token, const QUrl &url, const QString &description)
    {
        const auto ids = parts(description);
        if (!ids)
            return;
        // Made on first use, when this already runs on the relay's thread, where the manager has
        // to live.
        if (!m_manager)
            m_manager = new QNetworkAccessManager(this);

        QNetworkRequest request(url);
        request.setRawHeader("User-Agent", Http::userAgent);
        request.setTransferTimeout(timeout);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = m_manager->get(request);

        Task &task = m_tasks[token];
        task.reply = reply;
        task.uuid = ids->first;
        task.target = ids->second;
        task.part = partPath(task.target);

        connect(reply, &QNetworkReply::readyRead, this, [this, token] { onData(token); });
        connect(reply, &QNetworkReply::downloadProgress, this,
                [this, token](qint64 received, qint64 total) { onProgress(token, received, total); });
        connect(reply, &QNetworkReply::finished, this, [this, token] { onFinished(token); });
    }

    void abort(quint64 token)
    {
        auto it = m_tasks.find(token);
        if (it == m_tasks.end())
            return;
        // Set before the abort, since onFinished can run inside that call and reads the flag to
        // tell a cancel from a transfer error.
        it->second.cancelledByUs = true;
        it->second.reply->abort(); // ends in onFinished
    }

    int interval = 300;
    int timeout = 60'000;

private:
    struct Task {
        QNetworkReply *reply = nullptr;
        QUuid uuid;
        QString target;
        QString part;
        PartFile file;
        QElapsedTimer lastSent;
        bool cancelledByUs = false;
        int writeError = 0;
    };

    static int statusOf(QNetworkReply *reply)
    {
        // Without a response the attribute is missing and toInt gives 0, which isSuccess rejects.
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    static bool isSuccess(int status) { return status >= 200 && status <= 299; }

    void onData(quint64 token)
    {
        auto it = m_tasks.find(token);
        if (it == m_tasks.end())
            return;
        Task &task = it->second;
        consume(task);
        // The abort can run onFinished before it returns and destroy the task, so nothing may
        // touch it afterwards.
        if (task.writeError)
            task.reply->abort();
    }

    // Writes what has arrived into the part file; an error page never reaches the disk.
    void consume(Task &task)
    {
        const QByteArray data = task.reply->readAll();
        if (task.writeError || !isSuccess(statusOf(task.reply)))
            return;
        if (!task.file.isOpen()) {
            if (const int error = task.file.open(task.part)) {
                task.writeError = error;
                return;
            }
        }
        if (const int error = task.file.write(data))
            task.writeError = error;
    }

    void onProgress(quint64 token, qint64 received, qint64 total)
    {
        auto it = m_tasks.find(token);
        if (it == m_tasks.end())
            return;
        Task &task = it->second;
        if (!isSuccess(statusOf(task.reply)))
            return;
        // The first report passes at once because lastSent isn't valid yet. With an interval of
        // 300, signals at 0, 120 and 310 ms send the first and the third.
        if (task.lastSent.isValid() && task.lastSent.elapsed() < interval)
            return;
        task.lastSent.start();
        m_send(task.uuid, token, DownloadEvent::progress(received, total));
    }

    void onFinished(quint64 token)
    {
        // Taking the node out first makes a late cancel for this token a no-op, while the node
        // keeps the task alive to the end of this method.
        auto node = m_tasks.extract(token);
        if (node.empty())
            return;
        Task &task = node.mapped();
        QNetworkReply *reply = task.reply;
        reply->disconnect(this);
        reply->deleteLater();

        // Picks up bytes that onData has not read yet. With a 2xx status it also opens the part
        // file when the body is empty.
        if (!task.cancelledByUs)
            consume(task);
        const int closeError = task.file.close();
        const QUuid uuid = task.uuid;
        const auto fail = [&](const DownloadEvent &event) {
            QFile::remove(task.part);
            m_send(uuid, token, event);
        };

        if (task.cancelledByUs)
            return fail(DownloadEvent::failed(netMessage(NetCode::Cancelled), true, false));
        // Checked before the reply's own error, because onData aborts the reply after a write
        // error and that abort would hide the cause.
        if (task.writeError || closeError)
            return fail(DownloadEvent::failed(QStringLiteral("Die Datei lässt sich nicht speichern: ")
                                                  + Files::errorText(task.writeError ? task.writeError : closeError),
                                              false, false));
        if (const auto failure = Http::failureOf(*reply, false))
            return fail(DownloadEvent::failed(netMessage(*failure), false, isRetryable(*failure)));
        const int status = statusOf(reply);
        if (!isSuccess(status))
            return fail(DownloadEvent::failed(
                QStringLiteral("Der Sender antwortet mit Fehler %1. Der Link ist vermutlich abgelaufen.").arg(status),
                false, false));

        if (!QFileInfo::exists(task.part)) { // an empty body: still a file
            if (const int error = task.file.open(task.part); error || task.file.close())
                return fail(DownloadEvent::failed(
                    QStringLiteral("Die Datei lässt sich nicht speichern: ") + Files::errorText(error), false, false));
        }
        if (const auto moved = Files::replace(task.part, task.target); !moved)
            return fail(DownloadEvent::failed(
                QStringLiteral("Die Datei lässt sich nicht speichern: ") + moved.error().message, false, false));
        m_send(uuid, token, DownloadEvent::finished(QFileInfo(task.target).size()));
    }

    Send m_send;
    QNetworkAccessManager *m_manager = nullptr;
    std::map<quint64, Task> m_tasks;
};

DownloadRelay::DownloadRelay(Send send, QObject *parent) : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("DownloadRelay"));
    m_worker = new Worker(std::move(send));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

DownloadRelay::~DownloadRelay()
{
    Worker *worker = m_worker;
    // The worker is deleted on its own thread, where its replies live. The call blocks until that
    // is done, so the destructor must not run on the relay's thread, for instance from the
    // callback.
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void DownloadRelay::start(quint64 token, const QUrl &url, const QString &description)
{
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker, token, url, description] { worker->begin(token, url, description); },
                              Qt::QueuedConnection);
}

void DownloadRelay::cancel(quint64 token)
{
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker, token] { worker->abort(token); }, Qt::QueuedConnection);
}

void DownloadRelay::setProgressInterval(int milliseconds)
{
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker, milliseconds] { worker->interval = milliseconds; },
                              Qt::BlockingQueuedConnection);
}

void DownloadRelay::setTimeout(int milliseconds)
{
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker, milliseconds] { worker->timeout = milliseconds; },
                              Qt::BlockingQueuedConnection);
}

std::optional<std::pair<QUuid, QString>> DownloadRelay::parts(const QString &description)
{
    const qsizetype feed = description.indexOf(u'\n');
    // The text is a UUID, a line feed and the target path. A missing or leading feed is rejected,
    // as is a first feed at the very end, which would leave the path empty. Later feeds belong to
    // the path.
    if (feed <= 0 || feed == description.size() - 1)
        return std::nullopt;
    const QUuid uuid(QStringView(description).left(feed));
    if (uuid.isNull())
        return std::nullopt;
    return std::pair{uuid, description.mid(feed + 1)};
}

QString DownloadRelay::partPath(const QString &target)
{
    const QFileInfo info(target);
    // For example, /films/Weg.mp4 gives /films/.Weg.mp4.laden.part.
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".laden.part");
}

} // namespace pelvanor
