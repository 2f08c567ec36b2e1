/*
 * Builds the question about re-encoding chosen downloads and the German text that asks it. Because
 * the records are held weakly, the size sum goes through alive(), which leaves out those deleted
 * since the offer was made.
 */
#include "Pelvanor/model/ShrinkOffer.h"

#include "PelvanorKit/Format.h"

using namespace Qt::StringLiterals;

namespace pelvanor {

ShrinkOffer ShrinkOffer::of(const QList<DownloadRecord *> &records)
{
    ShrinkOffer offer{QUuid::createUuid(), {}};
    for (DownloadRecord *r : records)
        offer.records.append(r);
    return offer;
}

QList<DownloadRecord *> ShrinkOffer::alive() const
{
    // These are plain pointers again, valid only as long as their records, so fetch the list anew
    // rather than keep it.
    QList<DownloadRecord *> out;
    for (const QPointer<DownloadRecord> &r : records) {
        if (r)
            out.append(r.data());
    }
    return out;
}

qint64 ShrinkOffer::bytes() const
{
    qint64 sum = 0;
    for (const DownloadRecord *r : alive())
        sum += r->bytes();
    return sum;
}

namespace Format {

QString offer(const ShrinkOffer &offer)
{
    // Counts the records as offered, deleted ones included, whereas the size below covers only
    // those still alive.
    const bool one = offer.records.size() == 1;
    return u"Pelvanor rechnet "_s + (one ? u"den Film"_s : u"die Filme"_s)
        + u" in HEVC um, einen nach dem anderen. Aus "_s + bytes(offer.bytes())
        + u" wird etwa die Hälfte, das Bild sieht gleich aus. "_s + u"Das dauert pro Spielfilm rund eine Viertelstunde. "_s
        + (one ? u"Das Original wird"_s : u"Die Originale werden"_s) + u" danach ersetzt und "_s
        + (one ? u"lässt"_s : u"lassen"_s) + u" sich nur durch erneutes Laden zurückholen."_s;
}

} // namespace Format

} // namespace pelvanor
