/*
 * Builds small widgets and layouts from Qt parts and hands back raw pointers, with the given
 * parent as owner. Where a piece is to be filled further, the result also carries its inner
 * layout. A symbol label redraws itself on palette changes and the menu button refills its menu on
 * opening, while onceThisTurn gathers repeated requests into one run.
 */
#include "Pelvanor/UI/DownloadParts.h"

#include "Pelvanor/UI/FlowLayout.h"
#include "Pelvanor/UI/Symbols.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pelvanor::DownloadParts {

QFont titleFont(const QFont &base)
{
    QFont f = base;
    // Scales the point size: a base of 10 points gives 13.5.
    f.setPointSizeF(base.pointSizeF() * 1.35);
    f.setBold(true);
    return f;
}

TitleBlock titleBlock(const QString &title, const QFont &base, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"title"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *label = new QLabel(title, box);
    label->setObjectName(u"titleText"_s);
    label->setFont(titleFont(base));
    column->addWidget(label);
    return {box, column, label};
}

ActionRow actionRow(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"actions"_s);
    return {box, new FlowLayout(box, 8)};
}

QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

namespace {

// Tinted anew whenever the palette changes, so it stays readable when light turns to dark.
class SymbolLabel : public QLabel {
public:
    SymbolLabel(const QString &symbol, int size, float alpha, QWidget *parent)
        : QLabel(parent), m_symbol(symbol), m_size(size), m_alpha(alpha)
    {
        tint();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            tint();
    }

private:
    void tint()
    {
        // The colour is fixed in the pixmap, so a new pixmap has to be drawn from the current
        // palette each time.
        QColor colour = palette().color(QPalette::Text);
        colour.setAlphaF(m_alpha);
        setPixmap(Symbols::icon(m_symbol, colour).pixmap(m_size, m_size));
    }

    QString m_symbol;
    int m_size;
    float m_alpha;
};

} // namespace

QLabel *symbolLabel(const QString &symbol, int size, float alpha, QWidget *parent)
{
    return new SymbolLabel(symbol, size, alpha, parent);
}

QToolButton *moreButton(QWidget *parent, std::function<QList<Command>()> commands)
{
    auto *more = new QToolButton(parent);
    more->setObjectName(u"more"_s);
    more->setText(u"Mehr"_s);
    more->setIcon(Symbols::icon(u"ellipsis.circle"_s));
    more->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    more->setPopupMode(QToolButton::InstantPopup);
    // setMenu does not take ownership, so the button is made the menu's parent here.
    auto *menu = new QMenu(more);
    // The connection keeps `commands` until the menu goes, so what the function captures must live
    // that long. Clearing first keeps the items of the last opening from piling up.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, commands = std::move(commands)] {
        menu->clear();
        addCommands(menu, commands());
    });
    more->setMenu(menu);
    return more;
}

QGridLayout *factGrid(QWidget *parent)
{
    auto *grid = new QGridLayout(parent);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    return grid;
}

QWidget *emptyState(const QString &symbol, const QString &title, const QString &text, QWidget *parent,
                    QLabel **titleLabel, QLabel **textLabel, QLabel **iconLabel)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setSpacing(6);
    QLabel *icon = symbolLabel(symbol, 44, 0.45f, box);
    icon->setAlignment(Qt::AlignCenter);
    auto *heading = new QLabel(title, box);
    heading->setFont(titleFont(box->font()));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    QLabel *description = secondaryLabel(text, box);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    // Hidden, an empty description takes no room in the column. A caller that fills it later
    // through `textLabel` has to show it as well.
    description->setVisible(!text.isEmpty());
    column->addStretch();
    column->addWidget(icon);
    column->addWidget(heading);
    column->addWidget(description);
    column->addStretch();
    if (titleLabel)
        *titleLabel = heading;
    if (textLabel)
        *textLabel = description;
    if (iconLabel)
        *iconLabel = icon;
    return box;
}

// Only the first request's `work` is kept; later ones in the same turn are dropped, so they should
// all ask for the same thing. The timer holds a reference to `pending`, which must therefore live
// as long as `context`; if `context` is destroyed first, the work does not run.
void onceThisTurn(QObject *context, bool &pending, std::function<void()> work)
{
    if (pending)
        return;
    pending = true;
    QTimer::singleShot(0, context, [&pending, work = std::move(work)] {
        // Cleared before the work runs, so that the work itself can ask for another run.
        pending = false;
        work();
    });
}

} // namespace pelvanor::DownloadParts
