#include "Pelvanor/UI/DownloadBatchDetail.h"

#include "Pelvanor/UI/DownloadActions.h"
#include "Pelvanor/UI/DownloadParts.h"
#include "Pelvanor/UI/GridMarks.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/store/DownloadRecord.h"

#include "PelvanorKit/Format.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pelvanor {

DownloadBatchDetail::DownloadBatchDetail(AppModel &model, DownloadWork work, QWidget *parent)
    : QScrollArea(parent), m_model(&model), m_work(std::move(work))
{
    setObjectName(u"batch"_s);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    gridArea(this, u"batch"_s, 20);
}

void DownloadBatchDetail::refresh()
{
    if (!m_model)
        return;
    Counts c;
    for (DownloadRecord *r : m_model->selection().chosenDownloads()) {
        ++c.records;
        c.bytes += r->bytes();
        c.fileable += m_work.canFile && m_work.canFile(r);
        c.filed += r->filed();
        c.shrunk += r->shrunk();
        c.shrinkable += m_work.canShrink && m_work.canShrink(r);
        c.unfinished += r->state() != DownloadState::done;
    }
    if (m_built && c == m_counts)
        return;
    m_counts = c;
    build();
}

void DownloadBatchDetail::build()
{
    m_built = true;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    const auto [titleBlock, titles, title] =
        DownloadParts::titleBlock(QString::number(m_counts.records) + u" Downloads ausgewählt"_s, font(), content);
    QLabel *size = DownloadParts::secondaryLabel(Format::bytes(m_counts.bytes), titleBlock);
    size->setObjectName(u"size"_s);
    titles->addWidget(size);
    column->addWidget(titleBlock);
    gridProbe(titleBlock, u"title"_s, u"batch"_s);

    const auto [actions, row] = DownloadParts::actionRow(content);
    // The first batch command is the filing one.
    const QList<Command> commands = DownloadBatchActions::commands(*m_model, m_work);
    QPushButton *file = commandButton(commands.first(), actions);
    file->setObjectName(u"file"_s);
    file->setToolTip({});
    row->addWidget(file);
    QPointer<AppModel> m(m_model);
    const DownloadWork work = m_work;
    QToolButton *more = DownloadParts::moreButton(actions, [m, work] {
        return m ? DownloadBatchActions::commands(*m, work) : QList<Command>();
    });
    row->addWidget(more);
    row->addStretch();
    column->addWidget(actions);
    gridProbe(actions, u"actions"_s, u"batch"_s);

    auto *facts = new QWidget(content);
    facts->setObjectName(u"facts"_s);
    QGridLayout *grid = DownloadParts::factGrid(facts);
    const std::pair<QString, qsizetype> rows[] = {
        {u"Zum Ablegen bereit"_s, m_counts.fileable}, {u"Schon in Jellyfin"_s, m_counts.filed},
        {u"Kleiner gemacht"_s, m_counts.shrunk},      {u"Noch nicht kleiner"_s, m_counts.shrinkable},
        {u"Noch nicht fertig"_s, m_counts.unfinished},
    };
    int i = 0;
    for (const auto &[label, count] : rows) {
        QLabel *name = DownloadParts::secondaryLabel(label, facts);
        auto *value = new QLabel(QString::number(count), facts);
        value->setObjectName(u"count:"_s + label);
        grid->addWidget(name, i, 0, Qt::AlignLeft);
        grid->addWidget(value, i, 1, Qt::AlignLeft);
        ++i;
    }
    column->addWidget(facts);
    gridProbe(facts, u"facts"_s, u"batch"_s);
    column->addStretch();
    setWidget(content);
}

} // namespace pelvanor
