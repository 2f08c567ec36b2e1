#pragma once

#include "Pelvanor/store/DownloadRecord.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

namespace pelvanor {

// The question whether to re-encode finished downloads to HEVC.
struct ShrinkOffer {
    QUuid id; // new for every offer
    // Held weakly: the user may remove a record while the question is open.
    QList<QPointer<DownloadRecord>> records;

    // A new offer of these records.
    static ShrinkOffer of(const QList<DownloadRecord *> &records);

    // The records still there, in order.
    QList<DownloadRecord *> alive() const;
    // The sum of the records' sizes.
    qint64 bytes() const;

    bool operator==(const ShrinkOffer &) const = default;
};

namespace Format {
// "Pelvanor rechnet den Film in HEVC um, …": singular for exactly one record, else plural.
QString offer(const ShrinkOffer &offer);
} // namespace Format

} // namespace pelvanor
