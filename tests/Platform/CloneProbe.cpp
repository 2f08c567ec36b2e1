// Tags a film where it lies and prints how much of the work file shares its blocks with the film:
// "shared <bytes> of <size>". For the tests of file systems that clone, run inside a mount
// namespace that holds one. Usage: CloneProbe <film>
#include "Platform/Media.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The bytes of the file that lie in extents shared with another file.
long long sharedBytes(int fd)
{
    constexpr unsigned count = 512;
    std::vector<char> buffer(sizeof(fiemap) + count * sizeof(fiemap_extent));
    auto *map = reinterpret_cast<fiemap *>(buffer.data());
    long long shared = 0;
    for (unsigned long long start = 0;;) {
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = count;
        map->fm_mapped_extents = 0;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0)
            return -1;
        if (map->fm_mapped_extents == 0)
            return shared;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent &e = map->fm_extents[i];
            if (e.fe_flags & FIEMAP_EXTENT_SHARED)
                shared += (long long)e.fe_length;
            start = e.fe_logical + e.fe_length;
            if (e.fe_flags & FIEMAP_EXTENT_LAST)
                return shared;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const QString film = QString::fromLocal8Bit(argv[1]);
    const QString work = film + QStringLiteral(".work.mp4");
    const QList<pelvanor::Media::Item> items = {pelvanor::Media::Item::ofText(QStringLiteral("©nam"), QString(3000, u'x'))};
    if (const auto written = pelvanor::Media::writeWithItems(film, work, items); !written) {
        std::printf("error %s\n", written.error().message.toUtf8().constData());
        return 1;
    }
    const int fd = ::open(work.toLocal8Bit().constData(), O_RDONLY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return 1;
    const auto items2 = pelvanor::Media::items(work);
    std::printf("shared %lld of %lld%s\n", sharedBytes(fd), (long long)st.st_size,
                items2 && items2->size() == 1 ? "" : " unreadable");
    return 0;
}
