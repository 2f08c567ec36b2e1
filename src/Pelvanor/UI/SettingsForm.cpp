/*
 * Builds grouped form pages from layouts and hand-painted panels, and supplies the colours and
 * fonts they use. A form stacks optional headers and sections in one column; a section puts each
 * piece of content into a row of its own, so its add methods all go through newRow(). Painting
 * runs from back to front: the form fills the window colour, the section draws its rounded panel
 * over it, and a row adds just its hairline. ToneLabel keeps its colour in its own palette and
 * renews it on palette changes, while the painted parts read the palette at each paint.
 */
#include "Pelvanor/UI/SettingsForm.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelvanor {

namespace {

constexpr int rowPadding = 10;
constexpr int panelRadius = 8;

bool isDark(const QPalette &palette)
{
    // Lightness runs from 0 to 255: a window at 127 counts as dark, one at 128 as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

// A row of a section; a hairline above it parts it from the visible row before.
class Row : public QWidget {
public:
    explicit Row(QWidget *parent) : QWidget(parent) { setMinimumHeight(30); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!followsVisibleRow())
            return;
        QPainter p(this);
        p.fillRect(QRect(rowPadding, 0, width() - rowPadding, 1), separatorColor(palette()));
    }

private:
    // Children are listed in the order they were created, so rows before this one stand above it.
    // With rows A, B and C, hiding A leaves B without a line and C with one. Row has no Q_OBJECT,
    // hence dynamic_cast, which also passes over the section's layout in the same list.
    bool followsVisibleRow() const
    {
        for (const QObject *sibling : parentWidget()->children()) {
            if (sibling == this)
                return false;
            if (const auto *row = dynamic_cast<const Row *>(sibling); row && !row->isHidden())
                return true;
        }
        return false;
    }
};

QHBoxLayout *rowLayout(QWidget *row)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(rowPadding, 6, rowPadding, 6);
    return layout;
}

} // namespace

QColor toneColor(const QPalette &palette, Tone tone)
{
    // Reads the palette's current colour group; the tone then replaces the alpha and leaves the
    // hue alone.
    QColor c = palette.color(QPalette::WindowText);
    switch (tone) {
    case Tone::primary:
        break;
    case Tone::secondary:
        c.setAlphaF(0.62f);
        break;
    case Tone::tertiary:
        c.setAlphaF(0.42f);
        break;
    case Tone::quaternary:
        c.setAlphaF(0.22f);
        break;
    }
    return c;
}

QColor separatorColor(const QPalette &palette)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(isDark(palette) ? 0.16f : 0.11f);
    return c;
}

QColor panelColor(const QPalette &palette)
{
    // lighter(122) multiplies the brightness by 1.22, so a grey of 50 becomes 61.
    return isDark(palette) ? palette.color(QPalette::Window).lighter(122) : palette.color(QPalette::Base);
}

QFont textFont(const QFont &base, TextSize size)
{
    QFont f = base;
    // pointSizeF() is -1 for a font sized in pixels; the smaller sizes then scale from 9 points.
    // From a 10 point base, callout gives 9.5, subheadline 9.2 and footnote 8.8.
    const qreal points = base.pointSizeF() > 0 ? base.pointSizeF() : 9;
    switch (size) {
    case TextSize::body:
        break;
    case TextSize::headline:
        f.setWeight(QFont::DemiBold);
        break;
    case TextSize::callout:
        f.setPointSizeF(points * 0.95);
        break;
    case TextSize::subheadline:
        f.setPointSizeF(points * 0.92);
        break;
    case TextSize::footnote:
    case TextSize::caption:
        f.setPointSizeF(points * 0.88);
        break;
    }
    return f;
}

QString withTilde(const QString &path)
{
    const QString home = QDir::homePath();
    // With "/" as home, the root folder itself would turn into "~".
    if (home.isEmpty() || home == u"/")
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The slash in the test keeps neighbours apart: with home "/home/x", "/home/x/a" becomes "~/a"
    // but "/home/xy" stays whole.
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

// ---- ToneLabel ----

ToneLabel::ToneLabel(const QString &text, Tone tone, TextSize size, QWidget *parent)
    : QLabel(text, parent), m_tone(tone)
{
    setFont(textFont(font(), size));
    applyTone();
}

void ToneLabel::setTone(Tone tone)
{
    if (tone == m_tone)
        return;
    m_tone = tone;
    applyTone();
}

void ToneLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // setPalette() in applyTone() raises this same event before it returns; without the flag the
    // two would call each other endlessly.
    if (event->type() == QEvent::PaletteChange && !m_applying)
        applyTone();
}

void ToneLabel::applyTone()
{
    // Our own palette would hide later changes of the parent's: start from the parent's each time.
    m_applying = true;
    QPalette p = parentWidget() ? parentWidget()->palette() : QPalette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // toneColor() reads the current group, so this must come first, or all three groups would
        // get the same group's text colour.
        p.setCurrentColorGroup(group);
        p.setColor(group, QPalette::WindowText, toneColor(p, m_tone));
    }
    setPalette(p);
    m_applying = false;
}

// ---- ElidedLabel ----

ElidedLabel::ElidedLabel(Tone tone, TextSize size, QWidget *parent) : QWidget(parent), m_tone(tone)
{
    setFont(textFont(font(), size));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // A new text changes the size hint, so the layout has to ask again; update() covers the case
    // where the size stays the same.
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideMiddle, width());
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void ElidedLabel::setMaximumTextWidth(int width)
{
    m_maxWidth = width;
    setMaximumWidth(width);
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // One pixel more than the text's advance, capped at the maximum: a 200 pixel text asks for
    // 201, or for 150 if that is the cap.
    return {std::min(fm.horizontalAdvance(m_text) + 1, m_maxWidth), fm.height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // Room for about six ellipses, whatever the text, so a long path cannot force its row wide.
    return {std::min(fm.horizontalAdvance(QStringLiteral("…")) * 6, m_maxWidth), fm.height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(toneColor(palette(), m_tone));
    p.drawText(rect(), int(m_alignment) | Qt::TextSingleLine, shownText());
}

// ---- SettingsSection ----

SettingsSection::SettingsSection(QWidget *parent) : QFrame(parent)
{
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
}

QWidget *SettingsSection::newRow()
{
    auto *row = new Row(this);
    m_rows->addWidget(row);
    return row;
}

QWidget *SettingsSection::addRow(const QString &title, QWidget *content)
{
    // Wraps the widget in a layout so that both overloads share one way of building the row, which
    // takes over layout and widget.
    auto *layout = new QHBoxLayout;
    layout->setSpacing(8);
    layout->addWidget(content);
    return addRow(title, layout);
}

QWidget *SettingsSection::addRow(const QString &title, QBoxLayout *content)
{
    QWidget *row = newRow();
    QHBoxLayout *layout = rowLayout(row);
    layout->setSpacing(12);
    auto *label = new QLabel(title, row);
    label->setObjectName(QStringLiteral("rowTitle"));
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    layout->addWidget(label);
    // The stretch takes the spare width and so pushes the content to the trailing edge.
    layout->addStretch(1);
    layout->addLayout(content);
    return row;
}

QWidget *SettingsSection::addWidget(QWidget *widget)
{
    QWidget *row = newRow();
    rowLayout(row)->addWidget(widget);
    return row;
}

QWidget *SettingsSection::addLayout(QBoxLayout *content)
{
    QWidget *row = newRow();
    QHBoxLayout *layout = rowLayout(row);
    layout->addLayout(content);
    layout->addStretch(1);
    return row;
}

QLabel *SettingsSection::titleOf(QWidget *row)
{
    // Null for rows without a title, such as those from addNote(); labels nested deeper in the
    // content are not searched.
    return row->findChild<QLabel *>(QStringLiteral("rowTitle"), Qt::FindDirectChildrenOnly);
}

ToneLabel *SettingsSection::addNote(const QString &text)
{
    auto *note = new ToneLabel(text, Tone::secondary, TextSize::footnote);
    note->setWordWrap(true);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addWidget(note);
    return note;
}

void SettingsSection::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    // Half a pixel inwards, the one pixel outline falls on whole pixels instead of being smeared
    // over two or cut off at the edge.
    panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), panelRadius, panelRadius);
    p.fillPath(panel, panelColor(palette()));
    p.setPen(QPen(separatorColor(palette()), 1));
    p.drawPath(panel);
}

// ---- SettingsForm ----

SettingsForm::SettingsForm(QWidget *parent) : QWidget(parent)
{
    m_sections = new QVBoxLayout(this);
    m_sections->setContentsMargins(20, 16, 20, 20);
    m_sections->setSpacing(6);
}

SettingsSection *SettingsForm::addSection(const QString &header)
{
    // The first section gets no extra gap, as the form's top margin already sets it off.
    if (m_sections->count() > 0)
        m_sections->addSpacing(12);
    if (!header.isEmpty()) {
        auto *title = new QLabel(header, this);
        title->setFont(textFont(font(), TextSize::headline));
        title->setContentsMargins(rowPadding, 0, 0, 0);
        m_sections->addWidget(title);
    }
    auto *section = new SettingsSection(this);
    m_sections->addWidget(section);
    return section;
}

void SettingsForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
}

} // namespace pelvanor
