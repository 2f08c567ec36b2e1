// Tags the film named on its command line and stops for good in the middle of the work copy, where
// the tests kill it.
#include "Pelvanor/media/Tagger.h"

#include <algorithm>

#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>

// Stands in for the C library's copy_file_range(2): the first piece goes through, then the probe
// says so on its standard output and waits to be killed.
extern "C" ssize_t copy_file_range(int in, loff_t *inOffset, int out, loff_t *outOffset, size_t length,
                                   unsigned int flags)
{
    static int calls = 0;
    if (++calls == 1) {
        using Real = ssize_t (*)(int, loff_t *, int, loff_t *, size_t, unsigned int);
        const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "copy_file_range"));
        return real(in, inOffset, out, outOffset, std::min<size_t>(length, 4096), flags);
    }
    const char said[] = "copying\n";
    if (::write(STDOUT_FILENO, said, sizeof said - 1) < 0)
        return -1;
    for (;;)
        ::pause();
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    pelvanor::TagInfo info;
    info.title = QStringLiteral("Angehalten");
    QCoro::waitFor(pelvanor::Tagger::tag(pelvanor::Endpoints::defaults(), QString::fromLocal8Bit(argv[1]), info, false));
    return 3; // never reached while the copy stands still
}
