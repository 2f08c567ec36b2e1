#pragma once

#include "support/FakeHttpServer.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

namespace pelvanor::test {

// The web services the program talks to, on one local server and answering the way the real ones
// do, for the live self-test and the network probes run as a child process (through the
// `APP_SERVICES` seam):
// - the media-library query "/api/query": a catalogue of broadcasts, filtered by the query's
//   clauses, minimum length and paging as the service does, newest first;
// - the Internet Archive: "/advancedsearch.php", "/metadata/<id>", "/download/<id>/<file>" (a
//   redirect to "/storage/…", which serves a short MP4) and "/details/<id>" pages;
// - TMDb below "/3" (search and details, the bearer token checked) and its posters below "/t/p/";
// - Wikidata "/w/api.php" (item search and claims);
// - programme pages with a cover picture, subtitles as a small file, a large MP4 served slowly
//   ("/media/…", so a download can be watched and cancelled half-way), HLS streams made by ffmpeg
//   ("/hls/…"); every other path answers 404.
class LocalServices {
public:
    // The one token the TMDb fake accepts.
    static inline const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJwcm9iZSI6dHJ1ZX0.c2lnbmF0dXJlLXByb2Jl");

    // The film that both look-ups know, with its facts.
    static inline const QString knownTitle = QStringLiteral("Tödliche Probe");
    static inline const QString knownImdb = QStringLiteral("tt0081234");
    static inline const QString knownPoster = QStringLiteral("/toedliche-probe.jpg");
    // A film that Wikidata knows without an IMDb number.
    static inline const QString numberlessTitle = QStringLiteral("Stille Probe");

    // The broadcast that "--probe-retag" finds again (title and channel).
    static inline const QString retagTitle = QStringLiteral("Spuren der Nacht 1");
    static inline const QString retagChannel = QStringLiteral("ZDF");

    // The stream films (channel "ORF", sender group "alpine") and a channel with films but no stream.
    static inline const QString streamChannel = QStringLiteral("ORF");
    static inline const QString streamlessChannel = QStringLiteral("SRF");

    // Makes the media (ffmpeg, kept in the build folder) and starts answering.
    LocalServices();
    ~LocalServices();
    LocalServices(const LocalServices &) = delete;
    LocalServices &operator=(const LocalServices &) = delete;

    // The value of `APP_SERVICES` that puts every service here.
    QString variable() const;
    QUrl url(const QString &path) const;
    FakeHttpServer &server() { return m_server; }

    // The broadcasts of the catalogue, in the service's answer form, newest first.
    const QList<QJsonObject> &broadcasts() const { return m_broadcasts; }
    // The shortest Internet Archive film longer than ten minutes, which the archive probe loads.
    static inline const QString archiveChoice = QStringLiteral("Die Probe am Fluss");

private:
    void makeCatalogue();
    void answerMediathek();
    void answerArchive();
    void answerTmdb();
    void answerWikidata();
    void answerFiles();

    FakeHttpServer m_server;
    QList<QJsonObject> m_broadcasts;
};

} // namespace pelvanor::test
