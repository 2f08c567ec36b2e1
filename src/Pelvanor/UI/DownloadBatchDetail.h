#pragma once

#include "Pelvanor/UI/DownloadWork.h"

#include <QPointer>
#include <QScrollArea>

namespace pelvanor {

class AppModel;

// The batch summary, shown in the detail column while two or more entries are chosen: how many
// downloads and how large together, the filing button, the "Mehr" menu with the batch commands, and
// five counts. Works on the model's chosen downloads as they are at each refresh.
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

    // Counts the chosen downloads again and builds the summary anew when they changed.
    void refresh();

private:
    void build();

    QPointer<AppModel> m_model;
    DownloadWork m_work;
    Counts m_counts;
    bool m_built = false;
};

} // namespace pelvanor
