#pragma once

#include "Pelvanor/UI/DownloadWork.h"
#include "Pelvanor/UI/MainWindow.h"

#include <QPointer>
#include <QStackedWidget>

namespace pelvanor {

class AppModel;
class DownloadDetail;
class DownloadList;

// The own pages' views in the main window: the download list of the page shown ("Downloads" or
// "In Jellyfin", each keeping its own search), the detail column, and the list's search field and
// buttons in the toolbar; the page's title and subtitle are the window's heading.
// Each page's list is made when the page is first shown or its list asked for.
class DownloadPages : public QStackedWidget {
    Q_OBJECT
public:
    DownloadPages(AppModel &model, DownloadWork work, QWidget *parent = nullptr);

    DownloadList *downloads() { return list(false); }
    DownloadList *library() { return list(true); }
    // The list of the page shown (the downloads list on any other page).
    DownloadList *current();
    // The toolbar part: the search field and buttons of the list shown.
    QStackedWidget *tools() const { return m_tools; }

    // Makes the pages, the detail column and the toolbar part, and hands them to the window, which
    // takes them over.
    static DownloadPages *install(MainWindow &window, DownloadWork work);

Q_SIGNALS:
    // The page shown or its title or subtitle changed.
    void headingChanged();

private:
    DownloadList *list(bool archive);
    void followPage();

    QPointer<AppModel> m_model;
    DownloadWork m_work;
    DownloadList *m_downloads = nullptr;
    DownloadList *m_library = nullptr;
    QStackedWidget *m_tools = nullptr;
};

} // namespace pelvanor
