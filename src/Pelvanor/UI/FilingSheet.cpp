/*
 * Builds the dialog that asks before finished downloads are moved, and keeps it in step with the
 * offer behind it. What it shows passes through refresh(), which reads offer() afresh and derives
 * title, rows, switch and button from it. The user's one choice is m_withDuplicates; a change to
 * it runs refresh() again. On confirmation chosen() reads the offer once more, so the plans handed
 * to the File callback are those current at the click, not those last drawn.
 */
#include "Pelvanor/UI/FilingSheet.h"

#include "Pelvanor/UI/GridMarks.h"
#include "Pelvanor/UI/Symbols.h"
#include "Pelvanor/UI/WindowBehavior.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pelvanor {

namespace {

constexpr int sheetWidth = 560;

// A window colour with lightness below 128 counts as a dark theme and gets the brighter orange; a
// light one gets the darker tone, which stays readable there.
QColor orange(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(0xff, 0x9f, 0x0a) : QColor(0xc9, 0x5f, 0x00);
}

// A symbol and a text beside it, one colour for both.
QWidget *iconLabel(const QString &symbol, const QString &text, const QColor &colour, const QFont &font, QWidget *parent,
                   int lines, Qt::TextElideMode elide)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *icon = new QLabel(box);
    icon->setPixmap(Symbols::icon(symbol, colour).pixmap(14, 14));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *label = new QLabel(box);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    // File names and notes can contain characters such as < or &, which QLabel's automatic format
    // detection could take for markup.
    label->setTextFormat(Qt::PlainText);
    // Up to `lines` lines; a longer text loses its middle.
    const QFontMetrics fm(font);
    // 560 - 84 leaves 476 pixels a line. With two lines a text is cut once it measures more than
    // 952, and then to 952 less four average characters, because wrapping at words leaves line
    // ends unfilled.
    const int width = sheetWidth - 40 - 24 - 20;
    QString shown = text;
    if (fm.horizontalAdvance(text) > width * lines)
        shown = fm.elidedText(text, elide, width * lines - fm.averageCharWidth() * 4);
    label->setText(shown);
    label->setWordWrap(lines > 1);
    label->setObjectName(u"text"_s);
    row->addWidget(label, 1);
    return box;
}

} // namespace

QString FilingSheet::titleText(qsizetype plans)
{
    return plans == 1 ? u"Diesen Film in Jellyfin ablegen?"_s : QString::number(plans) + u" Filme in Jellyfin ablegen?"_s;
}

QString FilingSheet::switchText(qsizetype duplicates)
{
    return duplicates == 1 ? u"Auch den Film ablegen, der schon in Jellyfin liegt"_s
                           : u"Auch die "_s + QString::number(duplicates) + u" Filme ablegen, die schon in Jellyfin liegen"_s;
}

// With 3 of 3 plans chosen the button reads "Ablegen", with 2 of 3 it reads "2 ablegen".
QString FilingSheet::confirmText(qsizetype chosen, qsizetype plans)
{
    return chosen == plans ? u"Ablegen"_s : QString::number(chosen) + u" ablegen"_s;
}

QString FilingSheet::skippedText(int skipped)
{
    return QString::number(skipped) + u" Folgen bleiben liegen: Für Serien ist in den Einstellungen noch kein Ordner gewählt."_s;
}

// No plans give 84, two plans with one note 2 * 84 + 20 = 188, and four plans reach the limit of
// 336, from where the list scrolls.
int FilingSheet::listHeight(qsizetype plans, qsizetype notes)
{
    return int(std::min<qsizetype>(336, std::max<qsizetype>(plans, 1) * 84 + 20 * notes));
}

FilingSheet::FilingSheet(FilingOffer opened, Current current, File file, QWidget *parent)
    : QDialog(parent), m_opened(std::move(opened)), m_current(std::move(current)), m_file(std::move(file))
{
    setObjectName(u"filingSheet"_s);
    setFixedWidth(sheetWidth);
    new WindowHook(this);
    gridArea(this, u"filing"_s, 20);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // The dialog now follows the layout's size hint, so it grows and shrinks as refresh() changes
    // the list's height and hides rows. This overrides the fixed width set above; the 520 given to
    // the rows plus two margins of 20 is what keeps the sheet 560 wide.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto *head = new QWidget(this);
    head->setObjectName(u"head"_s);
    auto *heads = new QVBoxLayout(head);
    heads->setContentsMargins(0, 0, 0, 0);
    heads->setSpacing(4);
    m_title = new QLabel(head);
    QFont bold = font();
    bold.setBold(true);
    m_title->setFont(bold);
    auto *explain = new QLabel(
        u"Die Dateien werden verschoben und bekommen den Namen, an dem Jellyfin Film, Jahr und Folge erkennt. Im Download-Ordner bleibt nichts zurück."_s,
        head);
    explain->setWordWrap(true);
    explain->setForegroundRole(QPalette::PlaceholderText);
    explain->setFixedWidth(sheetWidth - 40);
    heads->addWidget(m_title);
    heads->addWidget(explain);
    column->addWidget(head);
    gridProbe(head, u"head"_s, u"filing"_s);

    m_list = new QScrollArea(this);
    m_list->setObjectName(u"plans"_s);
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::StyledPanel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFixedWidth(sheetWidth - 40);
    column->addWidget(m_list);

    m_skipped = new QLabel(this);
    m_skipped->setWordWrap(true);
    m_skipped->setForegroundRole(QPalette::PlaceholderText);
    QFont footnote = font();
    footnote.setPointSizeF(font().pointSizeF() * 0.85);
    m_skipped->setFont(footnote);
    m_skipped->setFixedWidth(sheetWidth - 40);
    column->addWidget(m_skipped);

    m_switch = new QCheckBox(this);
    m_switch->setToolTip(u"Ohne Haken bleiben diese Filme im Download-Ordner. Mit Haken bekommen sie eine Nummer am Namen."_s);
    connect(m_switch, &QCheckBox::toggled, this, &FilingSheet::setWithDuplicates);
    column->addWidget(m_switch);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    m_cancel = new QPushButton(u"Abbrechen"_s, this);
    // Return then goes to the confirm button even while this one has the focus; dialog buttons
    // would otherwise become the default when focused.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_confirm = new QPushButton(this);
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, &FilingSheet::confirm);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    // Comes last because it writes to the title, list, switch and confirm button made above.
    refresh();
}

FilingOffer FilingSheet::offer() const
{
    // With an empty Current the sheet stays on the offer it was opened with.
    if (m_current) {
        if (std::optional<FilingOffer> now = m_current(); now && now->id == m_opened.id)
            return *now;
    }
    return m_opened;
}

QList<FilingPlan> FilingSheet::chosen() const
{
    QList<FilingPlan> out;
    // The loop's range is a member of the temporary offer, and binding it keeps that whole
    // temporary alive until the loop ends.
    for (const FilingPlan &p : offer().plans) {
        if (m_withDuplicates || !p.duplicate)
            out.append(p);
    }
    return out;
}

qsizetype FilingSheet::duplicates() const
{
    // Kept in a variable because begin() and end() must come from the same list; two calls of
    // offer() would give iterators into two.
    const QList<FilingPlan> plans = offer().plans;
    return std::count_if(plans.begin(), plans.end(), [](const FilingPlan &p) { return p.duplicate; });
}

void FilingSheet::setWithDuplicates(bool on)
{
    // setChecked() below emits toggled, which leads back here. As m_withDuplicates is stored
    // first, that second call ends at this test, and a call from code refreshes once, just as a
    // click does.
    if (on == m_withDuplicates)
        return;
    m_withDuplicates = on;
    m_switch->setChecked(on);
    refresh();
}

void FilingSheet::refresh()
{
    const FilingOffer now = offer();
    m_title->setText(titleText(now.plans.size()));
    buildPlans(now);
    m_skipped->setText(now.skippedSeries >= 1 ? skippedText(now.skippedSeries) : QString());
    m_skipped->setVisible(now.skippedSeries >= 1);
    const qsizetype dups = duplicates();
    m_switch->setText(switchText(dups));
    m_switch->setVisible(dups >= 1);
    // With three plans, two of them duplicates, and the switch off, the button reads "1 ablegen".
    // If all are duplicates nothing is picked, and the button stays disabled until the switch is
    // turned on.
    const qsizetype picked = chosen().size();
    m_confirm->setText(confirmText(picked, now.plans.size()));
    m_confirm->setEnabled(picked > 0);
}

namespace {

// The file's current place; empty once its record is gone.
QString sourceOf(const FilingPlan &plan)
{
    return plan.record ? plan.record->filePath() : QString();
}

} // namespace

void FilingSheet::buildPlans(const FilingOffer &offer)
{
    // Collects what the rows depend on in the offer, so an unchanged list keeps its widgets and
    // its scroll position. A further plan value shown in a row must be added here too, or a change
    // to it alone would not be drawn.
    QStringList signature;
    qsizetype notes = 0;
    for (const FilingPlan &p : offer.plans) {
        signature << p.id.toString() << p.shown << sourceOf(p) << QString::number(p.duplicate) << p.note;
        notes += !p.note.isEmpty();
    }
    // The separator is a control character not found in ordinary names, so "ab" + "c" and "a" +
    // "bc" give different signatures.
    const QString joined = signature.join(QChar(0x1f));
    m_list->setFixedHeight(listHeight(offer.plans.size(), notes));
    // The widget test matters on the first call: an offer without plans gives an empty signature,
    // equal to the initial m_shownPlans, and the list would get no content.
    if (joined == m_shownPlans && m_list->widget())
        return;
    m_shownPlans = joined;

    auto *content = new QWidget;
    content->setBackgroundRole(QPalette::Base);
    content->setAutoFillBackground(true);
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(10, 6, 10, 6);
    rows->setSpacing(0);
    const QColor text = palette().color(QPalette::Text);
    QColor secondary = text;
    secondary.setAlphaF(0.6f);
    QFont sub = font();
    sub.setPointSizeF(font().pointSizeF() * 0.92);
    for (int i = 0; i < offer.plans.size(); ++i) {
        const FilingPlan &p = offer.plans[i];
        if (i > 0) {
            auto *line = new QFrame(content);
            line->setFrameShape(QFrame::HLine);
            line->setForegroundRole(QPalette::Mid);
            rows->addWidget(line);
        }
        auto *row = new QWidget(content);
        row->setObjectName(u"plan"_s);
        auto *parts = new QVBoxLayout(row);
        parts->setContentsMargins(0, 4, 0, 4);
        parts->setSpacing(4);
        parts->addWidget(iconLabel(u"folder"_s, p.shown, text, font(), row, 2, Qt::ElideMiddle));
        auto *before = new QLabel(row);
        before->setFont(sub);
        before->setForegroundRole(QPalette::PlaceholderText);
        const QString was = u"Bisher: "_s + QFileInfo(sourceOf(p)).fileName();
        // QLabel does not shorten text by itself. Cutting the middle keeps the start of the name
        // and its extension visible.
        before->setText(QFontMetrics(sub).elidedText(was, Qt::ElideMiddle, sheetWidth - 80));
        parts->addWidget(before);
        if (!p.note.isEmpty()) {
            QWidget *note = p.duplicate
                ? iconLabel(u"exclamationmark.triangle"_s, p.note, orange(palette()), sub, row, 3, Qt::ElideRight)
                : iconLabel(u"info.circle"_s, p.note, secondary, sub, row, 3, Qt::ElideRight);
            note->setObjectName(p.duplicate ? u"duplicateNote"_s : u"note"_s);
            parts->addWidget(note);
        }
        rows->addWidget(row);
    }
    // Takes up spare height, so that few rows stay at the top instead of spreading out.
    rows->addStretch();
    // The scroll area takes ownership of the new content and deletes the widget it held before,
    // rows included.
    m_list->setWidget(content);
}

void FilingSheet::confirm()
{
    const QList<FilingPlan> plans = chosen();
    // The button's enabled state dates from the last refresh(), while the plans were read just now
    // and may have become empty.
    if (plans.isEmpty())
        return;
    // Runs before accept(), so whoever reacts to the dialog's accepted signal finds the filing
    // already requested.
    if (m_file)
        m_file(plans);
    accept();
}

} // namespace pelvanor
