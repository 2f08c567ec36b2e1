/*
 * Keeps two stacks in step, one of download lists and one of their toolbar parts, and switches
 * both when the sidebar selects another page. A list enters both stacks at the same index when it
 * is first asked for, so one index serves both. Heading changes pass from the shown list through
 * headingChanged to the window.
 */
#include "Pelvanor/UI/DownloadPages.h"

#include "Pelvanor/UI/DownloadDetail.h"
#include "Pelvanor/UI/DownloadList.h"
#include "Pelvanor/model/AppModel.h"

namespace pelvanor {

DownloadPages::DownloadPages(AppModel &model, DownloadWork work, QWidget *parent)
    : QStackedWidget(parent), m_model(&model), m_work(std::move(work))
{
    setObjectName(QStringLiteral("downloadPages"));
    m_tools = new QStackedWidget;
    connect(&model.browsing(), &Browsing::sidebarChanged, this, &DownloadPages::followPage);
    // Needs m_tools, because the first list puts its tools there.
    followPage();
}

DownloadList *DownloadPages::list(bool archive)
{
    DownloadList *&list = archive ? m_library : m_downloads;
    if (list || !m_model)
        return list;
    // Made when first needed: its rows read every record of the store, which a start on another
    // page has no use for.
    list = new DownloadList(*m_model, m_work, archive, this);
    // The tools take their index from this stack, so the list has to be added first.
    addWidget(list);
    m_tools->insertWidget(indexOf(list), list->detachTools());
    connect(list, &DownloadList::headingChanged, this, [this, list] {
        if (list == current())
            Q_EMIT headingChanged();
    });
    return list;
}

DownloadList *DownloadPages::current()
{
    return list(m_model && m_model->browsing().sidebar() == SidebarItem::library);
}

void DownloadPages::followPage()
{
    const auto page = m_model ? m_model->browsing().sidebar() : std::nullopt;
    if (page == SidebarItem::downloads || page == SidebarItem::library) {
        DownloadList *shown = current();
        // The first widget added to a QStackedWidget becomes current by itself, in both stacks, so
        // skipping the switch then leaves them matched.
        if (currentWidget() != shown) {
            setCurrentWidget(shown);
            m_tools->setCurrentIndex(indexOf(shown));
        }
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
    // The constructor's headingChanged came before the connection above, so the first heading is
    // set by hand.
    heading();
    return pages;
}

} // namespace pelvanor
