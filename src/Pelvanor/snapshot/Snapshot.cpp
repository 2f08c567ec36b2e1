// The snapshot run's inputs and the situations it prepares; the run itself is in SnapshotRun.cpp.
#include "Pelvanor/snapshot/Snapshot.h"

#include "Pelvanor/developer/StartUp.h"
#include "Pelvanor/store/DownloadRecord.h"

#include "PelvanorKit/Film.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include <QLinearGradient>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace pelvanor::Snapshot {

namespace {

// Turns developer switches and the store's records into what a snapshot run needs: its request or
// refusal, picture paths and sample content. The functions keep no state between calls and wait
// for nothing. A refusal builds on the request, so a run nobody asked for is never refused. The
// record choosers filter the list in the order it arrives and hand back the same pointers, owning
// none, and the chosen records then feed the selection or the filing offer.
bool finished(const DownloadRecord *record)
{
    return record->state() == DownloadState::done;
}

// Keeps list order and may give fewer than `count`, even none. `also` is asked about finished
// records only, and the walk stops once enough are found.
QList<DownloadRecord *> firstFinished(const QList<DownloadRecord *> &records, qsizetype count,
                                      const std::function<bool(const DownloadRecord *)> &also)
{
    QList<DownloadRecord *> chosen;
    for (DownloadRecord *r : records) {
        if (chosen.size() == count)
            break;
        if (finished(r) && also(r))
            chosen.append(r);
    }
    return chosen;
}

} // namespace

std::chrono::milliseconds Request::wait(double seconds) const
{
    // Rounds to the nearest millisecond after scaling: 0.8 seconds at pace 1.5 gives 1200 ms.
    return std::chrono::milliseconds(std::llround(seconds * pace * 1000));
}

std::optional<Request> request(const DeveloperSwitches &switches)
{
    if (!switches.snapshot || switches.snapshot->isEmpty())
        return std::nullopt;
    Request r{*switches.snapshot, std::nullopt, switches.snapshotPace};
    if (switches.snapshotPages) {
        // "batch,,sort" gives two names. A lone "," gives an empty set, which is not the same as
        // no filter: `allows` then rejects every name.
        const QStringList names = switches.snapshotPages->split(u',', Qt::SkipEmptyParts);
        r.pages = QSet<QString>(names.begin(), names.end());
    }
    return r;
}

std::optional<Refusal> refusal(const DeveloperSwitches &switches)
{
    if (!request(switches))
        return std::nullopt;
    // Tested before the self-test, so when both conditions hold the refusal that ends the program
    // wins.
    if (!switches.testStore)
        return Refusal{u"SNAPSHOT refused: set APP_STORE to a file in /tmp"_s, true};
    if (switches.selfTest)
        return Refusal{u"SNAPSHOT refused: a self-test or probe runs in this process"_s, false};
    return std::nullopt;
}

QString picturePath(const QString &folder, const QString &page, Pass pass)
{
    return folder + u'/' + page + u'-' + rawValue(pass) + u".png"_s;
}

TMDB::Info demoFacts(const Film &film)
{
    return TMDB::Info{1, u"tt1234567"_s, film.title, u"The House by the Dyke"_s, 2021, 92, QString(), u"/seed.jpg"_s};
}

QImage demoPoster()
{
    const QSizeF size(240, 360);
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    // From the start to the end point along 60 degrees (downwards to the right), spanning the
    // whole picture: the corners' projections on that direction.
    const double angle = 60 * std::numbers::pi / 180;
    const QPointF direction(std::cos(angle), std::sin(angle));
    // Half the picture's extent along the direction: (240 × 0.5 + 360 × 0.866) / 2 is about 215.9.
    // The gradient therefore starts near (12, -7), just outside the picture, yet the top left
    // corner gets exactly the first colour.
    const double half = (size.width() * direction.x() + size.height() * direction.y()) / 2;
    const QPointF centre(size.width() / 2, size.height() / 2);
    QLinearGradient gradient(centre - direction * half, centre + direction * half);
    gradient.setColorAt(0, QColor(0x58, 0x56, 0xd6)); // indigo
    gradient.setColorAt(1, QColor(0x30, 0xb0, 0xc7)); // teal
    QPainter painter(&image);
    // Covers every pixel, which matters because a new QImage starts with uninitialised contents.
    painter.fillRect(image.rect(), gradient);
    return image;
}

DownloadRecord *pageChoice(const QList<DownloadRecord *> &records, bool library)
{
    QList<DownloadRecord *> candidates;
    for (DownloadRecord *r : records) {
        if (finished(r) && r->filed() == library)
            candidates.append(r);
    }
    // The sort must be stable: untagged A, tagged B, tagged C become B, C, A, so B wins. With no
    // tagged record the order stays and A wins.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const DownloadRecord *a, const DownloadRecord *b) { return a->tagged() && !b->tagged(); });
    return candidates.isEmpty() ? nullptr : candidates.front();
}

QList<DownloadRecord *> batchChoice(const QList<DownloadRecord *> &records)
{
    return firstFinished(records, 3, [](const DownloadRecord *r) { return !r->filed(); });
}

QList<DownloadRecord *> versionsChoice(const QList<DownloadRecord *> &records)
{
    QList<DownloadRecord *> chosen;
    // Neither state nor number is limited here, so unfinished records count too.
    for (DownloadRecord *r : records) {
        if (r->title().contains(u"Goldfinger"_s))
            chosen.append(r);
    }
    return chosen;
}

QList<DownloadRecord *> filingChoice(const QList<DownloadRecord *> &records)
{
    return firstFinished(records, 3, [](const DownloadRecord *) { return true; });
}

FilingOffer filingOffer(const QList<DownloadRecord *> &records)
{
    static const QString shown[] = {
        u"Filme/Das Haus am Deich (2021)/Das Haus am Deich (2021).mp4"_s,
        u"Filme/James Bond 007 - GoldenEye/James Bond 007 - GoldenEye - Englisch.mp4"_s,
        u"Serien/Kommissarin Brandt/Season 02/Kommissarin Brandt - S02E01 - Kalte Spur.mp4"_s,
    };
    FilingOffer offer{QUuid::createUuid(), {}, 0};
    // Five records give three plans, one record gives one, an empty list none.
    const qsizetype pairs = std::min(records.size(), qsizetype(std::size(shown)));
    for (qsizetype i = 0; i < pairs; ++i)
        offer.plans.append({QUuid::createUuid(), records.at(i), u"/tmp/x"_s, shown[i], false, QString(), QString()});
    // Both indexes below need two plans; a single plan stays without note or duplicate mark.
    if (offer.plans.size() >= 2) {
        offer.plans[0].duplicate = true;
        offer.plans[0].note = u"Die deutsche Fassung liegt schon in Jellyfin."_s;
        offer.plans[1].note = u"Kommt als englische Fassung neben die deutsche Fassung."_s;
    }
    return offer;
}

QStringList sortFiles()
{
    // The order matters: the run gives the first item a year and an IMDb id belonging to this
    // film.
    return {u"James Bond 007 - GoldenEye (Englisch).mp4"_s,
            u"James Bond 007 - In tödlicher Mission - Spielfilm, Großbritannien 1981 (Englisch).mp4"_s,
            u"Niko 3 - Reise zu den Polarlichtern.mp4"_s};
}

std::unique_ptr<DownloadRecord> earlierRecord(const Film &film)
{
    auto record = std::make_unique<DownloadRecord>(u"earlier"_s, film.title, film.channel, film.topic, QString(), u"sd"_s,
                                                   u"/tmp/x.mp4"_s);
    record->setState(DownloadState::done);
    // A fixed UTC time instead of the clock, so every run notes the same moment.
    record->setFinishedAt(QDateTime::fromSecsSinceEpoch(1796000000, Qt::UTC));
    return record;
}

} // namespace pelvanor::Snapshot
