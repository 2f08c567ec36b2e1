/*
 * Builds the summary once with empty labels and fills it on each refresh() from the downloads
 * chosen at that moment. One pass over the records gives the counts, and the same list then goes
 * to DownloadBatchActions::commands(), so numbers and commands describe the same set. m_commands
 * is shared: the filing button shows and runs its first entry, the "Mehr" menu gets the whole
 * list. The constructor calls only build(), so the texts and m_commands mean nothing until the
 * first refresh().
 */
#include "Pelvanor/UI/DownloadBatchDetail.h"

#include "Pelvanor/UI/DownloadParts.h"
#include "Pelvanor/UI/FlowLayout.h"
#include "Pelvanor/UI/GridMarks.h"
#include "Pelvanor/UI/Symbols.h"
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

namespace {

// One label per fact row, matched by index alone with values[] in refresh(): a new count needs an
// entry at the same place in both arrays.
const QString countLabels[] = {u"Zum Ablegen bereit"_s, u"Schon in Jellyfin"_s, u"Kleiner gemacht"_s,
                               u"Noch nicht kleiner"_s, u"Noch nicht fertig"_s};

} // namespace

DownloadBatchDetail::DownloadBatchDetail(AppModel &model, DownloadWork work, QWidget *parent)
    : QScrollArea(parent), m_model(&model), m_work(std::move(work))
{
    setObjectName(u"batch"_s);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    gridArea(this, u"batch"_s, 20);
    build();
}

void DownloadBatchDetail::build()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    const auto [titleBlock, titles, title] = DownloadParts::titleBlock({}, font(), content);
    m_title = title;
    m_size = DownloadParts::secondaryLabel({}, titleBlock);
    m_size->setObjectName(u"size"_s);
    titles->addWidget(m_size);
    column->addWidget(titleBlock);
    gridProbe(titleBlock, u"title"_s, u"batch"_s);

    const auto [actions, row] = DownloadParts::actionRow(content);
    m_file = new QPushButton(Symbols::icon(u"tray.and.arrow.down"_s), {}, actions);
    m_file->setObjectName(u"file"_s);
    // Reads m_commands at the click instead of capturing a command, so a refresh needs no new
    // connection. Before the first refresh the list is empty and a click does nothing.
    connect(m_file, &QPushButton::clicked, this, [this] {
        // The first batch command is the filing one, as the summary showed it.
        if (!m_commands.isEmpty() && m_commands.first().action)
            m_commands.first().action();
    });
    row->addWidget(m_file);
    m_more = DownloadParts::moreButton(actions, [self = QPointer<DownloadBatchDetail>(this)] {
        if (!self)
            return QList<Command>();
        self->refresh();
        return self->m_commands;
    });
    row->addWidget(m_more);
    column->addWidget(actions);
    gridProbe(actions, u"actions"_s, u"batch"_s);

    auto *facts = new QWidget(content);
    facts->setObjectName(u"facts"_s);
    QGridLayout *grid = DownloadParts::factGrid(facts);
    int i = 0;
    for (const QString &label : countLabels) {
        grid->addWidget(DownloadParts::secondaryLabel(label, facts), i, 0, Qt::AlignLeft);
        auto *value = new QLabel(facts);
        value->setObjectName(u"count:"_s + label);
        grid->addWidget(value, i, 1, Qt::AlignLeft);
        m_values.append(value);
        ++i;
    }
    column->addWidget(facts);
    gridProbe(facts, u"facts"_s, u"batch"_s);
    column->addStretch();
    setWidget(content);
}

void DownloadBatchDetail::refresh()
{
    if (!m_model)
        return;
    Counts c;
    const QList<DownloadRecord *> chosen = m_model->selection().chosenDownloads();
    for (DownloadRecord *r : chosen) {
        ++c.records;
        c.bytes += r->bytes();
        // A predicate that holds adds 1, otherwise 0; an unset canFile or canShrink also adds 0.
        c.fileable += m_work.canFile && m_work.canFile(r);
        c.filed += r->filed();
        c.shrunk += r->shrunk();
        c.shrinkable += m_work.canShrink && m_work.canShrink(r);
        // Failed and cancelled downloads count here too, not just waiting and loading ones.
        c.unfinished += r->state() != DownloadState::done;
    }
    m_counts = c;
    m_commands = DownloadBatchActions::commands(*m_model, m_work, chosen);

    m_title->setText(QString::number(c.records) + u" Downloads ausgewählt"_s);
    m_size->setText(Format::bytes(c.bytes));
    // Relies on commands() putting the filing command first, even when nothing can be filed, since
    // first() requires a non-empty list.
    const Command &filing = m_commands.first();
    m_file->setText(filing.label);
    m_file->setEnabled(filing.enabled);
    const qsizetype values[] = {c.fileable, c.filed, c.shrunk, c.shrinkable, c.unfinished};
    for (int i = 0; i < m_values.size(); ++i)
        m_values[i]->setText(QString::number(values[i]));
}

} // namespace pelvanor
