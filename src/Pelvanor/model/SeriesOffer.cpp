#include "Pelvanor/model/SeriesOffer.h"

#include "PelvanorKit/Format.h"

using namespace Qt::StringLiterals;

namespace pelvanor {

qint64 SeriesOffer::minutes() const
{
    qint64 sum = 0;
    for (const Film &f : films)
        sum += f.minutes();
    return sum;
}

qint64 SeriesOffer::bytes() const
{
    qint64 sum = 0;
    for (const Film &f : films)
        sum += f.size;
    return sum;
}

namespace Format {

QString offer(const SeriesOffer &offer)
{
    QString text = u"Zusammen "_s + length(offer.minutes());
    if (const qint64 bytes = offer.bytes(); bytes > 0)
        text += u", mindestens "_s + Format::bytes(bytes);
    // One full stop ends the sentence, also after an abbreviation ("1 Std.").
    if (!text.endsWith(u'.'))
        text += u'.';
    // The folder name is the one the downloads' group sub-folder gets.
    text += u" Sie kommen in den Ordner „"_s + FileName::safe(offer.topic, 80) + u"“ und laden der Reihe nach."_s;
    return text;
}

} // namespace Format
} // namespace pelvanor
