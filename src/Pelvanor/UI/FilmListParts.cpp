/*
 * Holds the building blocks of the film views: faded colours, scaled fonts, a wait that can be cut
 * short, a spinner, a placeholder view, accent buttons and a settings watch. In EmptyContent,
 * setContent stores the state, restyle derives symbol, fonts and colours from it and the palette,
 * and fitTexts sets the label heights for the column's width. Palette, font and resize events run
 * the same steps again. Prominence takes over a button's painting through an event filter, and
 * SettingsWatch merges file and folder events into one signal.
 */
#include "FilmListParts.h"

#include "Symbols.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace pelvanor {

QColor secondaryColor(const QPalette &palette, QPalette::ColorRole role)
{
    QColor c = palette.color(QPalette::Active, role);
    // The alpha is set, not multiplied, so fading a colour that is faded already leaves it at
    // 0.62.
    c.setAlphaF(0.62);
    return c;
}

void makeSecondary(QWidget *widget, std::optional<QPalette> from)
{
    QPalette p = from.value_or(widget->palette());
    // Taken before the roles below are overwritten, from whichever role the widget draws its text
    // with. setColor without a group writes all groups, so a disabled widget gets the same faded
    // text.
    const QColor faded = secondaryColor(p, widget->foregroundRole());
    p.setColor(QPalette::WindowText, faded);
    p.setColor(QPalette::Text, faded);
    widget->setPalette(p);
}

QFont smallerFont(const QFont &font, double factor)
{
    QFont f = font;
    // A font is sized in points or in pixels, and the unused size reads as -1. At the default
    // factor 13 points become 11.44, while 13 pixels round to 11; the floor of 1 is there because
    // Qt refuses a pixel size of 0.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * factor);
    else
        f.setPixelSize(std::max(1, int(std::lround(f.pixelSize() * factor))));
    return f;
}

QCoro::Task<void> pause(std::chrono::milliseconds duration, CancelToken token)
{
    if (token.isCancelled())
        co_return;
    // Timer and token live in the coroutine's frame, so references to them hold while it is
    // suspended. The timer has to run before the await, as awaiting an inactive one does not
    // suspend.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    // A cancel lets the timer run out at once; the connection goes with the timer.
    token.onCancel(&timer, [&timer] { timer.start(0); });
    co_await timer;
}

// ---- Spinner ----

Spinner::Spinner(int diameter, QWidget *parent) : QWidget(parent), m_diameter(diameter)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer.setInterval(frameMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_frame = (m_frame + 1) % frames;
        update();
    });
}

QSize Spinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void Spinner::paint(QPainter &painter, const QRectF &rect, const QColor &color, int frame)
{
    // Everything scales with the shorter side: at 28 the strokes reach from radius 6.3 to 14 and
    // are about 3.1 wide.
    const double side = std::min(rect.width(), rect.height());
    const QPointF centre = rect.center();
    const double outer = side / 2;
    const double inner = outer * 0.45;
    const double stroke = std::max(1.5, side / 9);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < frames; ++i) {
        // The stroke at `frame` is the darkest; the ones behind it fade out.
        const int age = (frame - i + frames) % frames;
        // With frame 2, stroke 2 has age 0 and the full alpha, stroke 1 has age 1, and stroke 3
        // has (2 - 3 + 12) % 12 = 11, which leaves a quarter of the alpha.
        QColor c = color;
        c.setAlphaF(color.alphaF() * (1.0 - 0.75 * age / double(frames - 1)));
        QPen pen(c, stroke, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // The quarter turn taken off puts stroke 0 at the top; as y grows downwards, rising
        // indexes run clockwise.
        const double angle = 2 * M_PI * i / frames - M_PI / 2;
        const QPointF dir(std::cos(angle), std::sin(angle));
        // Round caps add half the stroke's width at both ends, so the line is shortened by that
        // much to stay between the two radii.
        painter.drawLine(centre + dir * (inner + stroke / 2), centre + dir * (outer - stroke / 2));
    }
    painter.restore();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF square = QRectF(QPointF(0, 0), QSizeF(m_diameter, m_diameter));
    QRectF r = square;
    r.moveCenter(QRectF(rect()).center());
    paint(painter, r, secondaryColor(palette()), m_frame);
}

void Spinner::showEvent(QShowEvent *event)
{
    // The timer runs only between show and hide, so a hidden spinner causes no wake-ups. m_frame
    // is kept, and the ring goes on where it stopped.
    m_timer.start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

// ---- EmptyContent ----

EmptyContent::EmptyContent(QWidget *parent)
    : QWidget(parent), m_symbol(new QLabel(this)), m_spinner(new Spinner(28, this)), m_label(new QLabel(this)),
      m_description(new QLabel(this)), m_button(new QPushButton(this))
{
    // The texts wrap within a column of at most 360 points in the middle (resizeEvent).
    auto *middle = new QWidget(this);
    // restyle() and setContent() at the end of the constructor reach fitTexts(), which reads
    // m_middle, so it must be set before them.
    m_middle = middle;
    auto *column = new QVBoxLayout(middle);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addWidget(m_label);
    column->addWidget(m_description);
    column->addSpacing(8);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    for (QWidget *w : {static_cast<QWidget *>(m_symbol), static_cast<QWidget *>(m_spinner),
                       static_cast<QWidget *>(m_label), static_cast<QWidget *>(m_description),
                       static_cast<QWidget *>(m_button)})
        w->setParent(middle);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    outer->addWidget(middle, 0, Qt::AlignHCenter);
    middle->setFixedWidth(maxTextWidth);
    outer->addStretch(1);

    for (QLabel *l : {m_label, m_description}) {
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText);
    }
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_button->setAutoDefault(false);
    connect(m_button, &QPushButton::clicked, this, &EmptyContent::clicked);
    restyle();
    // Empty content hides all five parts until a caller supplies something to show.
    setContent({});
}

void EmptyContent::setContent(const Content &content)
{
    // Compared before m_content is overwritten. New texts alone need no restyling, as fonts and
    // colours depend on symbol and busy only.
    const bool restyling = content.symbol != m_content.symbol || content.busy != m_content.busy;
    m_content = content;
    // When the symbol becomes empty, the label keeps its old pixmap; this visibility is what hides
    // it.
    m_symbol->setVisible(!content.busy && !content.symbol.isEmpty());
    if (restyling || m_symbol->pixmap().isNull())
        restyle();
    m_spinner->setVisible(content.busy);
    m_label->setText(content.label);
    m_label->setVisible(!content.label.isEmpty());
    m_description->setText(content.description);
    m_description->setVisible(!content.description.isEmpty());
    m_button->setText(content.button);
    m_button->setVisible(!content.button.isEmpty());
    // restyle() may have measured the previous texts, so the heights are set again now that the
    // new ones are in.
    fitTexts();
    if (content.prominent)
        makeProminent(m_button);
    else
        unmakeProminent(m_button);
}

// The 48 are the outer layout's two side margins of 24. A width of 300 gives a column of 252, 800
// gives the cap of 360, and 60 gives the floor of 40.
void EmptyContent::resizeEvent(QResizeEvent *event)
{
    // A fixed width lets the wrapped texts ask for the height they need at it.
    m_middle->setFixedWidth(std::clamp(width() - 48, 40, maxTextWidth));
    fitTexts();
    QWidget::resizeEvent(event);
}

void EmptyContent::fitTexts()
{
    // Layouts do not ask wrapped labels for their height at the width they get; tell them.
    for (QLabel *l : {m_label, m_description}) {
        l->setMinimumHeight(0); // a label's height for a width is never below its minimum
        l->setFixedHeight(l->text().isEmpty() ? 0 : l->heightForWidth(m_middle->width()));
    }
}

void EmptyContent::changeEvent(QEvent *event)
{
    // The children hold explicit copies of colours and fonts, which inheritance does not refresh.
    // restyle() changes children only, so it does not send this widget back here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        restyle();
    QWidget::changeEvent(event);
}

void EmptyContent::restyle()
{
    const QColor faded = secondaryColor(palette());
    // The colour is baked into the pixmap, so a new palette needs a new rendering.
    if (!m_content.symbol.isEmpty())
        m_symbol->setPixmap(Symbols::icon(m_content.symbol, faded).pixmap(QSize(44, 44), devicePixelRatioF()));

    // A running search is told in a quiet line under its spinner, the other states in a heading.
    QFont big = font();
    if (!m_content.busy) {
        big.setBold(true);
        // A font sized in pixels reports -1 here and falls back to 12 points.
        big.setPointSizeF(big.pointSizeF() > 0 ? big.pointSizeF() * 1.3 : 12);
    }
    m_label->setFont(big);

    // From our own palette: the labels may not have been told of a new one yet.
    makeSecondary(m_description, palette());
    // Both branches set a palette, because the label may still carry the faded one from an earlier
    // busy state.
    if (m_content.busy)
        makeSecondary(m_label, palette());
    else
        m_label->setPalette(palette());
    fitTexts();
}

// ---- prominent buttons ----

namespace {

// Puts the accent on its button now and after every change of the application's palette: the fill
// in the highlight colour, text and symbol in the highlighted text's.
class Prominence : public QObject {
public:
    explicit Prominence(QPushButton *button) : QObject(button), m_button(button)
    {
        button->installEventFilter(this);
        apply();
    }

    void apply()
    {
        // The application's palette is the source, as the button's own may be altered by the style
        // sheet set below.
        const QPalette app = QApplication::palette();
        const QColor fill = app.color(QPalette::Active, QPalette::Highlight);
        const QColor ink = app.color(QPalette::Active, QPalette::HighlightedText);
        const QColor off = app.color(QPalette::Disabled, QPalette::Button);
        const QColor offText = app.color(QPalette::Disabled, QPalette::ButtonText);
        // name() gives the colours without their alpha, so the face is opaque. The darker shade %3
        // serves as both border and pressed face; %5 and %6 belong to the disabled state.
        m_button->setStyleSheet(
            uR"(QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-radius: 5px;
                              padding: 4px 12px; }
                QPushButton:hover { background-color: %4; }
                QPushButton:pressed { background-color: %3; }
                QPushButton:disabled { background-color: %5; color: %6; border-color: %5; })"_s
                .arg(fill.name(), ink.name(), fill.darker(125).name(), fill.lighter(110).name(), off.name(),
                     offText.name()));
        // Kept for paint(), where the label is drawn outside the style sheet and does not get its
        // colours.
        m_ink = ink;
        m_offText = offText;
        const QString symbol = m_button->property("symbol").toString();
        // Each mode gets its own pixmap, so Qt does not derive the disabled symbol from the
        // ink-coloured one. A button without the property keeps its icon.
        if (!symbol.isEmpty()) {
            QIcon icon;
            icon.addPixmap(Symbols::icon(symbol, ink).pixmap(m_button->iconSize(), m_button->devicePixelRatioF()),
                           QIcon::Normal);
            icon.addPixmap(Symbols::icon(symbol, offText).pixmap(m_button->iconSize(),
                                                                  m_button->devicePixelRatioF()),
                           QIcon::Disabled);
            m_button->setIcon(icon);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_button && event->type() == QEvent::ApplicationPaletteChange)
            apply();
        // Returning true ends the event here; otherwise QPushButton would paint its own label over
        // this one. The palette event above is passed on.
        if (watched == m_button && event->type() == QEvent::Paint) {
            paint();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The style sheet draws the face; the label comes from the program's style, which keeps a
    // symbol clear of its title (the style sheet's own label sets them four pixels apart).
    void paint()
    {
        QStyleOptionButton option;
        option.initFrom(m_button);
        if (m_button->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        if (m_button->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        if (m_button->isDown())
            option.state |= QStyle::State_Sunken;
        else if (!m_button->isFlat())
            option.state |= QStyle::State_Raised;
        if (m_button->isChecked())
            option.state |= QStyle::State_On;
        option.text = m_button->text();
        option.icon = m_button->icon();
        option.iconSize = m_button->iconSize();
        QStylePainter painter(m_button);
        painter.drawControl(QStyle::CE_PushButtonBevel, option);
        QStyleOptionButton label(option);
        // The button's style knows the padding and border of the style sheet, so the label's
        // rectangle is asked from it even though another style draws the label.
        label.rect = m_button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, m_button);
        label.palette.setColor(QPalette::ButtonText, m_button->isEnabled() ? m_ink : m_offText);
        QApplication::style()->drawControl(QStyle::CE_PushButtonLabel, &label, &painter, m_button);
    }

    QPushButton *m_button;
    QColor m_ink, m_offText;
};

} // namespace

void makeProminent(QPushButton *button)
{
    if (auto *existing = button->findChild<Prominence *>(QString(), Qt::FindDirectChildrenOnly)) {
        existing->apply();
        return;
    }
    // The button is the parent and deletes the helper with itself.
    new Prominence(button);
}

void unmakeProminent(QPushButton *button)
{
    if (auto *existing = button->findChild<Prominence *>(QString(), Qt::FindDirectChildrenOnly)) {
        delete existing;
        button->setStyleSheet(QString());
    }
}

// ---- SettingsWatch ----

SettingsWatch::SettingsWatch(QString path, QObject *parent) : QObject(parent), m_path(std::move(path))
{
    m_coalesce.setSingleShot(true);
    // An interval of 0 fires once the pending events are handled. A save that reports both file
    // and folder restarts the timer, and listeners get one changed().
    m_coalesce.setInterval(0);
    connect(&m_coalesce, &QTimer::timeout, this, &SettingsWatch::changed);
    // Settings are saved by writing a new file over the old one, which ends a watch on the file
    // itself; the folder sees every such replacement.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        rewatch();
        m_coalesce.start();
    });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        rewatch();
        m_coalesce.start();
    });
    rewatch();
}

// Can be called at any time, as it adds only paths that exist and are not watched yet. The watcher
// drops a file that was removed or replaced; this puts it back, and while the file is absent the
// folder's watch reports its return.
void SettingsWatch::rewatch()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!m_watcher.directories().contains(folder) && QFileInfo(folder).isDir())
        m_watcher.addPath(folder);
    if (!m_watcher.files().contains(m_path) && QFileInfo::exists(m_path))
        m_watcher.addPath(m_path);
}

} // namespace pelvanor
