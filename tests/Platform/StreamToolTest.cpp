/*
 * Checks that the search for ffmpeg takes the first listed path that is an executable file, and
 * that path() agrees with that search.
 */
#include "Platform/StreamTool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

TEST(StreamTool, FirstExecutableFile)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(u"plain"_s);
    const QString folder = dir.filePath(u"folder"_s);
    const QString program = dir.filePath(u"program"_s);
    const QString later = dir.filePath(u"later"_s);
    QDir().mkpath(folder);
    // Files are created without execute permission, so `plain` stays unfit.
    for (const QString &path : {plain, program, later}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
    QFile::setPermissions(later, QFile::ReadOwner | QFile::ExeOwner);
    // The folder has execute bits too, but is passed over because it is no file.
    EXPECT_EQ(StreamTool::find({dir.filePath(u"missing"_s), plain, folder, program, later}), program);
    EXPECT_EQ(StreamTool::find({plain, folder}), std::nullopt);

    const auto found = StreamTool::find({u"/opt/homebrew/bin/ffmpeg"_s, u"/usr/local/bin/ffmpeg"_s, u"/usr/bin/ffmpeg"_s});
    // Without ffmpeg both sides are empty and still equal.
    EXPECT_EQ(StreamTool::path(), found);
    EXPECT_EQ(StreamTool::path(), found); // the same answer, looked up once
}
