#include "Pelvanor/UI/DownloadPages.h"

#include "Pelvanor/UI/DownloadDetail.h"
#include "Pelvanor/UI/DownloadList.h"
#include "Pelvanor/model/AppModel.h"

namespace pelvanor {

DownloadPages::DownloadPages(AppModel &model, DownloadWork work, QWidget *parent)
    : QStackedWidget(parent), m_model(&model)
{
    setObjectName(QStringLiteral("downloadPages"));
    m_downloads = new DownloadList(model, work, false, this);
    m_library = new DownloadList(model, work, true, this);
    addWidget(m_downloads);
    addWidget(m_library);
    m_tools = new QStackedWidget;
    m_tools->addWidget(m_downloads->detachTools());
    m_tools->addWidget(m_library->detachTools());
    for (DownloadList *list : {m_downloads, m_library}) {
        connect(list, &DownloadList::headingChanged, this, [this, list] {
            if (list == current())
                Q_EMIT headingChanged();
        });
    }
    connect(&model.browsing(), &Browsing::sidebarChanged, this, &DownloadPages::followPage);
    followPage();
}

DownloadList *DownloadPages::current() const
{
    return m_model && m_model->browsing().sidebar() == SidebarItem::library ? m_library : m_downloads;
}

void DownloadPages::followPage()
{
    const int index = current() == m_library ? 1 : 0;
    if (currentIndex() != index) {
        setCurrentIndex(index);
        m_tools->setCurrentIndex(index);
    }
    Q_EMIT headingChanged();
}

DownloadPages *DownloadPages::install(MainWindow &window, DownloadWork work)
{
    AppModel &model = window.model();
    auto *pages = new DownloadPages(model, work);
    auto *detail = new DownloadDetail(model, work);
    QPointer<MainWindow> shown(&window);
    const auto heading = [shown, pages] {
        if (shown && shown->showsOwnViews())
            shown->setHeading(pages->current()->headingTitle(), pages->current()->headingSubtitle());
    };
    connect(pages, &DownloadPages::headingChanged, &window, heading);
    window.setOwnViews({pages, detail, pages->tools()});
    heading();
    return pages;
}

} // namespace pelvanor
