#pragma once

#include "Pelvanor/UI/DownloadActions.h"
#include "Pelvanor/UI/DownloadWork.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>

class QLabel;
class QPushButton;
class QToolButton;

namespace pelvanor {

class AppModel;

// The batch summary, shown in the detail column while two or more entries are chosen: how many
// downloads and how large together, the filing button, the "Mehr" menu with the batch commands, and
// five counts. Works on the model's chosen downloads as they are at each refresh, which its detail
// column asks for with every change of them, whenever it is shown or its window becomes active
// (files come and go without telling); the summary counts again itself right before the "Mehr"
// menu opens, so the menu and the summary agree.
class DownloadBatchDetail : public QScrollArea {
    Q_OBJECT
public:
    DownloadBatchDetail(AppModel &model, DownloadWork work, QWidget *parent = nullptr);

    struct Counts {
        qsizetype fileable = 0;
        qsizetype filed = 0;
        qsizetype shrunk = 0;
        qsizetype shrinkable = 0;
        qsizetype unfinished = 0;
        qint64 bytes = 0;
        qsizetype records = 0;
        bool operator==(const Counts &) const = default;
    };
    Counts counts() const { return m_counts; }
    QToolButton *moreButton() const { return m_more; }

    // Counts the chosen downloads again and shows what they allow now.
    void refresh();

private:
    void build();

    QPointer<AppModel> m_model;
    DownloadWork m_work;
    Counts m_counts;
    QList<Command> m_commands; // of the last refresh: the filing button's and the menu's
    QLabel *m_title = nullptr;
    QLabel *m_size = nullptr;
    QPushButton *m_file = nullptr;
    QToolButton *m_more = nullptr;
    QList<QLabel *> m_values;
};

} // namespace pelvanor
