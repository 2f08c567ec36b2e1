#pragma once

#include "Pelvanor/UI/DownloadWork.h"
#include "Pelvanor/engine/DownloadManager.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/DownloadRecord.h"
#include "Pelvanor/store/ModelContext.h"

#include "model/ModelFixture.h"

#include "support/Wait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace pelvanor::test {

// A model in test mode (nothing is transferred) with records planted in any state, their files in
// the test's own download folder, and the downloads screen's work recorded instead of done.
class DownloadsTest : public ModelTest {
protected:
    // In test mode nothing is transferred; the download folder is then the fixed one in /tmp.
    virtual bool inTestMode() const { return true; }

    void SetUp() override
    {
        ctx.context.desktop.reveal = [this](const QString &path) { revealed.append(path); };
        ctx.context.desktop.openFolder = [this](const QString &path) { opened.append(path); };
        build(inTestMode());
        model->browsing().setSidebar(SidebarItem::downloads);
        QDir().mkpath(downloads());
        work = DownloadWork::of(*model);
        work.offerFiling = [this](const QList<DownloadRecord *> &records) { filingOffers.append(records); };
        work.offerShrink = [this](const QList<DownloadRecord *> &records) { shrinkOffers.append(records); };
        work.offerSorting = [this](const QStringList &paths) { sortings.append(paths); };
        work.addTags = [this](DownloadRecord *r) { tagged.append(r); };
        work.writePoster = [this](DownloadRecord *r) { postered.append(r); };
    }

    QString downloads() const { return ctx.path(QStringLiteral("downloads")); }

    // A saved record; a done one gets its file unless `withFile` is false.
    DownloadRecord *plant(const QString &title, DownloadState state, bool withFile = true,
                          const QString &extension = QStringLiteral("mp4"))
    {
        const QString path = downloads() + u'/' + QString(title).replace(u'/', u'-') + u'.' + extension;
        auto r = std::make_unique<DownloadRecord>(QStringLiteral("id-") + title + QString::number(++m_planted), title,
                                                  QStringLiteral("ARD"), QStringLiteral("Spielfilm"),
                                                  QStringLiteral("https://media.example.org/f.mp4"),
                                                  QStringLiteral("hd"), path);
        r->setState(state);
        if (state == DownloadState::done) {
            r->setBytes(1'500'000'000);
            r->setFinishedAt(QDateTime::currentDateTimeUtc());
            if (withFile) {
                QFile f(path);
                EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            }
        }
        DownloadRecord *raw = store().insert(std::move(r));
        EXPECT_TRUE(store().save().ok());
        settle();
        return raw;
    }

    // Lets the coalesced change signals arrive.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    DownloadManager &engine() { return *model->downloads(); }

    DownloadWork work;
    QList<QList<DownloadRecord *>> filingOffers;
    QList<QList<DownloadRecord *>> shrinkOffers;
    QList<QStringList> sortings;
    QList<DownloadRecord *> tagged;
    QList<DownloadRecord *> postered;
    QStringList revealed; // what the file manager was asked to show
    QStringList opened;

private:
    int m_planted = 0;
};

} // namespace pelvanor::test
