/*
 * Lets the user check and edit a list of films before they are sorted in. Each row writes its
 * edits straight into its item and refills its fields from the item's change signals, so typing
 * and look-ups meet in the item and the rows hold no values of their own. The sheet listens to the
 * titles too and enables its main button only while none is blank. Confirming passes the offer's
 * current items to the callback and then closes the dialog, in that order.
 */
#include "Pelvanor/UI/SortSheet.h"

#include "Pelvanor/UI/GridMarks.h"
#include "Pelvanor/UI/WindowBehavior.h"
#include "Pelvanor/media/SortItem.h"

#include "PelvanorKit/Text.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

constexpr int listInset = 10;

// The versions offered, as shown and as stored.
const std::pair<QString, QString> versions[] = {
    {u"Keine Angabe"_s, QString()},
    {u"Englisch"_s, u"Englisch"_s},
    {u"Original"_s, u"Original"_s},
    {u"Deutsch"_s, u"Deutsch"_s},
};

// The sheet has no separate label widgets, so the label serves both as placeholder and as
// accessible name. The field starts without a parent; the layout it is added to gives it one.
QLineEdit *field(const QString &label)
{
    auto *edit = new QLineEdit;
    edit->setAccessibleName(label);
    edit->setPlaceholderText(label);
    return edit;
}

// The rows on one rounded panel, as an inset list draws them.
class ListPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The one-pixel pen is centred on the path, so the half-pixel inset puts the line on whole
    // pixels: at a width of 720 the path runs from 0.5 to 719.5 and the stroke fills the outermost
    // pixel on each side.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath panel;
        panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(panel, panelColor(palette()));
        p.setPen(QPen(separatorColor(palette()), 1));
        p.drawPath(panel);
    }
};

} // namespace

// ---- SortRow ----

SortRow::SortRow(SortItem *item, QWidget *parent) : QWidget(parent), m_item(item)
{
    // SortSheet::listHeight() counts on this exact height for every row. The equal stretches above
    // and below the content centre it in that height.
    setFixedHeight(rowHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(listInset, 4, listInset, 4);
    column->setSpacing(4);
    column->addStretch(1);

    auto *fields = new QHBoxLayout;
    fields->setSpacing(8);
    m_title = field(u"Titel"_s);
    fields->addWidget(m_title, 1);

    m_yearCell = new QStackedWidget;
    m_yearCell->setFixedWidth(64);
    m_yearCell->setToolTip(u"Das Jahr des Films. Leer lassen, wenn es unbekannt ist."_s);
    m_year = field(u"Jahr"_s);
    m_year->setAlignment(Qt::AlignRight);
    auto *spinner = new QWidget;
    auto *spinnerLayout = new QHBoxLayout(spinner);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    auto *progress = new QProgressBar;
    // A range from 0 to 0 turns a QProgressBar into a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(40, 8);
    progress->setAccessibleName(u"Sucht das Jahr"_s);
    spinnerLayout->addWidget(progress, 0, Qt::AlignCenter);
    // The order of these two calls fixes the page numbers, 0 for the field and 1 for the spinner,
    // which showLooking() and showsLooking() rely on.
    m_yearCell->addWidget(m_year);
    m_yearCell->addWidget(spinner);
    // Held at the field's height so that switching to the spinner page does not move the rest of
    // the row.
    m_yearCell->setFixedHeight(m_year->sizeHint().height());
    fields->addWidget(m_yearCell);

    m_imdb = field(u"IMDb"_s);
    m_imdb->setFixedWidth(96);
    m_imdb->setToolTip(u"Die IMDb-Nummer des Films, zum Beispiel tt0113189. Sie steht im Ordnernamen, damit Jellyfin "
                       "den Film sicher erkennt. Leer lassen, wenn sie unbekannt ist."_s);
    fields->addWidget(m_imdb);

    m_version = new QComboBox;
    m_version->setAccessibleName(u"Fassung"_s);
    m_version->setFixedWidth(132);
    m_version->setToolTip(u"Steht als Zusatz am Dateinamen. Bei Englisch wird die Tonspur als Englisch markiert."_s);
    for (const auto &[shown, value] : versions)
        m_version->addItem(shown, value);
    fields->addWidget(m_version);
    column->addLayout(fields);

    m_target = new ElidedLabel(Tone::secondary, TextSize::subheadline);
    m_source = new ElidedLabel(Tone::tertiary, TextSize::subheadline);
    column->addWidget(m_target);
    column->addWidget(m_source);
    column->addStretch(1);

    // Without an item the row stays empty and unconnected. The show functions below use m_item
    // unchecked, which holds because they are reached only from the rest of this constructor and
    // from the item's own signals.
    if (!m_item)
        return;
    m_source->setText(u"Bisher: "_s + QFileInfo(m_item->source()).fileName());
    m_source->setToolTip(m_item->source());

    // Every keystroke goes into the item; what the item says comes back into the fields, so the
    // look-ups' years and numbers show as they arrive.
    connect(m_title, &QLineEdit::textEdited, m_item, &SortItem::setTitle);
    // textEdited fires for the user's typing but not for setText(), so a value that show() writes
    // into a field is not sent back to the item as an edit.
    connect(m_year, &QLineEdit::textEdited, m_item, &SortItem::setYear);
    connect(m_imdb, &QLineEdit::textEdited, m_item, &SortItem::setImdb);
    // activated also reports only a choice by the user, so showVersion() moving the index does not
    // write to the item. The stored value is passed on, not the text shown.
    connect(m_version, &QComboBox::activated, this, [this](int index) {
        if (m_item && index >= 0)
            m_item->setVersion(m_version->itemData(index).toString());
    });
    // With the row as context object the connection ends when the row is destroyed, so the lambda
    // cannot run on a dead row.
    connect(m_item, &SortItem::titleChanged, this, [this] { show(m_title, m_item->title()); });
    connect(m_item, &SortItem::yearChanged, this, [this] { show(m_year, m_item->year()); });
    connect(m_item, &SortItem::imdbChanged, this, [this] { show(m_imdb, m_item->imdb()); });
    connect(m_item, &SortItem::versionChanged, this, &SortRow::showVersion);
    connect(m_item, &SortItem::lookingChanged, this, &SortRow::showLooking);
    // The target line is built from several properties, so each of these changes redraws it. The
    // braced list compiles only while all these signals have the same signature.
    for (auto changed : {&SortItem::titleChanged, &SortItem::yearChanged, &SortItem::imdbChanged,
                         &SortItem::versionChanged, &SortItem::knownChanged})
        connect(m_item, changed, this, &SortRow::showTarget);

    // The signals report only later changes, so the item's present state is read once here.
    show(m_title, m_item->title());
    show(m_year, m_item->year());
    show(m_imdb, m_item->imdb());
    showVersion();
    showTarget();
    showLooking();
}

bool SortRow::showsLooking() const
{
    return m_yearCell->currentIndex() == 1;
}

void SortRow::show(QLineEdit *edit, const QString &value)
{
    // Leaves the cursor alone while the text is what the user typed.
    if (edit->text() != value)
        edit->setText(value);
}

// findData() gives -1 for a value not in the list, and index -1 leaves the combo box without a
// selection.
void SortRow::showVersion()
{
    // A version the picker does not offer shows no choice.
    m_version->setCurrentIndex(m_version->findData(m_item->version()));
}

void SortRow::showTarget()
{
    // Both names are asked of the item anew each time; the row builds no part of the path itself.
    m_target->setText(m_item->folderName() + u'/' + m_item->fileName());
}

void SortRow::showLooking()
{
    m_yearCell->setCurrentIndex(m_item->looking() ? 1 : 0);
}

// The rows lie in a layout without margins or spacing, so only the first has y 0 and goes without
// a line. The second, at y 88, draws one along its own top edge, 10 pixels in from both sides.
void SortRow::paintEvent(QPaintEvent *)
{
    // A hairline parts the row from the one above.
    if (y() == 0)
        return;
    QPainter p(this);
    p.fillRect(QRect(listInset, 0, width() - 2 * listInset, 1), separatorColor(palette()));
}

// ---- SortSheet ----

int SortSheet::listHeight(qsizetype films)
{
    // No films give 88, three give 264, five give exactly 440, and six would need 528 but are cut
    // to 440 and scroll. The limit is applied before narrowing to int.
    return int(std::min<qsizetype>(std::max<qsizetype>(films, 1) * SortRow::rowHeight, maxListHeight));
}

// A missing offer is treated as an empty one: the sheet still builds, with no rows and its main
// button disabled. The rows are made once from this list, while showEnabled() and sortNow() ask
// the offer again each time.
SortSheet::SortSheet(SortOffer *offer, Sort sort, QWidget *parent)
    : QDialog(parent), m_offer(offer), m_doSort(std::move(sort))
{
    setWindowModality(Qt::WindowModal);
    const QList<SortItem *> items = m_offer ? m_offer->items() : QList<SortItem *>();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    // The dialog takes its size from the layout and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Every part is as wide as the sheet within its padding, so the sheet is 760 wide and the
    // explanation wraps at a known width.
    const int inner = sheetWidth - 40;

    auto *head = new QWidget;
    auto *headLayout = new QVBoxLayout(head);
    headLayout->setContentsMargins(0, 0, 0, 0);
    headLayout->setSpacing(4);
    m_question = new QLabel(items.size() == 1 ? u"Diesen Film in Jellyfin einsortieren?"_s
                                              : QString::number(items.size()) + u" Filme in Jellyfin einsortieren?"_s);
    m_question->setFont(textFont(font(), TextSize::headline));
    auto *explanation = new ToneLabel(
        u"Jeder Film bekommt einen Ordner „Titel (Jahr)“ im Filmordner. Titel, Jahr, Fassung und IMDb-Nummer kannst "
        "du hier noch ändern. Jahr und Nummer schlägt Pelvanor bei Wikidata nach; mit der Nummer findet Jellyfin "
        "sicher das richtige Plakat."_s,
        Tone::secondary);
    explanation->setWordWrap(true);
    explanation->setFixedWidth(inner);
    // The height of wrapped text depends on its width, so the height needed at 720 is reserved
    // here.
    explanation->setMinimumHeight(explanation->heightForWidth(inner));
    headLayout->addWidget(m_question);
    headLayout->addWidget(explanation);
    layout->addWidget(head);

    m_list = new QScrollArea;
    m_list->setFrameShape(QFrame::NoFrame);
    // The panel follows the width of the viewport, while the fixed row heights can make it taller
    // than the viewport, so it scrolls only vertically.
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFixedSize(inner, listHeight(items.size()));
    auto *panel = new ListPanel;
    auto *rows = new QVBoxLayout(panel);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (SortItem *item : items) {
        auto *row = new SortRow(item);
        m_rows.append(row);
        rows->addWidget(row);
        // Only titles decide whether sorting is allowed, so the other properties need no
        // connection here.
        connect(item, &SortItem::titleChanged, this, &SortSheet::showEnabled);
    }
    // Takes up spare height so that the rows stay at the top of the panel.
    rows->addStretch(1);
    m_list->setWidget(panel);
    layout->addWidget(m_list);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(u"Abbrechen"_s);
    // Push buttons in a dialog are auto-default, so Return with the focus on this one would
    // cancel. Switched off, Return goes to the default button instead.
    m_cancel->setAutoDefault(false);
    m_sort = new QPushButton(u"Einsortieren"_s);
    m_sort->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_sort);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_sort, &QPushButton::clicked, this, &SortSheet::sortNow);

    gridArea(this, u"sort"_s, 20);
    gridProbe(head, u"head"_s, u"sort"_s, u"lead"_s);
    new WindowHook(this);
    showEnabled();
}

// One title that trims to nothing blocks the whole sheet, not just its row: with two films and one
// title cleared, the button is disabled until that title is filled again. Must not run before
// m_sort exists, which is why the constructor calls it last.
void SortSheet::showEnabled()
{
    bool ready = m_offer && !m_offer->items().isEmpty();
    if (ready) {
        for (const SortItem *item : m_offer->items())
            ready = ready && !Text::trimmedHorizontal(item->title()).isEmpty();
    }
    m_sort->setEnabled(ready);
}

void SortSheet::sortNow()
{
    // The offer is held by a QPointer and may have been destroyed while the sheet was open, so it
    // is checked again here.
    if (!m_sort->isEnabled() || !m_offer)
        return;
    // The callback runs before accept() because the offer may be cleared once the sheet closes. An
    // empty callback is skipped, since calling an empty std::function throws.
    if (m_doSort)
        m_doSort(m_offer->items());
    accept();
}

} // namespace pelvanor
