/*
 * Downloads files over HTTP on background threads, each driving several transfers through one
 * libcurl multi handle. The relay picks a loop, posts commands to its queue and wakes it; the
 * loop's thread alone touches the transfers and reports through the send callback. Body bytes go
 * into a hidden part file beside the target, which replaces the target only after the whole answer
 * was written. A transfer leaves the loop's map before its closing event is sent, so it gets no
 * second one.
 */
#include "Pelvanor/engine/DownloadRelay.h"

#include "PelvanorKit/Executor.h"
#include "PelvanorKit/Http.h"
#include "Platform/Files.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

namespace pelvanor {

namespace {

using Clock = std::chrono::steady_clock;

// One open part file, written with plain system calls so a failure carries its errno. libcurl
// hands the body over in pieces of 16 KiB; gathered into writes of 64 KiB they cost a fifth less
// processor time (measured over loopback), while larger buffers, which no longer stay in the
// processor's cache between the two copies, cost more than none.
class PartFile {
public:
    static constexpr std::size_t chunk = std::size_t(64) << 10;

    PartFile() = default;
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;
    ~PartFile() { drop(); }

    // Returns 0 or the errno. O_TRUNC empties a part file left by an earlier run, and O_CLOEXEC
    // keeps the descriptor from programs started meanwhile.
    int open(const QString &path)
    {
        m_fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return errno;
        m_buffer.reserve(chunk);
        return 0;
    }
    bool isOpen() const { return m_fd >= 0; }

    // The buffer never grows past one chunk, since it is flushed the moment it is full. Four
    // pieces of 16 KiB make one write; a single piece of 100 KiB would write 64 KiB and keep 36
    // KiB for the next call or for close().
    int write(const char *p, size_t left)
    {
        while (left > 0) {
            const size_t taken = std::min(chunk - m_buffer.size(), left);
            m_buffer.insert(m_buffer.end(), p, p + taken);
            p += taken;
            left -= taken;
            if (m_buffer.size() == chunk) {
                if (const int error = flush())
                    return error;
            }
        }
        return 0;
    }

    // Writes what is gathered, then closes; the first error of either.
    int close()
    {
        if (m_fd < 0)
            return 0;
        const int flushed = flush();
        // The descriptor is closed even when the flush failed, and m_fd is reset in the same step,
        // so the destructor's drop() does not close it a second time.
        const int rc = ::close(std::exchange(m_fd, -1));
        if (flushed)
            return flushed;
        return rc == 0 ? 0 : errno;
    }

    // Closes without writing what is gathered: the file is given up.
    void drop()
    {
        m_buffer.clear();
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }

private:
    int flush()
    {
        const int error = put(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
        return error;
    }

    int put(const char *p, size_t left) { return Files::writeAll(m_fd, p, left); }

    int m_fd = -1;
    std::vector<char> m_buffer;
};

// Sorts libcurl's results into the program's own codes, from which complete() takes the message
// and whether a retry is worthwhile. A refused write would end up under Other, but complete()
// checks writeError before it asks here.
NetCode netCodeOf(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return NetCode::TimedOut;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return NetCode::CannotConnect;
    case CURLE_COULDNT_RESOLVE_HOST:
        return NetCode::DnsFailed;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return NetCode::ConnectionLost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return NetCode::Secure;
    case CURLE_TOO_MANY_REDIRECTS:
        return NetCode::TooManyRedirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return NetCode::BadUrl;
    default:
        return NetCode::Other;
    }
}

// A status of 0, which libcurl gives before any answer has come, is no success either.
bool isSuccess(long status)
{
    return status >= 200 && status <= 299;
}

QString saveError(int error)
{
    return QStringLiteral("Die Datei lässt sich nicht speichern: ") + Files::errorText(error);
}

} // namespace

// A transfer loop: one thread driving a libcurl multi handle. Commands from other threads go
// through a queue and wake the loop.
class DownloadRelay::Loop {
public:
    explicit Loop(Send send) : m_send(std::move(send))
    {
        // A function-local static runs once for the whole process, however many loops are made,
        // and before the first multi handle.
        static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
        (void)initialised;
        m_multi = curl_multi_init();
        m_thread.emplace(QStringLiteral("DownloadRelay"), [this] { run(); });
    }

    ~Loop()
    {
        // The order matters: the thread has to be through with run() before the multi handle it
        // drives is freed.
        post(Stop{});
        m_thread.reset();
        curl_multi_cleanup(m_multi);
    }

    struct Start {
        quint64 token;
        QUrl url;
        Target target;
    };
    struct Cancel {
        quint64 token;
    };
    struct Stop {};
    using Command = std::variant<Start, Cancel, Stop>;

    // May be called from any thread. The wake-up is remembered by libcurl, so a command that
    // arrives just before the loop starts to poll does not wait for the poll to time out.
    void post(Command command)
    {
        {
            std::lock_guard lock(m_mutex);
            m_commands.push_back(std::move(command));
        }
        curl_multi_wakeup(m_multi);
    }

    // Milliseconds, set by the relay and read by the loop's thread, hence atomic. loopFor()
    // replaces these defaults with the relay's own values.
    std::atomic<int> interval{300};
    std::atomic<int> timeout{60'000};
    std::atomic<int> running{0};
    // Transfers handed to this loop and not ended yet, counted up by the relay when it posts a start.
    std::atomic<int> assigned{0};

private:
    struct Transfer {
        Loop *loop = nullptr;
        CURL *easy = nullptr;
        quint64 token = 0;
        QUuid uuid;
        QString target;
        QString part;
        PartFile file;
        int writeError = 0;
        curl_off_t seen = 0; // bytes received, to notice activity
        Clock::time_point active;
        Clock::time_point lastSent;
        bool sentOnce = false;
        QByteArray url;
    };

    void run()
    {
        bool stopping = false;
        while (!stopping) {
            std::vector<Command> commands;
            {
                std::lock_guard lock(m_mutex);
                // The queue is emptied in one swap, so the lock is not held while commands run and
                // send events. They run in the order posted, so a cancel finds the transfer
                // started just before it.
                commands.swap(m_commands);
            }
            for (auto &command : commands) {
                if (auto *start = std::get_if<Start>(&command))
                    begin(*start);
                else if (auto *cancel = std::get_if<Cancel>(&command))
                    end(cancel->token, DownloadEvent::failed(netMessage(NetCode::Cancelled), true, false));
                else
                    stopping = true;
            }
            if (stopping)
                break;

            int active = 0;
            curl_multi_perform(m_multi, &active);
            int left = 0;
            while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                Transfer *transfer = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
                // The result is passed by value because complete() removes the easy handle, after
                // which the message may no longer be read.
                complete(transfer->token, message->data.result);
            }
            expireIdle();
            // Told after the closing events went out: none running means none is still to come.
            running = int(m_transfers.size());
            // With transfers the loop turns at least every 50 ms, so that idle ones are noticed in
            // time; without any it sleeps up to a second or until post() wakes it.
            curl_multi_poll(m_multi, nullptr, 0, m_transfers.empty() ? 1000 : 50, nullptr);
        }
        // The process is ending: transfers stop without reporting; part files stay for the next start.
        for (auto &[token, transfer] : m_transfers) {
            curl_multi_remove_handle(m_multi, transfer->easy);
            curl_easy_cleanup(transfer->easy);
        }
        m_transfers.clear();
    }

    void begin(const Start &start)
    {
        // The relay has already counted this start, so a refusal has to count it down again.
        // Nothing was entered in the map, and the event is sent from here.
        if (!start.target.isUsable()) {
            --assigned;
            m_send(start.target.uuid, start.token, DownloadEvent::failed(unusableTarget(), false, false));
            return;
        }
        auto transfer = std::make_unique<Transfer>();
        transfer->loop = this;
        transfer->token = start.token;
        transfer->uuid = start.target.uuid;
        transfer->target = start.target.path;
        transfer->part = partPath(transfer->target);
        // The idle clock starts now, so the wait for a connection and the first byte counts too.
        transfer->active = Clock::now();
        transfer->url = start.url.toEncoded();

        CURL *easy = curl_easy_init();
        transfer->easy = easy;
        curl_easy_setopt(easy, CURLOPT_URL, transfer->url.constData());
        curl_easy_setopt(easy, CURLOPT_USERAGENT, Http::userAgent.constData());
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
        // Both lists are needed: the first covers the given address, the second where redirects
        // lead.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Keeps libcurl from using signals for its time-outs, which does not go together with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(timeout.load()));
        // The callbacks and run() find the transfer by this raw pointer. It stays valid when the
        // unique_ptr moves into the map, and the handle is removed before the transfer is
        // destroyed.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Loop::onData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        // libcurl calls the progress function only when this is switched off.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Loop::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
        curl_multi_add_handle(m_multi, easy);
        m_transfers.emplace(start.token, std::move(transfer));
    }

    static long statusOf(CURL *easy)
    {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    // Body bytes of the final answer; an error page never reaches the disk.
    static size_t onData(char *data, size_t size, size_t count, void *user)
    {
        auto *transfer = static_cast<Transfer *>(user);
        const size_t bytes = size * count;
        transfer->active = Clock::now();
        // The body of an error answer is reported as taken, so the transfer runs to its end and
        // complete() can name the status.
        if (!isSuccess(statusOf(transfer->easy)))
            return bytes;
        if (!transfer->file.isOpen()) {
            if (const int error = transfer->file.open(transfer->part)) {
                transfer->writeError = error;
                // Taking fewer bytes than offered makes libcurl end the transfer with a write
                // error; the real cause waits in writeError.
                return 0;
            }
        }
        if (const int error = transfer->file.write(data, bytes)) {
            transfer->writeError = error;
            return 0;
        }
        return bytes;
    }

    static int onProgress(void *user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
    {
        auto *transfer = static_cast<Transfer *>(user);
        const Clock::time_point now = Clock::now();
        // libcurl also calls this while nothing arrives, so only a changed count is activity.
        // Otherwise a stalled transfer would never be idle.
        if (received != transfer->seen) {
            transfer->seen = received;
            transfer->active = now;
        }
        if (received <= 0 || !isSuccess(statusOf(transfer->easy)))
            return 0;
        const auto gap = std::chrono::milliseconds(transfer->loop->interval.load());
        // The first report goes out at once, later ones only after the interval. At 300 ms, calls
        // at 0, 120, 250 and 310 ms send the first and the last.
        if (transfer->sentOnce && now - transfer->lastSent < gap)
            return 0;
        transfer->sentOnce = true;
        transfer->lastSent = now;
        transfer->loop->m_send(transfer->uuid, transfer->token, DownloadEvent::progress(received, total));
        return 0;
    }

    // Ends a transfer early (cancel, time-out) with the given event.
    void end(quint64 token, const DownloadEvent &event)
    {
        // A token this loop does not hold is passed over without an event: the relay sends a
        // cancel to every loop, and the transfer may have ended already.
        auto node = m_transfers.extract(token);
        if (node.empty())
            return;
        --assigned;
        std::unique_ptr<Transfer> transfer = std::move(node.mapped());
        curl_multi_remove_handle(m_multi, transfer->easy);
        curl_easy_cleanup(transfer->easy);
        transfer->file.drop();
        QFile::remove(transfer->part);
        m_send(transfer->uuid, token, event);
    }

    void expireIdle()
    {
        const auto limit = std::chrono::milliseconds(timeout.load());
        const Clock::time_point now = Clock::now();
        // The tokens are gathered first because end() takes entries out of the map, which would
        // invalidate the iterator of a loop running over it.
        std::vector<quint64> idle;
        for (const auto &[token, transfer] : m_transfers) {
            if (now - transfer->active > limit)
                idle.push_back(token);
        }
        for (quint64 token : idle)
            end(token, DownloadEvent::failed(netMessage(NetCode::TimedOut), false, true));
    }

    // Ends a transfer that libcurl is through with. The checks run from cause to symptom: a disk
    // error first, since libcurl shows it only as a refused write, then the connection, then the
    // HTTP status. Each failure removes the part file and sends a single event.
    void complete(quint64 token, CURLcode code)
    {
        auto node = m_transfers.extract(token);
        if (node.empty())
            return;
        --assigned;
        std::unique_ptr<Transfer> transfer = std::move(node.mapped());
        // Read while the easy handle still exists; it is freed two lines further on.
        const long status = statusOf(transfer->easy);
        curl_multi_remove_handle(m_multi, transfer->easy);
        curl_easy_cleanup(transfer->easy);
        // Only a whole answer is worth the write of what is still gathered.
        int closeError = 0;
        if (code == CURLE_OK && isSuccess(status) && !transfer->writeError)
            closeError = transfer->file.close();
        else
            transfer->file.drop();
        const auto fail = [&](const DownloadEvent &event) {
            QFile::remove(transfer->part);
            m_send(transfer->uuid, token, event);
        };

        if (transfer->writeError || closeError)
            return fail(DownloadEvent::failed(saveError(transfer->writeError ? transfer->writeError : closeError),
                                              false, false));
        if (code != CURLE_OK) {
            const NetCode net = netCodeOf(code);
            return fail(DownloadEvent::failed(netMessage(net), false, isRetryable(net)));
        }
        if (!isSuccess(status))
            return fail(DownloadEvent::failed(
                QStringLiteral("Der Sender antwortet mit Fehler %1. Der Link ist vermutlich abgelaufen.").arg(status),
                false, false));
        if (!QFileInfo::exists(transfer->part)) { // an empty body is still a file
            const int error = transfer->file.open(transfer->part);
            // The error number of a failed close is not kept by this test, so EIO is reported in
            // its place.
            if (error || transfer->file.close())
                return fail(DownloadEvent::failed(saveError(error ? error : EIO), false, false));
        }
        // Only here does the target change, after the part file was written and closed, so a
        // failed download leaves an existing target as it was.
        if (const auto moved = Files::replace(transfer->part, transfer->target); !moved)
            return fail(DownloadEvent::failed(
                QStringLiteral("Die Datei lässt sich nicht speichern: ") + moved.error().message, false, false));
        m_send(transfer->uuid, token, DownloadEvent::finished(QFileInfo(transfer->target).size()));
    }

    // Called on the loop's thread, not on the thread that started the transfer.
    Send m_send;
    CURLM *m_multi = nullptr;
    std::optional<Executor::Thread> m_thread; // started in the constructor's body, once every member is made
    std::mutex m_mutex;
    // Guarded by m_mutex; other threads append, the loop swaps the content out.
    std::vector<Command> m_commands;
    // Needs no lock, because only run() and what it calls use it.
    std::map<quint64, std::unique_ptr<Transfer>> m_transfers;
};

DownloadRelay::DownloadRelay(Send send, QObject *parent) : QObject(parent), m_send(std::move(send)) {}

// Defined here because destroying the loops needs the complete Loop type, which this source file
// alone knows.
DownloadRelay::~DownloadRelay() = default;

// Takes the loop with the fewest transfers, the first of them on a tie. An idle one is used again;
// if all are busy, a new loop is made until loopLimit is reached. At the limit, loops with 2, 1
// and 3 transfers give the second. The choice goes by assigned, since running lags behind and
// several starts in a row would all see an empty loop.
DownloadRelay::Loop &DownloadRelay::loopFor()
{
    Loop *least = nullptr;
    for (const auto &loop : m_loops) {
        if (!least || loop->assigned < least->assigned)
            least = loop.get();
    }
    if (least && (least->assigned == 0 || int(m_loops.size()) == loopLimit))
        return *least;
    auto &made = m_loops.emplace_back(std::make_unique<Loop>(m_send));
    made->interval = m_interval;
    made->timeout = m_timeout;
    return *made;
}

void DownloadRelay::start(quint64 token, const QUrl &url, const Target &target)
{
    Loop &loop = loopFor();
    // Counted before posting, because the loop may handle the command and count it down at once.
    ++loop.assigned;
    loop.post(Loop::Start{token, url, target});
}

// Adds up what each loop noted at the end of its last turn; a start that is still queued is not in
// it.
int DownloadRelay::running() const
{
    int sum = 0;
    for (const auto &loop : m_loops)
        sum += loop->running;
    return sum;
}

void DownloadRelay::cancel(quint64 token)
{
    // Only the loop that runs the transfer knows the token; the others pass over it.
    for (const auto &loop : m_loops)
        loop->post(Loop::Cancel{token});
}

void DownloadRelay::setProgressInterval(int milliseconds)
{
    m_interval = milliseconds;
    for (const auto &loop : m_loops)
        loop->interval = milliseconds;
}

void DownloadRelay::setTimeout(int milliseconds)
{
    // The idle limit applies to running transfers from the loop's next turn, the connection
    // time-out only to those begun later. Loops made afterwards take the stored value.
    m_timeout = milliseconds;
    for (const auto &loop : m_loops)
        loop->timeout = milliseconds;
}

bool DownloadRelay::Target::isUsable() const
{
    // "a.mp4" fails for being relative and "/films/" for having no file name; "/films/a.mp4"
    // passes.
    return QDir::isAbsolutePath(path) && !QFileInfo(path).fileName().isEmpty();
}

QString DownloadRelay::unusableTarget()
{
    return QStringLiteral("Die Datei lässt sich nicht speichern: Der Download hat keinen gültigen Zielpfad.");
}

QString DownloadRelay::partPath(const QString &target)
{
    // "/films/a.mp4" becomes "/films/.a.mp4.laden.part". Being in the same folder, the part file
    // can take the target's place without a copy between drives. The clean-up at start-up finds
    // leftovers by the leading dot and this ending, so both have to change together.
    const QFileInfo info(target);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".laden.part");
}

} // namespace pelvanor
