/*
 * Turns a record, its stock entry and the engine's jobs into what one list row shows, and decides
 * what a section's button offers. make() gathers jobs and flags once; the symbol, status and bar
 * methods then choose from them but read the record anew on each call, so a row must not outlive
 * its record. For a section, look() picks label and state by testing the records, and button()
 * calls look() and binds the action to the records chosen at that moment.
 */
#include "Pelvanor/UI/DownloadRow.h"

#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/DownloadRecord.h"

#include "PelvanorKit/Format.h"

#include <cmath>

#include <QPointer>

using namespace Qt::StringLiterals;

namespace pelvanor {

int wholePercent(double fraction)
{
    // Written as a negation so that NaN gives 0 too, as zero and negative fractions do.
    if (!(fraction > 0))
        return 0;
    // The re-encoder reports whole percents divided by 100; 0.29 * 100 is 28.999… in binary.
    return int(std::min(100.0, std::floor(fraction * 100 + 1e-6)));
}

QString transferText(const Job::Bytes &p)
{
    QString text = Format::bytes(p.received) + u" von "_s + Format::bytes(p.expected);
    // The limit also keeps the division below away from zero: 60,000,000 bytes still to come at
    // 2,000,000 a second hand 30 seconds to Format::remaining.
    if (p.speed > 1000) {
        text += u" · "_s + Format::bytes(qint64(p.speed)) + u"/s"_s;
        if (p.received < p.expected)
            text += u" · "_s + Format::remaining(double(p.expected - p.received) / p.speed);
    }
    return text;
}

QString DownloadRow::versionShown(const DownloadRecord *record, const Stock::Entry &entry, const QString &label)
{
    if (record->episode() >= 1)
        return {};
    // With two versions in the entry, "Deutsch" stays, since it then tells the lines apart.
    if (entry.items.size() == 1 && label == u"Deutsch"_s)
        return {};
    return label;
}

DownloadRow DownloadRow::make(const AppModel &model, const DownloadRecord *record, const Stock::Entry &entry,
                              const QString &label)
{
    const DownloadManager *downloads = model.downloads();
    const QUuid uuid = record->uuid();
    DownloadRow row;
    row.record = record;
    row.transfer = downloads->job(uuid, Job::Kind::transfer);
    row.tags = downloads->job(uuid, Job::Kind::tags);
    row.filing = downloads->job(uuid, Job::Kind::filing);
    row.shrink = downloads->job(uuid, Job::Kind::shrink);
    // Ordered so that the library is asked only about finished, unfiled records, and only when
    // there is a seen store.
    row.inLibrary = !record->filed() && record->state() == DownloadState::done && model.seen()
        && model.seen()->libraryHolds(*record);
    // Taken from the entry's stage, so all rows of one entry share it.
    row.missing = entry.stage == Stock::Stage::missing;
    row.version = versionShown(record, entry, label);
    return row;
}

bool DownloadRow::failed() const
{
    return record->state() == DownloadState::failed;
}

QString DownloadRow::symbol() const
{
    // A record that is not done is shown by its state alone. For a done one the order of the tests
    // below is the precedence: a shrunk film that the library already holds gets the warning
    // triangle, not the shrink arrows.
    switch (record->state()) {
    case DownloadState::waiting:
        return u"clock"_s;
    case DownloadState::loading:
        return u"arrow.down.circle"_s;
    case DownloadState::failed:
        return u"exclamationmark.triangle"_s;
    case DownloadState::cancelled:
        return u"xmark.circle"_s;
    case DownloadState::done:
        break;
    }
    if (missing)
        return u"questionmark.folder"_s;
    if (record->filed())
        return u"externaldrive.badge.checkmark"_s;
    if (inLibrary)
        return u"exclamationmark.triangle"_s;
    if (record->shrunk())
        return u"arrow.down.right.and.arrow.up.left"_s;
    return u"film"_s;
}

QString DownloadRow::line(const QStringList &parts) const
{
    QStringList kept;
    // Dropping empty parts here lets callers pass a channel or version unchecked: an empty channel
    // leaves no stray separator.
    for (const QString &part : QStringList{version} + parts) {
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(u" · "_s);
}

QString DownloadRow::status() const
{
    // The first match wins: the record's state, then running or waiting jobs, then where the film
    // lies. A done record that is being re-encoded thus shows its progress rather than its channel
    // and size.
    const DownloadRecord &r = *record;
    switch (r.state()) {
    case DownloadState::failed:
        return line({r.message().isEmpty() ? u"Fehlgeschlagen"_s : r.message()});
    case DownloadState::waiting:
        return line({u"Wartet"_s});
    case DownloadState::cancelled:
        return line({u"Abgebrochen"_s});
    case DownloadState::loading:
        // Without an announced length there is nothing to measure against, so the line falls back
        // to the plain "Lädt".
        if (transfer.bytes && transfer.bytes->expected > 0)
            return line({transferText(*transfer.bytes)});
        return line({u"Lädt"_s});
    case DownloadState::done:
        break;
    }
    if (shrink.isWaiting())
        return line({u"Wartet aufs Verkleinern"_s});
    // A job that has not yet reported a fraction reads as 0 %.
    if (shrink.isRunning())
        return line({u"Wird verkleinert · "_s + QString::number(wholePercent(shrink.fraction.value_or(0))) + u" %"_s});
    if (filing.isActive())
        return line({u"Wird in Jellyfin abgelegt …"_s});
    if (tags.isActive())
        return line({u"Angaben werden eingetragen …"_s});
    if (r.filed()) {
        // Falls back from the filing time to the finishing time and then to the creation time, so
        // there is a date to show even when the first two are unset.
        const QDateTime when = r.filedAt().value_or(r.finishedAt().value_or(r.createdAt()));
        return line({u"Abgelegt am "_s + Format::day(when), Format::bytes(r.bytes())});
    }
    if (missing)
        return line({r.channel()});
    if (inLibrary)
        return line({u"Liegt schon in Jellyfin"_s, r.channel(), Format::bytes(r.bytes())});
    return line({r.channel(), Format::bytes(r.bytes())});
}

std::optional<std::optional<double>> DownloadRow::transferBar() const
{
    if (record->state() != DownloadState::loading || !transfer.isRunning())
        return std::nullopt;
    // Building in place sets the outer optional even when the fraction is empty. An empty outer
    // value means no bar, an empty inner one a bar of unknown progress.
    return std::optional<std::optional<double>>(std::in_place, transfer.fraction);
}

std::optional<double> DownloadRow::shrinkBar() const
{
    // Unlike the transfer, a re-encoding without a fraction gets no bar at all; its status line
    // still shows 0 %.
    if (shrink.isRunning() && shrink.fraction)
        return std::min(*shrink.fraction, 1.0);
    return std::nullopt;
}

QString StageHeader::text(Stock::Stage stage, qsizetype records)
{
    return Stock::title(stage) + u" · "_s + QString::number(records);
}

namespace {

bool running(DownloadRecord *r)
{
    return r->state() == DownloadState::waiting || r->state() == DownloadState::loading;
}

bool ended(DownloadRecord *r)
{
    return r->state() == DownloadState::failed || r->state() == DownloadState::cancelled;
}

} // namespace

std::optional<StageHeader::Look> StageHeader::look(const DownloadWork &work, Stock::Stage stage, const AnyRecord &any)
{
    // An unset rule counts as false, so the button is disabled instead of an empty function being
    // called. The rule is copied into the test, which therefore does not depend on this call's
    // argument.
    const auto holds = [](const std::function<bool(DownloadRecord *)> &rule) {
        return [rule](DownloadRecord *r) { return rule && rule(r); };
    };
    switch (stage) {
    case Stock::Stage::loading:
        // Cancelling comes before retrying: with one record loading and three failed the button
        // cancels, and it offers the retry only once nothing waits or loads.
        if (any(running))
            return Look{u"Alle abbrechen"_s, {}, true};
        if (any(ended))
            return Look{u"Noch einmal laden"_s, {}, true};
        return std::nullopt;
    case Stock::Stage::original:
        // This button is shown even when no record can be shrunk, but then disabled.
        return Look{u"Alle verkleinern …"_s,
                    u"Alle Filme dieses Abschnitts in HEVC umrechnen: etwa halb so groß bei gleichem Bild"_s,
                    any(holds(work.canShrink))};
    case Stock::Stage::shrunk:
        return Look{u"Alle in Jellyfin ablegen …"_s,
                    u"Alle verkleinerten Filme in Jellyfin ablegen. Aus dem Download-Ordner verschwinden sie dabei."_s,
                    any(holds(work.canFile))};
    case Stock::Stage::missing:
        return Look{u"Aus der Liste nehmen"_s, {}, true};
    case Stock::Stage::filed:
        break;
    }
    return std::nullopt;
}

std::optional<Command> StageHeader::button(AppModel &model, const DownloadWork &work, Stock::Stage stage,
                                           const QList<DownloadRecord *> &records)
{
    const std::optional<Look> shown = look(work, stage, [&records](const std::function<bool(DownloadRecord *)> &test) {
        return std::any_of(records.begin(), records.end(), test);
    });
    if (!shown)
        return std::nullopt;
    // Holds the picked records weakly, because the command can be run long after it was made and a
    // record may be deleted in between.
    const auto pick = [&records](const std::function<bool(DownloadRecord *)> &rule) {
        QList<QPointer<DownloadRecord>> out;
        for (DownloadRecord *r : records) {
            if (rule && rule(r))
                out.append(r);
        }
        return out;
    };
    // Run inside the action, this drops the records that are gone by then.
    const auto strong = [](const QList<QPointer<DownloadRecord>> &list) {
        QList<DownloadRecord *> out;
        for (const auto &r : list) {
            if (r)
                out.append(r.data());
        }
        return out;
    };
    QPointer<DownloadManager> downloads(model.downloads());
    Command c{shown->label, {}, shown->help, shown->enabled, false, {}};
    switch (stage) {
    case Stock::Stage::loading:
        // The label tells the two commands apart, so its text must stay the same here and in
        // look(). The list is picked while the lambda is made, not on the click, so records that
        // join the section later are not touched.
        if (shown->label == u"Alle abbrechen"_s) {
            c.action = [downloads, list = pick(running), strong] {
                if (downloads)
                    for (DownloadRecord *r : strong(list))
                        downloads->cancel(r);
            };
        } else {
            c.action = [downloads, list = pick(ended), strong] {
                if (downloads)
                    for (DownloadRecord *r : strong(list))
                        downloads->retry(r);
            };
        }
        break;
    case Stock::Stage::original:
        c.action = [work, list = pick(work.canShrink), strong] {
            if (work.offerShrink && !list.isEmpty())
                work.offerShrink(strong(list));
        };
        break;
    case Stock::Stage::shrunk:
        c.action = [work, list = pick(work.canFile), strong] {
            if (work.offerFiling && !list.isEmpty())
                work.offerFiling(strong(list));
        };
        break;
    case Stock::Stage::missing:
        // The rule accepts each record, so the whole section is taken off the list.
        c.action = [downloads, list = pick([](DownloadRecord *) { return true; }), strong] {
            if (downloads)
                for (DownloadRecord *r : strong(list))
                    downloads->remove(r);
        };
        break;
    case Stock::Stage::filed:
        break;
    }
    return c;
}

} // namespace pelvanor
