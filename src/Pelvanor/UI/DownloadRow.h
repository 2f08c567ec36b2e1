#pragma once

#include "Pelvanor/UI/DownloadActions.h"
#include "Pelvanor/engine/DownloadManager.h"

#include "PelvanorKit/Stock.h"

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

namespace pelvanor {

class AppModel;
class DownloadRecord;

// The whole percent a fraction from 0 to 1 stands for: truncated, yet a fraction that is a whole
// percent in decimal (0.29) gives that percent although its binary form lies just below it.
int wholePercent(double fraction);

// "<received> von <expected>", then " · <speed>/s" above 1000 bytes a second and, while bytes are
// still to come, " · noch …".
QString transferText(const Job::Bytes &bytes);

// One record inside a row of the download list: its bars and its status line.
struct DownloadRow {
    const DownloadRecord *record = nullptr;
    // The engine's work on the record, kind by kind.
    Job transfer = Job(Job::Kind::transfer);
    Job tags = Job(Job::Kind::tags);
    Job filing = Job(Job::Kind::filing);
    Job shrink = Job(Job::Kind::shrink);
    bool inLibrary = false;          // the library holds the film though this one is not filed
    bool missing = false;
    QString version;                 // the language label shown first, or empty

    // What the engine and the library index say of the record; `label` is its entry's version label.
    static DownloadRow make(const AppModel &model, const DownloadRecord *record, const Stock::Entry &entry,
                            const QString &label);
    // The label shown before the status: none for an episode, nor for the only, German, version.
    static QString versionShown(const DownloadRecord *record, const Stock::Entry &entry, const QString &label);

    QString symbol() const;
    QString status() const;
    // The version first, empty parts dropped, the rest joined by " · ".
    QString line(const QStringList &parts) const;
    bool failed() const;

    // The transfer bar: nothing when there is none, else the fraction done, or nothing inside for
    // a bar that cannot know (no length announced).
    std::optional<std::optional<double>> transferBar() const;
    // The re-encoding bar's fraction, when it runs.
    std::optional<double> shrinkBar() const;
};

// The section heads of the download list.
namespace StageHeader {
// "<stage title> · <number of records>".
QString text(Stock::Stage stage, qsizetype records);

// How the header's button looks. `any` tells whether some record of the section passes a test; it
// may stop at the first that does, so a long section is not walked to draw its header.
struct Look {
    QString label;
    QString help;
    bool enabled = true;
    bool operator==(const Look &) const = default;
};
using AnyRecord = std::function<bool(const std::function<bool(DownloadRecord *)> &test)>;
std::optional<Look> look(const DownloadWork &work, Stock::Stage stage, const AnyRecord &any);

// The one button that suits the stage and its records, if any, acting on the records it picks now.
std::optional<Command> button(AppModel &model, const DownloadWork &work, Stock::Stage stage,
                              const QList<DownloadRecord *> &records);
} // namespace StageHeader

} // namespace pelvanor
