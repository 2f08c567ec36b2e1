/*
 * Holds the fixed catalogue: the sender groups with their titles and channel names, and the
 * categories with their filter values and hints. It only supplies data; applying the filters is up
 * to the caller. The channel lists and the categories are built on first use, kept until the
 * program ends and handed out by reference, so callers share them and must not expect a copy.
 */
#include "Catalog.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace pelvanor {

QString title(SenderGroup group)
{
    switch (group) {
    case SenderGroup::both:
        return QStringLiteral("ARD und ZDF");
    case SenderGroup::ard:
        return QStringLiteral("ARD");
    case SenderGroup::zdf:
        return QStringLiteral("ZDF");
    case SenderGroup::alpine:
        return QStringLiteral("ORF und SRF");
    case SenderGroup::arte:
        return QStringLiteral("ARTE, alle Sprachen");
    case SenderGroup::arteEnglish:
        return QStringLiteral("ARTE auf Englisch");
    case SenderGroup::all:
        return QStringLiteral("Alle Sender");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // that checks switches can point out a new group without a title.
    return {};
}

// The returned reference stays valid until the program ends. Names are spelled with mixed case,
// such as "3Sat" and "ZDFneo", and are handed out just so.
const QStringList &channels(SenderGroup group)
{
    static const QStringList ard = {
        QStringLiteral("ARD"), QStringLiteral("ARD-alpha"), QStringLiteral("BR"),  QStringLiteral("HR"),
        QStringLiteral("MDR"), QStringLiteral("NDR"),       QStringLiteral("RBB"), QStringLiteral("rbtv"),
        QStringLiteral("SR"),  QStringLiteral("SWR"),       QStringLiteral("WDR"), QStringLiteral("ONE"),
        QStringLiteral("PHOENIX"), QStringLiteral("tagesschau24"),
    };
    static const QStringList zdf = {
        QStringLiteral("ZDF"), QStringLiteral("ZDFneo"), QStringLiteral("ZDFinfo"), QStringLiteral("ZDF-tivi"),
        QStringLiteral("3Sat"),
    };
    // Built from the two lists above, so it must come after them: 14 and 5 channels plus these 3
    // make 22. KiKA and Funk.net appear in this list alone; choosing only ZDF leaves them out.
    static const QStringList both = ard + zdf
        + QStringList{QStringLiteral("ARTE.DE"), QStringLiteral("KiKA"), QStringLiteral("Funk.net")};
    static const QStringList alpine = {QStringLiteral("ORF"), QStringLiteral("SRF")};
    static const QStringList arte = {
        QStringLiteral("ARTE.DE"), QStringLiteral("ARTE.FR"), QStringLiteral("ARTE.EN"),
        QStringLiteral("ARTE.ES"), QStringLiteral("ARTE.IT"), QStringLiteral("ARTE.PL"),
    };
    static const QStringList arteEnglish = {QStringLiteral("ARTE.EN")};
    static const QStringList none;
    switch (group) {
    case SenderGroup::both:
        return both;
    case SenderGroup::ard:
        return ard;
    case SenderGroup::zdf:
        return zdf;
    case SenderGroup::alpine:
        return alpine;
    case SenderGroup::arte:
        return arte;
    case SenderGroup::arteEnglish:
        return arteEnglish;
    case SenderGroup::all:
        // The group titled "Alle Sender" gets the empty list, the same as an unknown value. A
        // caller has to read empty as no limit on channels, not as no channel.
        break;
    }
    return none;
}

namespace {

// Each item must end in a null character, as a u"" literal does, because fromUtf16 finds the
// length by it. The text is copied into the new strings.
QStringList list(std::initializer_list<const char16_t *> items)
{
    QStringList out;
    out.reserve(qsizetype(items.size()));
    for (const char16_t *s : items)
        out.append(QString::fromUtf16(s));
    return out;
}

QList<Category> buildCategories()
{
    // The values are given by position, in the order qHash below lists the fields: topics, minimum
    // minutes, channels, excluded words. The three lists share one form, so swapping them still
    // compiles but changes the filter. "kinder", for example, has no topics, 50 minutes and two
    // channels, while "alle" has 0 minutes and empty lists. Hints repeat the limits 60, 80, 40, 25
    // and 50 in words and must change with them; the 20 of "serien" stands in no hint.
    return {
        Category{
            u"spielfilme"_s, u"Spielfilme"_s, u"film"_s,
            list({u"film", u"spielfilm", u"fernsehfilm", u"kino", u"fernsehspiel", u"herzkino", u"movie", u"cine",
                  u"cinéma", u"películas"}),
            60, {}, list({u"filmszene", u"rund um den film", u"filmgrößen", u"kurzfilm"}), true,
            u"Alles, was die Sender unter Film, Spielfilm, Fernsehfilm oder Kino führen, ab 60 Minuten. Die Suche findet auch Filme unter eigenem Thema."_s,
        },
        Category{
            u"filmlaenge"_s, u"In Spielfilmlänge"_s, u"clock"_s, {}, 80, {},
            list({u"sport",     u"magazin",     u"volle kanne", u"handball",  u"fußball",   u"fussball",
                  u"heute",     u"parlament",   u"bundestag",   u"live",      u"wetten",    u"show",
                  u"pokal",     u"biathlon",    u"tagesschau",  u"gottesdienst", u"konzert", u"sailgp",
                  u"olympia",   u"tennis",      u"talk",        u"phoenix",   u"plenum",    u"debatte",
                  u"weltcup",   u"formel 1",    u"ski alpin",   u"schwimmen", u"guten morgen", u"aktuell",
                  u"arena",     u"jass",        u"news",        u"wm 20",     u"em 20",     u"em der"}),
            false,
            u"Alles ab 80 Minuten, ohne Sport, Shows und Magazine. Hier stehen auch Filme, die der Sender unter eigenem Titel führt."_s,
        },
        Category{
            u"krimi"_s, u"Krimis"_s, u"hat.widebrim"_s,
            list({u"krimi", u"krimis", u"tatort", u"polizeiruf", u"soko", u"kommissar", u"kommissarin", u"mord",
                  u"thriller"}),
            40, {}, {}, false, u"Tatort, Polizeiruf und die Krimireihen, ab 40 Minuten."_s,
        },
        Category{
            u"serien"_s, u"Serien"_s, u"rectangle.stack"_s, list({u"serie", u"serien", u"staffel"}), 20, {}, {},
            false, u"Themen, die Serie oder Staffel im Namen tragen. Einzelne Serien findet die Suche."_s,
        },
        Category{
            u"dokus"_s, u"Dokus"_s, u"binoculars"_s,
            list({u"doku", u"dokus", u"dokumentation", u"dokumentationen", u"dokumentarfilm",
                  u"dokumentarfilmzeit", u"reportage", u"reportagen"}),
            25, {}, {}, false, u"Dokumentationen, Dokumentarfilme und Reportagen ab 25 Minuten."_s,
        },
        Category{
            u"kinder"_s, u"Kinderfilme"_s, u"teddybear"_s, {}, 50, list({u"KiKA", u"ZDF-tivi"}), {}, false,
            u"Filme von KiKA und ZDFtivi ab 50 Minuten."_s,
        },
        Category{
            u"alle"_s, u"Alle Sendungen"_s, u"tray.full"_s, {}, 0, {}, {}, false,
            u"Die ganze Liste, neueste zuerst."_s,
        },
    };
}

} // namespace

// The order is the one written in buildCategories, from "spielfilme" to "alle".
const QList<Category> &Category::all()
{
    static const QList<Category> categories = buildCategories(); // thread-safe one-time construction
    return categories;
}

std::optional<Category> Category::named(const QString &id)
{
    // Ids are compared exactly, including case: "krimi" is found, "Krimi" and the title "Krimis"
    // are not. The caller gets a copy of the entry, or none for an unknown id.
    for (const auto &c : all()) {
        if (c.id == id)
            return c;
    }
    return std::nullopt;
}

size_t qHash(const Category &c, size_t seed)
{
    // Equal categories must give equal hashes, so a field that the comparison ignores must not be
    // added here. The lists count by content and order, and the seed comes from the hash
    // container.
    return qHashMulti(seed, c.id, c.title, c.symbol, c.topics, c.minMinutes, c.channels, c.excluded,
                      c.searchIgnoresTopics, c.hint);
}

} // namespace pelvanor
