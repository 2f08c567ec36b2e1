#include "Executor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QThreadPool>

namespace pelvanor::Executor {

namespace detail {

namespace {

QThreadPool *pool(const char *name, int threads)
{
    auto *made = new QThreadPool;
    made->setObjectName(QString::fromLatin1(name));
    made->setMaxThreadCount(threads);
    return made;
}

// Made on first use and kept to the end; the core application's end waits for their work, as it
// does for Qt's global pool, while the objects that work reports to still exist.
struct Pools {
    Pools() : files(pool("Executor files", fileThreads)), encoding(pool("Executor encoding", encodingThreads))
    {
        qAddPostRoutine([] {
            Pools &pools = instance();
            pools.files->waitForDone();
            pools.encoding->waitForDone();
        });
    }
    static Pools &instance()
    {
        static Pools pools;
        return pools;
    }
    QThreadPool *files;
    QThreadPool *encoding;
};

} // namespace

QThreadPool &filePool()
{
    return *Pools::instance().files;
}

QThreadPool &encodingPool()
{
    return *Pools::instance().encoding;
}

void handOff(QThreadPool &pool, std::function<void()> job, std::function<void()> resume)
{
    // Made on the calling thread, so the queued call below runs there.
    auto *home = new QObject;
    pool.start([home, job = std::move(job), resume = std::move(resume)] {
        job();
        QMetaObject::invokeMethod(
            home,
            [home, resume] {
                home->deleteLater();
                resume();
            },
            Qt::QueuedConnection);
    });
}

} // namespace detail

Thread::Thread(const QString &name, std::function<void()> loop) : m_thread(QThread::create(std::move(loop)))
{
    m_thread->setObjectName(name);
    m_thread->start();
}

Thread::~Thread()
{
    m_thread->wait();
}

} // namespace pelvanor::Executor
