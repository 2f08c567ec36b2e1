// The offline script's first stretch: every catalogue page shows films, then a finished film and a
// finished episode go into the library, asked and automatic, and a second copy is told from another
// language version.
#include "Pelvanor/selftest/Offline.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/TestFolders.h"

#include <QFile>
#include <QSet>

using namespace Qt::StringLiterals;

namespace pelvanor::SelfTest::Offline {

namespace {

const QString uhrmacherin = u"Die Uhrmacherin von Graz - Spielfilm, Österreich 2019"_s;

QSet<QUuid> uuids(const QList<DownloadRecord *> &records)
{
    QSet<QUuid> out;
    for (const DownloadRecord *r : records)
        out.insert(r->uuid());
    return out;
}

QStringList shown(const FilingOffer &offer)
{
    QStringList out;
    for (const FilingPlan &plan : offer.plans)
        out.append(plan.shown);
    return out;
}

bool holds(const QList<Stock::Entry> &entries, const QUuid &uuid)
{
    return std::any_of(entries.begin(), entries.end(), [&](const Stock::Entry &e) { return e.items.contains(uuid); });
}

// The film and the episode on their way into the library, and the two copies of the film after them.
struct Filing {
    DownloadRecord *film = nullptr;
    DownloadRecord *episode = nullptr;
    QList<DownloadRecord *> twins;
};

// A library of nothing but what this run files, and a film and an episode just loaded. None when
// the test folders cannot be had; the run has ended then.
std::optional<Filing> setUp(Script &s)
{
    removeTree(Places::library);
    if (const auto refusal = TestFolders::prepare({s.downloads, Places::library})) {
        check(u"the test folders are the self-test's own"_s, false, *refusal);
        summarize();
        return std::nullopt;
    }
    Filing f;
    f.film = s.finished(u"file-1"_s, uhrmacherin, u"3Sat"_s, u"Spielfilm"_s, s.inDownloads(u"Selbsttest Film.mp4"_s));
    f.episode = s.finished(u"file-2"_s, u"Kalte Spur (S02/E01)"_s, u"ZDF"_s, u"Kommissarin Brandt"_s,
                           s.inDownloads(u"Selbsttest Folge.mp4"_s));
    f.episode->setGroup(u"Kommissarin Brandt"_s);
    f.episode->setSeason(2);
    f.episode->setEpisode(1);
    return f;
}

// Marking downloads offers them for filing, the offer names their places in the library, and
// nothing moves before the user says yes; then the yes.
void askToFile(Script &s, const Filing &f)
{
    AppModel &model = s.model;
    DownloadManager &engine = s.engine;
    const QList<DownloadRecord *> both = {f.film, f.episode};

    const std::optional<SidebarItem> before = model.browsing().sidebar();
    model.browsing().setSidebar(SidebarItem::downloads);
    model.selection().select(both);
    check(u"several marked downloads are offered for filing together"_s,
          model.selection().batchIsChoice()
              && uuids(fileableDownloads(engine, model.selection().batchSource())) == uuids(both));

    model.selection().select({f.film});
    const QList<DownloadRecord *> chosen = model.selection().chosenDownloads();
    check(u"one marked download leaves the menu on all loaded films"_s,
          !model.selection().batchIsChoice() && chosen.size() == 1 && chosen.first() == f.film);

    model.selection().setSelectedEntries({});
    model.browsing().setSidebar(before);
    const FilingOffer offer = engine.filing().filingOffer(both);
    const QStringList planned = shown(offer);
    check(u"Ablegen names film and episode for the library"_s,
          planned == QStringList({u"Filme/Die Uhrmacherin von Graz (2019)/Die Uhrmacherin von Graz (2019).mp4"_s,
                                  u"Serien/Kommissarin Brandt/Season 02/Kommissarin Brandt - S02E01 - Kalte Spur.mp4"_s}),
          listText(planned));

    check(u"nothing moves before the yes"_s, exists(f.film->filePath()));
    engine.filing().file(offer.plans);
}

// The moved files lie at their new places, are not offered again and leave the download list for the
// archive; then two copies of the film, one the same and one another language version, are offered
// and then filed without asking.
void afterTheMove(Script &s, Filing &f)
{
    AppModel &model = s.model;
    DownloadManager &engine = s.engine;
    const QList<DownloadRecord *> both = {f.film, f.episode};

    const QString filedFilm = Places::films + u"/Die Uhrmacherin von Graz (2019)/Die Uhrmacherin von Graz (2019).mp4"_s;
    check(u"Ablegen moves the files and remembers the new place"_s,
          f.film->filePath() == filedFilm && exists(filedFilm) && exists(f.episode->filePath())
              && !exists(s.inDownloads(u"Selbsttest Film.mp4"_s)),
          f.film->filePath());

    check(u"a filed film is not offered again"_s, engine.filing().filingOffer(both).plans.isEmpty());

    check(u"a filed film leaves the download list for the archive, with its date"_s,
          !holds(model.selection().entries(false), f.film->uuid())
              && holds(model.selection().entries(true), f.film->uuid()) && f.film->filedAt().has_value()
              && model.selection().stage(*f.film) == Stock::Stage::filed);

    check(u"after filing nothing of the film is left in the download folder"_s,
          leftoversOfFiledFilm(names(s.downloads)).isEmpty());

    const QStringList titles = {uhrmacherin, u"Die Uhrmacherin von Graz (2019) (Englisch)"_s};
    for (qsizetype n = 0; n < titles.size(); ++n) {
        const QString number = QString::number(n);
        f.twins.append(s.finished(u"twin-"_s + number, titles.at(n), u"3Sat"_s, u"Filme"_s,
                                  s.inDownloads(u"Selbsttest Zwilling "_s + number + u".mp4"_s)));
    }
    const FilingOffer offer = engine.filing().filingOffer(f.twins);
    QList<bool> duplicates;
    QStringList notes;
    for (const FilingPlan &plan : offer.plans) {
        duplicates.append(plan.duplicate);
        notes.append(plan.note);
    }
    const QStringList twinShown = shown(offer);
    check(u"filing tells a second copy from another language version"_s,
          duplicates == QList<bool>({true, false}) && notes.at(0) == u"Die deutsche Fassung liegt schon in Jellyfin."_s
              && notes.at(1) == u"Kommt als englische Fassung neben die deutsche Fassung."_s
              && twinShown.at(1).endsWith(u"Die Uhrmacherin von Graz (2019) - Englisch.mp4"_s),
          listText(notes) + u' ' + listText(twinShown));

    engine.filing().fileIfWanted(f.twins.at(0), true);
    engine.filing().fileIfWanted(f.twins.at(1), true);
}

// Filing without asking left the second copy with its note and filed the other version; then the
// records go, the moved files stay in the library.
void automatically(Script &s, const Filing &f)
{
    DownloadManager &engine = s.engine;
    DownloadRecord *copy = f.twins.at(0);
    DownloadRecord *other = f.twins.at(1);
    const std::optional<QString> note = engine.job(copy->uuid(), Job::Kind::filing).note;
    check(u"automatic filing leaves the second copy and files the other version"_s,
          !copy->filed() && exists(copy->filePath()) && other->filed() && note && note->endsWith(u"Nicht abgelegt."_s),
          note.value_or(QString()));

    QFile::remove(copy->filePath());
    for (DownloadRecord *r : {copy, other, f.film, f.episode})
        engine.remove(r);
}

} // namespace

QCoro::Task<void> catalogueAndFiling(Script &s)
{
    // Every category page of the media libraries lists sample films.
    for (SidebarItem page : categoryPages()) {
        s.model.browsing().setSidebar(page);
        co_await s.reload();
        const QList<Film> &films = s.model.paging().films();
        check(title(page) + u" shows films"_s, !films.isEmpty(), QString::number(films.size()));
    }

    std::optional<Filing> f = setUp(s);
    if (!f)
        co_return;
    askToFile(s, *f);
    const QList<DownloadRecord *> moving = {f->film, f->episode};
    co_await s.waitFiled(moving);
    afterTheMove(s, *f);
    const QList<DownloadRecord *> other = {f->twins.at(1)};
    co_await s.waitFiled(other);
    automatically(s, *f);
}

} // namespace pelvanor::SelfTest::Offline
