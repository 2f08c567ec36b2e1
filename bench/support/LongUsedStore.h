// The download list of a long-used library, shared by the benchmarks that measure the model and
// the downloads screen on it.
#pragma once

#include <QString>

namespace pelvanor {
class ModelContext;
}

namespace pelvanor::bench {

// Titles with umlauts and "ß", as the keys fold them.
QString titleOf(int i);

// An empty file; aborts the benchmark when it cannot be made.
void touch(const QString &path);

struct LongUsedStore {
    int records = 10'000;
    int filed = 3'000;        // the oldest ones, in the films folder
    int finished = 9'000;     // the filed ones and those after them in the download folder
    int loading = 0;          // the first unfinished ones, still loading
    bool filedFiles = false;  // whether the filed records' files are made too
};

// 3,000 filed, 6,000 finished in the download folder (every tenth one in English too, which shares
// its row), the rest waiting, loading or failed; saved.
void fill(ModelContext *context, const QString &downloads, const QString &films, const LongUsedStore &shape = {});

} // namespace pelvanor::bench
