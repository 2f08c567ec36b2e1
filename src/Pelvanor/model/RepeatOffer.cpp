/*
 * Words the question from the two film lists: their sizes choose between the singular, "all" and
 * "some" forms, and the button for the new films appears only when comparing ids leaves some over.
 */
#include "Pelvanor/model/RepeatOffer.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace pelvanor {

QString RepeatOffer::title() const
{
    const qsizetype n = films.size();
    if (n == 1)
        return u"„"_s + films.first().title + u"“ noch einmal laden?"_s;
    // Comparing sizes is enough because the known films are a part of the request.
    if (known.size() == n)
        return u"Alle %1 Sendungen hast du schon"_s.arg(n);
    return u"%1 von %2 Sendungen hast du schon"_s.arg(known.size()).arg(n);
}

QList<Film> RepeatOffer::fresh() const
{
    // Films are matched by id alone, so differences in other fields don't matter; a set keeps each
    // check cheap for long series.
    QSet<QString> knownIds;
    for (const Film &f : known)
        knownIds.insert(f.id);
    QList<Film> result;
    for (const Film &f : films) {
        if (!knownIds.contains(f.id))
            result.append(f);
    }
    return result;
}

std::optional<QString> RepeatOffer::freshLabel() const
{
    if (films.size() < 2)
        return std::nullopt;
    const qsizetype m = fresh().size();
    if (m == 0)
        return std::nullopt;
    if (m == 1)
        return u"Nur die neue laden"_s;
    return u"Nur die %1 neuen laden"_s.arg(m);
}

QString RepeatOffer::allLabel() const
{
    if (films.size() == 1)
        return u"Noch einmal laden"_s;
    return u"Alle %1 laden"_s.arg(films.size());
}

QString RepeatOffer::message() const
{
    // The check for an empty list also guards the first() below.
    if (films.size() == 1 || known.isEmpty())
        return note + u'.';
    return u"Darunter „"_s + known.first().title + u"“: "_s + note + u'.';
}

} // namespace pelvanor
