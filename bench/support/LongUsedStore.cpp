/*
 * Fills a store with made-up download records whose titles, times and states follow from their
 * index and the given shape, so runs can be compared. fill() goes from oldest to newest: filed
 * records, other finished ones, loading ones, then failed and waiting ones mixed. Both folders
 * must exist beforehand, since touch() makes files but no directories.
 */
#include "LongUsedStore.h"

#include "Pelvanor/store/ModelContext.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace pelvanor::bench {

// The word pairs repeat after 30 titles and the number keeps them distinct: 13 picks first[1] and
// second[2], giving "Stille Nacht 13".
QString titleOf(int i)
{
    static const QStringList first = {u"Tödliche"_s, u"Stille"_s, u"Kalte"_s, u"Große"_s, u"Müllers"_s, u"Späte"_s};
    static const QStringList second = {u"Straße"_s, u"Spur"_s, u"Nacht"_s, u"Uhrmacherin"_s, u"Café"_s};
    return first.at(i % first.size()) + u' ' + second.at((i / 6) % second.size()) + u' ' + QString::number(i);
}

void touch(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
}

void fill(ModelContext *context, const QString &downloads, const QString &films, const LongUsedStore &shape)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (int i = 0; i < shape.records; ++i) {
        const bool filed = i < shape.filed;
        const bool finished = i < shape.finished;
        // In the default shape record 3001 borrows the title of 3000 and becomes "Tödliche Straße
        // 3000 (Englisch)".
        QString title = titleOf(filed || i % 10 != 1 ? i : i - 1);
        if (!filed && i % 10 == 1)
            title += u" (Englisch)"_s;
        const QString path = (filed ? films : downloads) + u'/' + QString::number(i) + u".mp4"_s;
        auto record = std::make_unique<DownloadRecord>(u"film-%1"_s.arg(i), title, u"ZDF"_s, u"Filme"_s,
                                                       u"https://media.example.org/f.mp4"_s, u"hd"_s, path);
        record->setCreatedAt(start.addSecs(i * 60));
        if (finished) {
            record->setState(DownloadState::done);
            record->setFinishedAt(start.addSecs(i * 60 + 30));
            record->setBytes(1'000'000'000);
            record->setShrunk(i % 3 == 0);
            if (!filed || shape.filedFiles)
                touch(path);
        } else if (i < shape.finished + shape.loading) {
            // With 9,000 finished and 4 loading, these are records 9000 to 9003.
            record->setState(DownloadState::loading);
        } else {
            record->setState(i % 3 == 0 ? DownloadState::failed : DownloadState::waiting);
        }
        if (filed) {
            record->setFiled(true);
            record->setFiledAt(start.addSecs(i * 60 + 90));
        }
        context->insert(std::move(record));
    }
    // One save covers the whole list.
    if (!context->save().ok())
        std::abort();
}

} // namespace pelvanor::bench
