#include "Pelvanor/selftest/Offline.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/ModelContext.h"
#include "Pelvanor/store/Prefs.h"
#include "Pelvanor/store/StoreContainer.h"

#include <filesystem>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace pelvanor::SelfTest {

namespace Offline {

Script::Script(AppModel &m)
    : model(m), engine(*m.downloads()), store(*m.container()->mainContext()), downloads(Prefs::folder(m.context()))
{
}

// Inserts a record already in the done state, bypassing the queue; its video address stays empty.
// The store takes ownership, and the returned pointer is the store's record.
DownloadRecord *Script::finished(const QString &filmID, const QString &title, const QString &channel,
                                 const QString &topic, const QString &filePath, bool withFile) const
{
    auto made = std::make_unique<DownloadRecord>(filmID, title, channel, topic, QString(), u"sd"_s, filePath);
    made->setState(DownloadState::done);
    if (withFile)
        writeFile(filePath, "film");
    return store.insert(std::move(made));
}

QString Script::inDownloads(const QString &name) const
{
    return downloads + u'/' + name;
}

// An empty list counts as filed. The list is held by reference, so it must outlive the wait.
QCoro::Task<void> Script::waitFiled(const QList<DownloadRecord *> &records) const
{
    // The records are the script's own and stay in the store while it waits.
    const std::function<bool()> filed = [&records] {
        return std::all_of(records.begin(), records.end(), [](const DownloadRecord *r) { return r->filed(); });
    };
    co_await poll(filed);
}

QCoro::Task<void> Script::reload() const
{
    // The load is made in a statement of its own: g++ 12 mishandles temporaries, such as the
    // default cancel token, inside a co_await expression.
    QCoro::Task<void> loading = model.reload();
    co_await std::move(loading);
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

// Replaces old contents but creates no folder; if the file cannot be opened, nothing is written
// and nothing reported.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QStringList names(const QString &folder)
{
    // Hidden and System make dot files and broken links show up too.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void removeTree(const QString &path)
{
    namespace fs = std::filesystem;
    const fs::path native(QFile::encodeName(path).toStdString());
    std::error_code error;
    // Looks at the link itself, not its target, so a path that is a link is left alone.
    const fs::file_status status = fs::symlink_status(native, error);
    if (error || fs::is_symlink(status))
        return;
    // remove_all never follows links, neither the path's own nor any inside it.
    fs::remove_all(native, error);
}

// A and B give ["A", "B"], an empty list gives []; quotes inside a text are not escaped.
QString listText(const QStringList &texts)
{
    QStringList quoted;
    for (const QString &text : texts)
        quoted.append(u'"' + text + u'"');
    return u'[' + quoted.join(u", "_s) + u']';
}

} // namespace Offline

QCoro::Task<void> runOffline(AppModel &model)
{
    Offline::Script script(model);
    co_await Offline::catalogueAndFiling(script);
    // Asks about the run; Script::finished, which makes a record, is something else.
    if (finished())
        co_return;
    co_await Offline::libraryAndMemory(script);
    if (finished())
        co_return;
    co_await Offline::sortingArchiveQueueSeries(script);
}

} // namespace pelvanor::SelfTest
