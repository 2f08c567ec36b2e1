/*
 * Builds media files by running ffmpeg and reads them back through ffprobe, so that tests work on
 * real containers and codecs. Finished files stay in test-media beside the test program and are
 * found again by name: one folder for the HLS set, and single films and pictures whose names carry
 * their options. Each is first made in a temporary folder next to its final place and then
 * renamed, which lets parallel test processes share the cache without locks. A failing ffmpeg run
 * is recorded as a non-fatal gtest failure and the path is still returned, so a caller may hold
 * the name of a file that does not exist.
 */
#include "TestMedia.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace pelvanor::test::TestMedia {

namespace {

// Bump when the streams change, so that a build folder's older set is not used.
const QString version = QStringLiteral("streams-1");

// Gives the input arguments of an endless generated picture, not a file; the public overload with
// width and height makes a JPEG.
QStringList picture(const QString &size)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc2=size=%1:rate=25").arg(size)};
}

// Like the picture source, this never ends by itself, so every command using it needs a -t among
// its output options.
const QStringList sound = {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=440:sample_rate=48000")};

// x264 cuts segments at key frames only: one every 2 s at 25 frames per second.
const QStringList encoding = {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                              QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("50"),
                              QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                              QStringLiteral("64k")};

// The result ends in options, so the caller must still append the playlist name; ffmpeg applies
// options to the next file named after them.
QStringList hls(const QStringList &flags)
{
    return QStringList{QStringLiteral("-f"), QStringLiteral("hls"), QStringLiteral("-hls_time"), QStringLiteral("2"),
                       QStringLiteral("-hls_playlist_type"), QStringLiteral("vod")}
        + flags;
}

// Belongs after the inputs, where -t limits the output. The stream set depends on streamSeconds,
// so changing that constant calls for a new version too, or a kept folder with the old length is
// used again.
QStringList length()
{
    return {QStringLiteral("-t"), QString::number(streamSeconds)};
}

// Runs ffmpeg inside the given folder, so relative output names such as v%v/index.m3u8 land there.
// Input paths from elsewhere have to be absolute.
bool ffmpeg(const QString &folder, const QStringList &arguments)
{
    QDir().mkpath(folder);
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With -nostdin and -y ffmpeg neither reads the terminal nor asks before overwriting, so a run
    // cannot hang on a question.
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                              QStringLiteral("error")}
                      + arguments);
    // waitForFinished also gives false when the program could not be started, so a missing ffmpeg
    // is reported like a failed or overlong run. The exit status is checked apart from the code
    // because a crashed process has no meaningful exit code.
    const bool ok = process.waitForFinished(120'000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << "ffmpeg could not make a test stream in " << folder.toStdString();
    return ok;
}

bool write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Fills root with the whole set and stops at the first step that fails, since each later step runs
// only while ok holds. The ready file comes last, so its presence means that everything before it
// succeeded.
bool make(const QString &root)
{
    const QString ladder = root + QStringLiteral("/ladder");
    const QString split = root + QStringLiteral("/split");
    const QString single = root + QStringLiteral("/single");
    // ffmpeg replaces %v by the variant's position in -var_stream_map, counted from 0, and %d by
    // the segment number; the second variant's first segment is v1/seg0.ts.
    const QStringList variants = {QStringLiteral("-master_pl_name"), QStringLiteral("master.m3u8"),
                                  QStringLiteral("-hls_segment_filename"), QStringLiteral("v%v/seg%d.ts"),
                                  QStringLiteral("v%v/index.m3u8")};
    const QStringList oneFile = {QStringLiteral("-hls_flags"), QStringLiteral("single_file")};
    const QString map = QStringLiteral("-map");

    // Input 0 is the picture and input 1 the sound. Mapping each three times gives the output
    // streams v:0 to v:2 and a:0 to a:2; -s:v:N scales each picture, and the stream map pairs v:N
    // with a:N into variant N. The order of maps, sizes and pairs must therefore agree.
    bool ok = ffmpeg(ladder, picture(QStringLiteral("1024x576")) + sound + length()
                                 + QStringList{map, QStringLiteral("0:v"), map, QStringLiteral("0:v"), map,
                                               QStringLiteral("0:v"), map, QStringLiteral("1:a"), map,
                                               QStringLiteral("1:a"), map, QStringLiteral("1:a")}
                                 + encoding
                                 + QStringList{QStringLiteral("-s:v:0"), QStringLiteral("256x144"),
                                               QStringLiteral("-s:v:1"), QStringLiteral("512x288"),
                                               QStringLiteral("-s:v:2"), QStringLiteral("1024x576")}
                                 + hls({QStringLiteral("-var_stream_map"), QStringLiteral("v:0,a:0 v:1,a:1 v:2,a:2")})
                                 + variants);
    // The sound is mapped once and forms its own entry in the stream map. As the third entry it
    // gets index 2 and so the folder v2, while both picture variants refer to it through the group
    // name aud.
    ok = ok
        && ffmpeg(split, picture(QStringLiteral("512x288")) + sound + length()
                             + QStringList{map, QStringLiteral("0:v"), map, QStringLiteral("0:v"), map,
                                           QStringLiteral("1:a")}
                             + encoding
                             + QStringList{QStringLiteral("-s:v:0"), QStringLiteral("256x144"),
                                           QStringLiteral("-s:v:1"), QStringLiteral("512x288")}
                             + hls({QStringLiteral("-var_stream_map"),
                                    QStringLiteral("v:0,agroup:aud v:1,agroup:aud a:0,agroup:aud,language:deu,default:yes")})
                             + variants);
    // The shared encoding options name a codec for picture and sound alike; -an here and -vn in
    // the next step keep the other kind out of the output.
    ok = ok
        && ffmpeg(single, picture(QStringLiteral("512x288")) + length() + encoding + QStringList{QStringLiteral("-an")}
                              + hls(oneFile) + QStringList{QStringLiteral("pic.m3u8")});
    ok = ok
        && ffmpeg(single, sound + length() + encoding + QStringList{QStringLiteral("-vn")} + hls(oneFile)
                              + QStringList{QStringLiteral("snd.m3u8")});
    ok = ok
        && ffmpeg(single, picture(QStringLiteral("512x288")) + sound + length() + encoding + hls(oneFile)
                              + QStringList{QStringLiteral("muxed.m3u8")});
    ok = ok
        && write(single + QStringLiteral("/subs.vtt"),
                 "WEBVTT\n\n00:00:00.500 --> 00:00:02.000\nGuten Abend\n\n00:00:03.000 --> 00:00:05.000\nAuf Wiedersehen\n");
    // Written by hand as one segment covering the full length, so its 6 s durations have to follow
    // streamSeconds. Both cues end before that, at 2 s and 5 s.
    ok = ok
        && write(single + QStringLiteral("/subs.m3u8"),
                 "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXT-X-PLAYLIST-TYPE:VOD\n"
                 "#EXTINF:6.0,\nsubs.vtt\n#EXT-X-ENDLIST\n");
    return ok && write(root + QStringLiteral("/ready"), "1");
}

// Gives the folder of the current version, making it when its ready file is missing. The path is
// returned on failure too; ffmpeg() has by then recorded its own failures.
QString prepare()
{
    const QString base = QCoreApplication::applicationDirPath() + QStringLiteral("/test-media");
    const QString root = base + u'/' + version;
    if (QFile::exists(root + QStringLiteral("/ready")))
        return root;
    QDir().mkpath(base);
    // Made aside and moved into place whole: test processes that run at the same time never see
    // half a set.
    QTemporaryDir work(base + u'/' + version + QStringLiteral(".XXXXXX"));
    if (!work.isValid() || !make(work.path()))
        return root;
    // If another process has put its set in place first, the rename fails, root already holds an
    // equal set, and the temporary copy is deleted on return. After a successful rename nothing is
    // left at the old path to remove.
    if (QDir().rename(work.path(), root))
        work.setAutoRemove(false);
    return root;
}

// Makes `name` in the shared media folder through `make` unless it is there; made aside and moved
// into place whole, so test processes running at the same time never see half a file.
QString shared(const QString &name, const std::function<bool(const QString &)> &make)
{
    const QString base = QCoreApplication::applicationDirPath() + QStringLiteral("/test-media/files");
    const QString path = base + u'/' + name;
    if (QFile::exists(path))
        return path;
    QDir().mkpath(base);
    // Lies inside the target folder, so the later rename stays on one file system and does not
    // turn into a slow copy that others could see half done.
    QTemporaryDir work(base + QStringLiteral("/.make.XXXXXX"));
    // Keeps the final name, because ffmpeg picks the container from the extension when no -f is
    // given.
    const QString made = work.path() + u'/' + name;
    if (!work.isValid() || !make(made)) {
        ADD_FAILURE() << "ffmpeg could not make " << name.toStdString();
        return path;
    }
    // QFile::rename does not overwrite. A refusal is fine when the file exists by now, as another
    // process made it from the same name and thus the same options.
    if (!QFile::rename(made, path) && !QFile::exists(path))
        ADD_FAILURE() << "could not keep " << name.toStdString();
    return path;
}

bool ffmpegTo(const QString &file, const QStringList &arguments)
{
    return ffmpeg(QFileInfo(file).absolutePath(), arguments + QStringList{file});
}

} // namespace

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Track. A
// sound track without a language prints as audio/aac/0/ with an empty last part.
void PrintTo(const Track &t, std::ostream *os)
{
    *os << (t.type + u'/' + t.codec + u'/' + QString::number(t.height) + u'/' + t.language).toStdString();
}

// Every option that changes the file's content must be in this list, or two different films would
// share one cached file. The extension is left out because film() puts it in the file name. The
// entries of extra are joined by a control character, so {"a", "b"} and {"a b"} give different
// keys.
QString FilmOptions::key() const
{
    // The first entry changes whenever film() makes its files differently.
    const QString all = QStringList{QStringLiteral("films-2"), QString::number(seconds), QString::number(width), QString::number(height),
                                    QString::number(rate), videoCodec, videoTag, videoBitrate,
                                    QString::number(sound), QString::number(subtitle), QString::number(cover),
                                    QString::number(rotation), extra.join(u'\x1f')}
                            .join(u'|');
    return QString::fromLatin1(QCryptographicHash::hash(all.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

QString picture(int width, int height)
{
    return shared(QStringLiteral("picture-%1x%2.jpg").arg(width).arg(height), [&](const QString &file) {
        return ffmpegTo(file, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc2=size=%1x%2").arg(width).arg(height),
                               QStringLiteral("-frames:v"), QStringLiteral("1")});
    });
}

// Settles the inputs first, then the stream maps, then the codecs per output stream, and last the
// container; ffmpeg needs inputs before output options.
QString film(const FilmOptions &o)
{
    const QString name = QStringLiteral("film-%1.%2").arg(o.key(), o.extension);
    if (o.rotation != 0) {
        // ffmpeg keeps a rotation only when it copies the picture, not when it encodes it.
        FilmOptions upright = o;
        upright.rotation = 0;
        // Calls itself once only, since upright has no rotation. The upright film is cached under
        // its own key and serves every rotation of the same options.
        const QString source = film(upright);
        return shared(name, [&](const QString &file) {
            // The other options, extra included, are already part of the source, so only the
            // rotation is added; -map 0 takes over all its tracks.
            return ffmpegTo(file, {QStringLiteral("-i"), source, QStringLiteral("-map"), QStringLiteral("0"),
                                   QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"),
                                   QStringLiteral("rotate=%1").arg(o.rotation)});
        });
    }
    // Matroska differs twice below: the cover is attached instead of being a video stream, and
    // subtitles stay srt instead of mov_text.
    const bool mkv = o.extension.compare(QStringLiteral("mkv"), Qt::CaseInsensitive) == 0;
    const QString cover = o.cover ? picture(400, 600) : QString();
    QString subtitles;
    if (o.subtitle)
        subtitles = shared(QStringLiteral("subtitles.srt"), [](const QString &file) {
            return write(file, "1\n00:00:00,200 --> 00:00:01,000\nGuten Abend\n\n");
        });
    return shared(name, [&](const QString &file) {
        const QString t = QString::number(o.seconds);
        QStringList args;
        // ffmpeg numbers inputs in the order of their -i, so each index is taken right as its
        // input is added; -1 means absent. With picture, sound and cover they are 0, 1 and 2;
        // without a picture, sound becomes 0.
        int inputs = 0;
        int pictureInput = -1, soundInput = -1, subtitleInput = -1, coverInput = -1;
        if (!o.videoCodec.isEmpty()) {
            args += {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=size=%1x%2:rate=%3").arg(o.width).arg(o.height).arg(o.rate)};
            pictureInput = inputs++;
        }
        if (o.sound) {
            args += sound;
            soundInput = inputs++;
        }
        if (o.subtitle) {
            args += {QStringLiteral("-i"), subtitles};
            subtitleInput = inputs++;
        }
        if (o.cover && !mkv) {
            args += {QStringLiteral("-i"), cover};
            coverInput = inputs++;
        }
        args += {QStringLiteral("-t"), t};
        const QString map = QStringLiteral("-map");
        // Explicit maps are needed because ffmpeg by itself takes one video stream at most, which
        // would drop either picture or cover. Their order also fixes the output: the picture comes
        // before the cover.
        if (pictureInput >= 0)
            args += {map, QStringLiteral("%1:v").arg(pictureInput)};
        if (soundInput >= 0)
            args += {map, QStringLiteral("%1:a").arg(soundInput)};
        if (subtitleInput >= 0)
            args += {map, QStringLiteral("%1:s").arg(subtitleInput)};
        if (coverInput >= 0)
            args += {map, QStringLiteral("%1:v").arg(coverInput)};
        if (pictureInput >= 0) {
            // Any other non-empty codec name ends up as H.264.
            if (o.videoCodec == QStringLiteral("hevc"))
                args += {QStringLiteral("-c:v:0"), QStringLiteral("libx265"), QStringLiteral("-preset"),
                         QStringLiteral("ultrafast"), QStringLiteral("-x265-params"), QStringLiteral("log-level=error")};
            else
                args += {QStringLiteral("-c:v:0"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                         QStringLiteral("ultrafast")};
            args += {QStringLiteral("-pix_fmt:v:0"), QStringLiteral("yuv420p")};
            if (!o.videoTag.isEmpty())
                args += {QStringLiteral("-tag:v:0"), o.videoTag};
            if (!o.videoBitrate.isEmpty())
                args += {QStringLiteral("-b:v:0"), o.videoBitrate};
        }
        if (soundInput >= 0)
            args += {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("64k")};
        if (subtitleInput >= 0)
            args += {QStringLiteral("-c:s"), mkv ? QStringLiteral("srt") : QStringLiteral("mov_text"),
                     QStringLiteral("-metadata:s:s:0"), QStringLiteral("language=deu")};
        if (coverInput >= 0) {
            // Counts among the output's video streams, not the inputs: the cover is v:1 behind a
            // picture and v:0 in a sound-only file.
            const QString index = QString::number(pictureInput >= 0 ? 1 : 0);
            args += {QStringLiteral("-c:v:") + index, QStringLiteral("mjpeg"), QStringLiteral("-disposition:v:") + index,
                     QStringLiteral("attached_pic")};
        }
        if (o.cover && mkv) // Matroska keeps a cover as an attached file
            args += {QStringLiteral("-attach"), cover, QStringLiteral("-metadata:s:t"),
                     QStringLiteral("mimetype=image/jpeg"), QStringLiteral("-metadata:s:t"),
                     QStringLiteral("filename=cover.jpg")};
        // Placed after the built-in options so that a repeated option overrides them, except for
        // -f, which is set afterwards for the extensions below.
        args += o.extra;
        // By extension alone ffmpeg would choose its ipod muxer for these two, which accepts fewer
        // codecs than mp4.
        if (o.extension.compare(QStringLiteral("m4v"), Qt::CaseInsensitive) == 0
            || o.extension.compare(QStringLiteral("m4a"), Qt::CaseInsensitive) == 0)
            args += {QStringLiteral("-f"), QStringLiteral("mp4")};
        else if (o.extension.compare(QStringLiteral("mp4"), Qt::CaseInsensitive) == 0)
            args += {QStringLiteral("-f"), QStringLiteral("mp4")};
        else if (o.extension.compare(QStringLiteral("mov"), Qt::CaseInsensitive) == 0)
            args += {QStringLiteral("-f"), QStringLiteral("mov")};
        return ffmpegTo(file, args);
    });
}

bool copyFilm(const QString &path, const FilmOptions &options)
{
    const QString source = film(options);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QFile::copy refuses to overwrite, so a file left from an earlier test has to go first.
    QFile::remove(path);
    return QFile::copy(source, path);
}

// Gives -1 also for a crash or a run over two minutes, and output is then left untouched. A normal
// end with a non-zero code still fills output. Only standard output is collected; errors go to the
// test's own error stream.
int run(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitCode();
}

QString streams()
{
    // Prepared once per process, on the first call. A failure is not tried again here, but a later
    // process does so as long as the ready file is missing.
    static const QString folder = prepare();
    return folder;
}

// Keeps the file's stream order. A cover stored as a video stream counts as a track of its own,
// such as video/mjpeg/600/ for the 400x600 cover of an mp4 film.
QList<Track> tracks(const QString &file)
{
    QByteArray json;
    if (run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("stream=codec_type,codec_name,height:stream_tags=language"), QStringLiteral("-of"),
             QStringLiteral("json"), file},
            &json)
        != 0)
        return {};
    QList<Track> out;
    for (const auto &value : QJsonDocument::fromJson(json).object().value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        // Missing JSON values turn into defaults: sound has no height and gets 0, and a stream
        // without a language tag gets an empty string.
        out.append(Track{stream.value(QStringLiteral("codec_type")).toString(),
                         stream.value(QStringLiteral("codec_name")).toString(),
                         stream.value(QStringLiteral("height")).toInt(),
                         stream.value(QStringLiteral("tags")).toObject().value(QStringLiteral("language")).toString()});
    }
    return out;
}

QJsonObject probe(const QString &file)
{
    QByteArray json;
    if (run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
             QStringLiteral("-show_streams"), QStringLiteral("-of"), QStringLiteral("json"), file},
            &json)
        != 0)
        return {};
    return QJsonDocument::fromJson(json).object();
}

double duration(const QString &file)
{
    return probe(file).value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
}

} // namespace pelvanor::test::TestMedia
