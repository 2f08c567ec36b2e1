// What ffmpeg reads for a stream download, from the HLS playlists behind its link.
#include "Pelvanor/engine/StreamLoad.h"

#include "PelvanorKit/Film.h"
#include "PelvanorKit/HLS.h"

#include <QFileInfo>

namespace pelvanor {

namespace {

// The network protocols an HLS stream needs; ffmpeg opens nothing else for an input, so a playlist
// cannot make it read a local file or another kind of address.
const QString protocols = QStringLiteral("http,https,tls,tcp,crypto,httpproxy");
// Playlists this long are no playlists.
constexpr qsizetype playlistLimit = 5'000'000;

bool isWeb(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// ffmpeg takes the user agent and the protocol list as options of the input that follows them.
QStringList input(const QUrl &url)
{
    return {QStringLiteral("-user_agent"), QString::fromLatin1(Http::userAgent),
            QStringLiteral("-protocol_whitelist"), protocols,
            QStringLiteral("-i"), url.toString(QUrl::FullyEncoded)};
}

struct Playlist {
    QString text;
    QUrl url; // where it was found, after redirects: its relative addresses start there
};

QCoro::Task<std::optional<Playlist>> read(QUrl url, CancelToken cancel)
{
    const auto response = co_await Http::send(Http::prepare(Http::Service::Playlist, url), std::move(cancel));
    if (!response.ok() || response->status != 200 || response->body.size() >= playlistLimit)
        co_return std::nullopt;
    const QUrl found = response->url.isValid() && !response->url.isEmpty() ? response->url : url;
    co_return Playlist{QString::fromUtf8(response->body), found};
}

struct Rendition {
    QUrl url;                      // what ffmpeg reads
    std::optional<double> seconds; // its length, when its playlist tells it
};

// A rendition's one file when its playlist addresses one by byte ranges, else the playlist itself:
// never the master, which would let ffmpeg take its tallest variant.
QCoro::Task<Rendition> rendition(QUrl playlist, CancelToken cancel)
{
    Rendition out{playlist, std::nullopt};
    const auto found = co_await read(playlist, std::move(cancel));
    if (!found)
        co_return out;
    if (const auto file = HLS::singleFile(found->text, found->url))
        out.url = *file;
    out.seconds = HLS::duration(found->text);
    co_return out;
}

} // namespace

QCoro::Task<std::optional<StreamLoad::Inputs>> StreamLoad::inputs(QString link, int maxHeight, CancelToken cancel)
{
    const auto url = Link::parse(link);
    if (!url || !isWeb(*url))
        co_return std::nullopt;
    Inputs plain{input(*url), std::nullopt};
    const auto master = co_await read(*url, cancel);
    if (!master)
        co_return plain;
    const auto choice = HLS::choose(master->text, master->url, maxHeight);
    if (!choice) {
        plain.seconds = HLS::duration(master->text); // the link is a media playlist itself
        co_return plain;
    }

    const Rendition picture = co_await rendition(choice->picture, cancel);
    QStringList sources = input(picture.url);
    QStringList maps{QStringLiteral("-map"), QStringLiteral("0:v:0")};
    int next = 1;
    if (choice->sound) {
        const Rendition sound = co_await rendition(*choice->sound, cancel);
        sources += input(sound.url);
        maps << QStringLiteral("-map") << QStringLiteral("1:a:0");
        // The rendition's own playlist does not say its language; the master did.
        if (choice->soundLanguage != u"und")
            maps << QStringLiteral("-metadata:s:a:0") << QStringLiteral("language=") + choice->soundLanguage;
        next = 2;
    } else {
        maps << QStringLiteral("-map") << QStringLiteral("0:a:0?");
    }
    if (choice->subtitles) {
        sources += input(*choice->subtitles);
        maps << QStringLiteral("-map") << QStringLiteral("%1:s:0?").arg(next) << QStringLiteral("-c:s")
             << QStringLiteral("mov_text") << QStringLiteral("-metadata:s:s:0")
             << QStringLiteral("language=") + choice->subtitleLanguage;
    }
    co_return Inputs{sources + maps, picture.seconds};
}

QStringList StreamLoad::arguments(const QStringList &inputs, const QString &temp)
{
    // Warnings: ffmpeg tells a skipped segment only as one. Level tags: StreamOutput keeps the
    // lines that matter apart from the harmless ones. Repeats: no "Last message repeated" lines.
    QStringList out{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                    QStringLiteral("repeat+level+warning"), QStringLiteral("-progress"), QStringLiteral("pipe:1")};
    out += inputs;
    out << QStringLiteral("-c:v") << QStringLiteral("copy") << QStringLiteral("-c:a") << QStringLiteral("copy")
        << QStringLiteral("-movflags") << QStringLiteral("+faststart") << QStringLiteral("-f") << QStringLiteral("mp4")
        << QFileInfo(temp).absoluteFilePath(); // never read as an option or a protocol
    return out;
}

} // namespace pelvanor
