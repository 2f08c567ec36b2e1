#pragma once

// The offline self-test's script: the program driven end to end on the sample films, in the test
// folders, with no transfer, tagging or re-encoding. Its three stretches run in this order in one
// task on the GUI thread; the last one prints the summary and ends the run.

#include "Pelvanor/selftest/Script.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace pelvanor {

class AppModel;
class DownloadManager;
class DownloadRecord;
class ModelContext;

namespace SelfTest::Offline {

// The folders of test mode under the names the user is told. The checks compare with these, never
// with what the program's own settings readers say: a program that puts its files elsewhere fails.
namespace Places {
inline const QString downloads = QStringLiteral("/tmp/Pelvanor-downloads");
inline const QString library = QStringLiteral("/tmp/Pelvanor-library");
inline const QString films = QStringLiteral("/tmp/Pelvanor-library/Filme");
} // namespace Places

// What every stretch works with: the model a user drives, its engine and store, and the download
// folder the program names, where the script puts the files of its finished records.
struct Script {
    explicit Script(AppModel &model);

    AppModel &model;
    DownloadManager &engine;
    ModelContext &store;
    QString downloads;

    // A finished record of a test film, inserted into the store; with `withFile` a file holding
    // "film" is made (or made anew) at its path.
    DownloadRecord *finished(const QString &filmID, const QString &title, const QString &channel,
                             const QString &topic, const QString &filePath, bool withFile = true) const;
    // The path of a name in the download folder.
    QString inDownloads(const QString &name) const;
    // Waits until every record is filed: up to 25 looks, 0.2 s apart; the checks after it tell
    // whether it happened.
    QCoro::Task<void> waitFiled(const QList<DownloadRecord *> &records) const;
    // The film list of the page shown, loaded anew.
    QCoro::Task<void> reload() const;
};

// 7 catalogue checks, then 10 of filing.
QCoro::Task<void> catalogueAndFiling(Script &script);
// 15 checks of automatic filing, the library and the memory of loaded films.
QCoro::Task<void> libraryAndMemory(Script &script);
// 30 checks of sorting, the archive, the queue and series, then the summary.
QCoro::Task<void> sortingArchiveQueueSeries(Script &script);

// ---- small helpers of the stretches ----
bool exists(const QString &path);
// Makes the file anew with these bytes; a failure shows in the checks that follow.
void writeFile(const QString &path, const QByteArray &bytes);
// The names in a folder; none when it cannot be listed.
QStringList names(const QString &folder);
// Removes a fixed folder of /tmp with everything in it, but never through a symbolic link: a link
// at that name stays as it is, and so does what it points to.
void removeTree(const QString &path);
// ["a", "b"], for a detail.
QString listText(const QStringList &texts);

} // namespace SelfTest::Offline
} // namespace pelvanor
