#include "TestMedia.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelvanor::test::TestMedia {

namespace {

// Bump when the streams change, so that a build folder's older set is not used.
const QString version = QStringLiteral("streams-1");

QStringList picture(const QString &size)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc2=size=%1:rate=25").arg(size)};
}

const QStringList sound = {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=440:sample_rate=48000")};

// x264 cuts segments at key frames only: one every 2 s at 25 frames per second.
const QStringList encoding = {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                              QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("50"),
                              QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                              QStringLiteral("64k")};

QStringList hls(const QStringList &flags)
{
    return QStringList{QStringLiteral("-f"), QStringLiteral("hls"), QStringLiteral("-hls_time"), QStringLiteral("2"),
                       QStringLiteral("-hls_playlist_type"), QStringLiteral("vod")}
        + flags;
}

QStringList length()
{
    return {QStringLiteral("-t"), QString::number(streamSeconds)};
}

bool ffmpeg(const QString &folder, const QStringList &arguments)
{
    QDir().mkpath(folder);
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                              QStringLiteral("error")}
                      + arguments);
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

bool make(const QString &root)
{
    const QString ladder = root + QStringLiteral("/ladder");
    const QString split = root + QStringLiteral("/split");
    const QString single = root + QStringLiteral("/single");
    const QStringList variants = {QStringLiteral("-master_pl_name"), QStringLiteral("master.m3u8"),
                                  QStringLiteral("-hls_segment_filename"), QStringLiteral("v%v/seg%d.ts"),
                                  QStringLiteral("v%v/index.m3u8")};
    const QStringList oneFile = {QStringLiteral("-hls_flags"), QStringLiteral("single_file")};
    const QString map = QStringLiteral("-map");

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
    ok = ok
        && write(single + QStringLiteral("/subs.m3u8"),
                 "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXT-X-PLAYLIST-TYPE:VOD\n"
                 "#EXTINF:6.0,\nsubs.vtt\n#EXT-X-ENDLIST\n");
    return ok && write(root + QStringLiteral("/ready"), "1");
}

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
    if (QDir().rename(work.path(), root))
        work.setAutoRemove(false);
    return root;
}

} // namespace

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
    static const QString folder = prepare();
    return folder;
}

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
        out.append(Track{stream.value(QStringLiteral("codec_type")).toString(),
                         stream.value(QStringLiteral("codec_name")).toString(),
                         stream.value(QStringLiteral("height")).toInt(),
                         stream.value(QStringLiteral("tags")).toObject().value(QStringLiteral("language")).toString()});
    }
    return out;
}

double duration(const QString &file)
{
    QByteArray text;
    if (run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), file},
            &text)
        != 0)
        return 0;
    return text.trimmed().toDouble();
}

} // namespace pelvanor::test::TestMedia
