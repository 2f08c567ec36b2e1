#pragma once

#include "Pelvanor/UI/CoverCache.h"
#include "Pelvanor/UI/DownloadWork.h"
#include "Pelvanor/engine/DownloadManager.h"

#include <optional>

#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUuid>

class QLabel;

namespace pelvanor {

class AppModel;
class DownloadBatchDetail;
class DownloadRecord;
class ViewTask;

// The detail column of the downloads and library pages: the batch summary while two or more
// entries are chosen, else the chosen download (the version the model shows) with its picture,
// state, notes, commands and facts, else "Kein Download ausgewählt". Drawn again whenever what it
// shows changes, and looked at again whenever it is shown or its window becomes active. Two tasks bound to the shown record fetch what it shows lazily: the TMDb poster
// (after a look-up when the film has none yet) and the cover inside the file (through its
// CoverCache, which reads with the work's readCover).
class DownloadDetail : public QStackedWidget {
    Q_OBJECT
public:
    DownloadDetail(AppModel &model, DownloadWork work, QWidget *parent = nullptr);
    ~DownloadDetail() override;

    // The record shown, if any.
    DownloadRecord *shown() const;
    const std::optional<QImage> &cover() const { return m_cover; }
    const CoverCache &covers() const { return m_covers; }
    DownloadBatchDetail *batch() const { return m_batch; }
    // The widget of the shown record, inside the scroll area (nothing while none is shown).
    QWidget *content() const { return m_content; }

    // The size, then what the re-encoding did or does to it.
    static QString sizeText(const DownloadRecord &record, const Job &shrink);
    // What of the film's facts stands in the file.
    static QString tagStatus(const DownloadRecord &record, const Job &tags);
    // "HD", "Standard", "Klein", or the stored text.
    static QString qualityText(const QString &quality);

Q_SIGNALS:
    // The pane was built anew.
    void rebuilt();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void schedule();
    void refresh();
    QString signature(DownloadRecord *record) const;
    QWidget *build(DownloadRecord *record);
    static QCoro::Task<void> loadPoster(QPointer<DownloadDetail> self, CancelToken token);
    static QCoro::Task<void> loadCover(QPointer<DownloadDetail> self, CancelToken token);

    QPointer<AppModel> m_model;
    DownloadWork m_work;
    CoverCache m_covers;
    DownloadBatchDetail *m_batch = nullptr;
    QWidget *m_empty = nullptr;
    QScrollArea *m_pane = nullptr;
    QWidget *m_content = nullptr;
    ViewTask *m_posterTask = nullptr;
    ViewTask *m_coverTask = nullptr;
    std::optional<QUuid> m_shown;
    std::optional<QImage> m_cover;
    QString m_signature;
    bool m_scheduled = false;
};

} // namespace pelvanor
