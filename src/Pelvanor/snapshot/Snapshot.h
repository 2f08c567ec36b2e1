#pragma once

#include "Pelvanor/engine/FilingOffer.h"
#include "Pelvanor/snapshot/WindowCapture.h"

#include "PelvanorKit/Enum.h"
#include "PelvanorKit/TMDB.h"

#include <chrono>
#include <memory>
#include <optional>

#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

namespace pelvanor {

class AppModel;
class Application;
class DownloadRecord;
struct DeveloperSwitches;
struct Film;

// The snapshot run, the program's own gallery: started by `APP_SNAPSHOT` on a test store, it walks
// the main window through every sidebar page and a fixed set of prepared situations (several
// downloads chosen, two language versions, the filing sheet, a film loaded before with the repeat
// question, the sorting sheet, every settings tab), each in the light and the dark appearance,
// photographs the window into the folder `APP_SNAPSHOT` names for each (a PNG and its layout file),
// prints "SNAPSHOT done <folder>" and ends the program: with status 1 when a picture could not be
// written, else 0. The pictures show sample content when `APP_SEED` "1" filled the store.
namespace Snapshot {

// The two appearances every page is photographed in, in this order.
enum class Pass { light, dark };
constexpr auto rawTexts(Pass)
{
    return std::to_array<RawText<Pass>>({{Pass::light, u"light"}, {Pass::dark, u"dark"}});
}
inline constexpr auto passes = allValues<Pass>();

// What the developer switches ask of a run.
struct Request {
    QString folder; // as given: one ending in "/" gives pictures with "//" in their paths
    // The page filter: the names split at ",", empty pieces dropped, blanks and case kept; none:
    // every page. The empty set selects no page at all.
    std::optional<QSet<QString>> pages;
    double pace = 1; // every wait is this many times as long

    bool allows(const QString &name) const { return !pages || pages->contains(name); }
    std::chrono::milliseconds wait(double seconds) const;

    bool operator==(const Request &) const = default;
};

// The run asked for: none while `APP_SNAPSHOT` is absent or empty.
std::optional<Request> request(const DeveloperSwitches &switches);

// Why an asked-for run does not start.
struct Refusal {
    QString line; // for standard output
    bool ends;    // the program ends with status 1; else it goes on without the run
    bool operator==(const Refusal &) const = default;
};
// Outside a test store the run refuses and ends the program; beside a self-test or probe, which
// drives the same model and ends the program itself, it refuses and lets that run go on.
std::optional<Refusal> refusal(const DeveloperSwitches &switches);

// "<folder>/<page>-<pass>.png", nothing normalised.
QString picturePath(const QString &folder, const QString &page, Pass pass);

// ---- the prepared situations ----
// The TMDb facts the first sample film shows, as if looked up.
TMDB::Info demoFacts(const Film &film);
// Its poster: 240 × 360, a gradient from indigo to teal at 60 degrees.
QImage demoPoster();

// The record the page "Downloads" (or with `library` the page "In Jellyfin") shows: of the
// finished records not filed (filed), oldest first, the first tagged one, else the first; none
// when there is none.
DownloadRecord *pageChoice(const QList<DownloadRecord *> &records, bool library);
// The batch: the first three finished records not filed, oldest first.
QList<DownloadRecord *> batchChoice(const QList<DownloadRecord *> &records);
// The two language versions: every record whose title holds "Goldfinger".
QList<DownloadRecord *> versionsChoice(const QList<DownloadRecord *> &records);
// The filing sheet's films: the first three finished records, filed or not.
QList<DownloadRecord *> filingChoice(const QList<DownloadRecord *> &records);
// The filing question for them: one plan per record and demo target, as many as the shorter list
// has; with two or more, the first is a duplicate and the first two carry notes.
FilingOffer filingOffer(const QList<DownloadRecord *> &records);
// The sorting sheet's file names in "/tmp/import/".
QStringList sortFiles();

// A finished record of `film` from before, never put into the store: the memory of loaded films
// learns from it that the film was loaded on 30 November 2026.
std::unique_ptr<DownloadRecord> earlierRecord(const Film &film);

// The main window's last start-up step: nothing unless the switches ask for a run; a refusal
// prints its line (and ends the program with status 1 outside a test store); otherwise the run
// starts on the GUI thread and this returns at once. Lines go to `out`.
void runIfRequested(AppModel &model, Application &application, const DeveloperSwitches &switches,
                    const WindowCapture::Output &out = WindowCapture::standardOutput());

} // namespace Snapshot
} // namespace pelvanor
