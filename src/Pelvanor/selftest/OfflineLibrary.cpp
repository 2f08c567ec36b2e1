// The offline script's middle stretch: filing by itself and its switch, films already in the
// library, IMDb numbers in folder names, posters, TMDb facts in a new download, missing files, and
// the memory of loaded films with its repeat question.
#include "Pelvanor/selftest/Offline.h"

#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/memory/SeenStore.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/seed/SeedData.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace pelvanor::SelfTest::Offline {

namespace {

// Keeps the order of the films, so comparing the result with an expected list checks count and
// order as well as the ids.
QStringList filmIds(const QList<Film> &films)
{
    QStringList ids;
    for (const Film &film : films)
        ids.append(film.id);
    return ids;
}

QString firstShown(DownloadManager &engine, DownloadRecord *record)
{
    const FilingOffer offer = engine.filing().filingOffer({record});
    return offer.plans.isEmpty() ? QString() : offer.plans.first().shown;
}

// Everything after filing by itself, none of which waits. `autoFiled` is the film filed by itself:
// it stays in the list, with a film that could be filed, until cleaning the list has shown that it
// spares both.
void libraryAndMemoryAtOnce(Script &s, DownloadRecord *autoFiled)
{
    AppModel &model = s.model;
    DownloadManager &engine = s.engine;
    const QList<Film> &samples = SeedData::films();

    // A film whose file already lies at its place in the library.
    const QString stilleFolder = Places::films + u"/Tödliche Stille (2019)"_s;
    const QString stille = stilleFolder + u"/Tödliche Stille (2019).mp4"_s;
    QDir().mkpath(stilleFolder);
    writeFile(stille, "film");
    DownloadRecord *arrived = s.finished(u"file-4"_s, u"Tödliche Stille (2019)"_s, u"ARD"_s, u"Spielfilme"_s,
                                         s.inDownloads(u"Selbsttest Weg.mp4"_s), false);
    engine.filing().adoptArrived();
    check(u"a film that already lies in the library counts as filed"_s,
          arrived->filed() && arrived->filePath() == stille, arrived->filePath());
    engine.remove(arrived);

    // The IMDb number goes into a new folder's name, and an existing folder is joined.
    DownloadRecord *numbered = s.finished(u"file-5"_s, u"GoldenEye (Englisch)"_s, u"3Sat"_s, u"Spielfilme"_s,
                                          s.inDownloads(u"Selbsttest Nummer.mp4"_s));
    numbered->setImdb(u"tt0113189"_s);
    numbered->setFilmYear(1995);
    const bool withNumber = firstShown(engine, numbered)
        == u"Filme/GoldenEye (1995) [imdbid-tt0113189]/GoldenEye (1995) [imdbid-tt0113189] - Englisch.mp4"_s;
    check(u"a film with a known IMDb number gets it into its folder name"_s, withNumber,
          firstShown(engine, numbered));

    QDir().mkpath(Places::films + u"/GoldenEye (1995)"_s);
    check(u"a film joins the folder the library already has"_s,
          firstShown(engine, numbered) == u"Filme/GoldenEye (1995)/GoldenEye (1995) - Englisch.mp4"_s);

    // A known poster is offered for the file once.
    numbered->setPoster(u"/p.jpg"_s);
    check(u"a loaded film with a known poster can take it as its cover"_s, engine.afterDownload().canWritePoster(numbered));
    numbered->setPosterInFile(true);
    check(u"a film that carries its poster is not offered again"_s, !engine.afterDownload().canWritePoster(numbered));

    // TMDb facts known for a film flow into its download.
    const Film &sunday = samples.at(5);
    model.facts()->set(TMDB::Info{7, u"tt7654321"_s, sunday.title, QString(), 2018, 0, QString(), u"/p.jpg"_s},
                       sunday.id, std::nullopt);
    DownloadRecord *looked = engine.enqueue(sunday, Quality::hd, QString());
    check(u"a film looked at with TMDb takes its poster, year, and IMDb number into the download"_s,
          looked && looked->imdb() == u"tt7654321"_s && looked->poster() == u"/p.jpg"_s && looked->filmYear() == 2018
              && looked->tagInfo().poster == u"/p.jpg"_s);
    if (looked)
        engine.remove(looked);

    // A finished download whose file is gone: missing, taken by cleaning the list, loaded anew.
    DownloadRecord *vanished = s.finished(u"gone"_s, u"Verschwunden"_s, u"ZDF"_s, u"Filme"_s,
                                          s.inDownloads(u"Selbsttest verschwunden.mp4"_s), false);
    vanished->setShrunk(true);
    vanished->setTagged(true);
    check(u"a finished download without its file counts as missing and cannot be filed"_s,
          engine.isMissing(vanished) && !engine.filing().canFile(vanished));

    // The film filed by itself and the one that could be filed are still in the list, so that sparing
    // them means something.
    const QList<DownloadRecord *> removable = engine.removable();
    const auto takes = [&removable](const DownloadRecord *record) {
        return std::any_of(removable.begin(), removable.end(),
                           [record](const DownloadRecord *r) { return r->uuid() == record->uuid(); });
    };
    const bool sparesTheRest = std::none_of(removable.begin(), removable.end(),
                                            [&](DownloadRecord *r) { return r->filed() || engine.filing().canFile(r); });
    check(u"cleaning the list would take it, but nothing that lies in the folder or the archive"_s,
          takes(vanished) && !takes(autoFiled) && !takes(numbered) && sparesTheRest);
    engine.remove(autoFiled);
    engine.remove(numbered);

    engine.reload(vanished);
    check(u"loading it again starts over"_s,
          vanished->state() != DownloadState::done && !vanished->shrunk() && !vanished->tagged());
    engine.remove(vanished);

    // The memory of loaded films, also off the list and under another broadcast title, and forgetting it.
    const Film &lighthouse = samples.at(6);
    DownloadRecord *elsewhere = s.finished(u"elsewhere"_s, lighthouse.title + u" - Spielfilm, Deutschland 2020"_s,
                                           u"KiKA"_s, u"Filme"_s, Places::downloads + u"/weg.mp4"_s, false);
    model.seen()->note({elsewhere});
    engine.remove(elsewhere);
    model.download({lighthouse});
    const QList<DownloadRecord *> records = engine.records();
    const bool notStarted = std::none_of(records.begin(), records.end(),
                                         [&](const DownloadRecord *r) { return r->filmID() == lighthouse.id; });
    const std::optional<RepeatOffer> asked = model.offers().repeatOffer();
    check(u"a film loaded before is not loaded again without a question, also off the list and under another broadcast title"_s,
          asked && filmIds(asked->known) == QStringList(lighthouse.id) && notStarted,
          asked ? asked->title() : u"keine Frage"_s);

    check(u"the question says when it was loaded"_s,
          asked && asked->message().startsWith(u"Schon geladen am "_s) && asked->allLabel() == u"Noch einmal laden"_s);
    model.offers().setRepeatOffer(std::nullopt);

    const Film &forest = samples.at(7);
    model.request({lighthouse, forest}, QString());
    const std::optional<RepeatOffer> several = model.offers().repeatOffer();
    check(u"of several films the question offers to load only the new ones"_s,
          several && several->freshLabel() == u"Nur die neue laden"_s
              && filmIds(several->fresh()) == QStringList(forest.id));
    model.offers().setRepeatOffer(std::nullopt);

    model.seen()->forgetAll();
    check(u"after forgetting the memory nothing is asked"_s, !model.seen()->match(lighthouse).has_value());
}

} // namespace

QCoro::Task<void> libraryAndMemory(Script &s)
{
    // Filing by itself follows its switch. Without it the engine takes up no work for the film: the
    // filing it would start shows at once.
    DownloadRecord *autoFiled = s.finished(u"file-3"_s, u"Nachtzug nach Norden (2020)"_s, u"ZDFneo"_s,
                                           u"Spielfilme"_s, s.inDownloads(u"Selbsttest Auto.mp4"_s));
    s.engine.filing().fileIfWanted(autoFiled, false);
    bool idle = true;
    for (const Job::Kind kind : {Job::Kind::transfer, Job::Kind::tags, Job::Kind::filing, Job::Kind::shrink})
        idle = idle && !s.engine.job(autoFiled->uuid(), kind).isActive();
    check(u"without the switch a finished download stays in the download folder"_s,
          idle && !autoFiled->filed() && exists(autoFiled->filePath()));

    s.engine.filing().fileIfWanted(autoFiled, true);
    const QList<DownloadRecord *> filing = {autoFiled};
    co_await s.waitFiled(filing);
    const QString nachtzug = Places::films + u"/Nachtzug nach Norden (2020)/Nachtzug nach Norden (2020).mp4"_s;
    check(u"with the switch it goes to the library by itself"_s,
          autoFiled->filePath() == nachtzug && exists(nachtzug), autoFiled->filePath());

    libraryAndMemoryAtOnce(s, autoFiled);
}

} // namespace pelvanor::SelfTest::Offline
