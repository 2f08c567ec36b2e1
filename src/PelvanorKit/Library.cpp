#include "Library.h"

#include "Film.h"
#include "Text.h"

#include <algorithm>
#include <limits>

#include <QList>
#include <QRegularExpression>

namespace pelvanor::Library {

namespace {

// Room a film file needs beyond its folder's name: " - Original" and a dot with up to four letters.
constexpr int filmFileTail = 16;

bool isTidyEdge(QChar c)
{
    return c == u' ' || c == u'-' || c == u'\u2013' || c == u',' || c == u':';
}

// Digits with at most one leading sign and nothing else (ASCII digits only), held within a million
// either way, which is as far out of every range asked for here.
std::optional<int> wholeNumber(QStringView text)
{
    const auto n = Text::integer(text);
    if (!n)
        return std::nullopt;
    return int(std::clamp<qint64>(*n, -1'000'000, 1'000'000));
}

std::optional<int> yearIn1900s2000s(QStringView text)
{
    const auto n = wholeNumber(text);
    if (n && *n >= 1900 && *n <= 2099)
        return n;
    return std::nullopt;
}

struct Group {
    qsizetype start;
    qsizetype length;
    QString text;
    bool cut;
};

// The episode file's name "Show - S01E02 - Title" within `bytes`. The code must survive any cut
// (two episodes would share a name, and the media server finds the episode by it), so a name too
// long in bytes loses from the show, down to half the room, and from the title instead.
QString episodeFile(const QString &joined, const QString &showFolder, const QString &code, int bytes)
{
    const QString full = FileName::safe(joined, 150, std::numeric_limits<int>::max());
    if (Text::utf8Size(full) <= bytes)
        return full;
    // The show folder is safe already, so the safe text still begins with it and the code: the
    // character cut lies beyond them (80 + 9 of 150).
    const QString middle = QStringLiteral(" - ") + code;
    const qsizetype head = showFolder.size() + middle.size();
    if (!full.startsWith(showFolder + middle))
        return FileName::safe(joined, 150, bytes);
    const QString rest = full.mid(head);
    const qsizetype room = bytes - Text::utf8Size(middle);
    const qsizetype showRoom = std::max(room / 2, room - Text::utf8Size(rest));
    const QString show = Text::trimmedHorizontal(Text::leftBytes(showFolder, showRoom));
    QString title = Text::trimmedHorizontal(Text::leftBytes(rest, room - Text::utf8Size(show)));
    // What is left of " - Title" after the cut; a lone separator goes.
    if (title == u"-")
        title.clear();
    else
        title.prepend(u' ');
    return (show.isEmpty() ? code : show + middle) + title;
}

} // namespace

QString tidy(const QString &text)
{
    // An edge is stripped only as a character of its own: a dash carrying an accent stays.
    const QString s = Text::simplified(text);
    const QStringView view(s);
    qsizetype end = s.size();
    while (end > 0 && isTidyEdge(s.at(end - 1)) && Text::isCharacterBoundary(view.first(end), end - 1))
        --end;
    qsizetype begin = 0;
    while (begin < end && isTidyEdge(s.at(begin)) && Text::isCharacterBoundary(view.sliced(begin, end - begin), 1))
        ++begin;
    return begin == 0 && end == s.size() ? s : s.sliced(begin, end - begin);
}

Name name(const QString &input)
{
    Name name;
    QString title = input;

    if (input.contains(u'(')) {
        // Groups to cut are collected and cut in one pass: cutting each from the text in turn
        // would copy a title with many of them over and over.
        static const QRegularExpression groupPattern = Text::regex(QStringLiteral(R"(\(([^()]*)\))"));
        static const QRegularExpression codePattern =
            Text::regex(QRegularExpression::anchoredPattern(QStringLiteral(R"(s\d+\s*\/?\s*e\d+)")));
        QList<Group> groups;
        for (auto it = groupPattern.globalMatch(input); it.hasNext();) {
            const auto m = it.next();
            groups.append({m.capturedStart(0), m.capturedLength(0), Text::lower(m.captured(1)), false});
        }
        // From the right, so that the leftmost year wins, and "Englisch" wins over "Original" in
        // either order.
        bool anyCut = false;
        for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
            const QString &inner = g->text;
            if (inner.contains(u"englisch") || inner == u"english") {
                name.version = QStringLiteral("Englisch");
            } else if (inner.contains(u"original") || inner == u"omu" || inner == u"ov") {
                if (!name.version)
                    name.version = QStringLiteral("Original");
            } else if (const auto year = yearIn1900s2000s(inner)) {
                name.year = year;
            } else if (!codePattern.match(inner).hasMatch()) {
                continue;
            }
            g->cut = anyCut = true;
        }
        if (anyCut) {
            title.clear();
            qsizetype from = 0;
            for (const Group &g : std::as_const(groups)) {
                if (!g.cut)
                    continue;
                title += QStringView(input).sliced(from, g.start - from);
                from = g.start + g.length;
            }
            title += QStringView(input).sliced(from);
        }
    }

    bool genreTail = false;
    if (title.contains(u'-') || title.contains(u'\u2013')) {
        static const QRegularExpression genrePattern = Text::regex(
            QStringLiteral(R"(\s[-–]\s+[^-–]*?(?:film|komödie|drama|thriller|krimi|märchen|western|doku)[^-–]*$)"),
            true);
        static const QRegularExpression yearPattern = Text::regex(QStringLiteral(R"(\b(19\d\d|20\d\d)\b)"));
        const auto tail = genrePattern.match(title);
        if (tail.hasMatch()) {
            genreTail = true;
            if (!name.year) {
                const auto y = yearPattern.match(tail.capturedView(0));
                if (y.hasMatch())
                    name.year = wholeNumber(y.capturedView(1));
            }
            title.truncate(tail.capturedStart(0));
        }
    }

    if (!genreTail && title.contains(u',')) {
        static const QRegularExpression countryPattern =
            Text::regex(QStringLiteral(R"(,\s*[\p{L} \/.-]+\s(19\d\d|20\d\d)\s*$)"));
        const auto tail = countryPattern.match(title);
        if (tail.hasMatch()) {
            if (!name.year)
                name.year = wholeNumber(tail.capturedView(1));
            title.truncate(tail.capturedStart(0));
        }
    }

    name.title = tidy(title);
    return name;
}

QString folder(const QString &title, std::optional<int> year, const QString &imdb)
{
    static const QRegularExpression imdbPattern =
        Text::regex(QRegularExpression::anchoredPattern(QStringLiteral(R"(tt\d{6,10})")));
    const QString text = year ? title + QStringLiteral(" (") + QString::number(*year) + u')' : title;
    const QString suffix =
        imdbPattern.match(imdb).hasMatch() ? QStringLiteral(" [imdbid-") + imdb + u']' : QString();
    // The film's file repeats the folder's name, so both must leave room for the file's own tail.
    const int bytes = FileName::maxNameBytes - FileName::wrapperReserve - filmFileTail - int(Text::utf8Size(suffix));
    return FileName::safe(text, 120, bytes) + suffix;
}

Place place(const QString &title, const QString &show, int season, int episode, const QString &ext,
            std::optional<int> year, const QString &imdb)
{
    const Name read = name(title);
    const QString extension = ext.isEmpty() ? QStringLiteral("mp4") : ext;

    if (!show.isEmpty() && episode >= 1) {
        const QString showFolder = FileName::safe(tidy(show), 80);
        const int seasonNumber = std::max(season, 1);
        const QString code = QString::asprintf("S%02dE%02d", seasonNumber, episode);
        QString episodeTitle = read.title;
        if (Text::nfc(Text::lower(read.title)).startsWith(Text::nfc(Text::lower(show)))) {
            const qsizetype cut = Text::left(read.title, Text::length(show)).size();
            episodeTitle = tidy(read.title.mid(cut));
        }
        QStringList parts;
        for (const QString &part : {showFolder, code, episodeTitle}) {
            if (!part.isEmpty())
                parts.append(part);
        }
        const int bytes = FileName::maxNameBytes - FileName::wrapperReserve - 1 - int(Text::utf8Size(extension));
        return Place{{showFolder, QString::asprintf("Season %02d", seasonNumber)},
                     episodeFile(parts.join(QStringLiteral(" - ")), showFolder, code, bytes) + u'.' + extension};
    }

    const QString folderName = folder(read.title, read.year ? read.year : year, imdb);
    QString file = folderName;
    if (read.version)
        file += QStringLiteral(" - ") + *read.version;
    return Place{{folderName}, file + u'.' + extension};
}

} // namespace pelvanor::Library
