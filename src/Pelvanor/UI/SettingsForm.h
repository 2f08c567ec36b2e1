#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QVBoxLayout;

// The grouped form of the settings pages and the text styles of the settings window and its sheets:
// sections with a header above a rounded panel of rows, labels in the secondary and tertiary tones
// and the smaller text sizes, and one-line labels shortened in the middle.
namespace pelvanor {

// How strongly a text or mark stands out: the window text colour at falling opacity.
enum class Tone { primary, secondary, tertiary, quaternary };
// Text sizes relative to the application font.
enum class TextSize { body, headline, callout, subheadline, footnote, caption };

QColor toneColor(const QPalette &palette, Tone tone);
// The hairline between rows and around panels.
QColor separatorColor(const QPalette &palette);
// The fill of a form's panels: the base colour in light appearances, a little lighter than the
// window in dark ones, so that text fields stand out in both.
QColor panelColor(const QPalette &palette);
QFont textFont(const QFont &base, TextSize size);
// The abbreviation of a path with the home folder written as "~".
QString withTilde(const QString &path);

// A label in a tone and size; the colour follows palette changes.
class ToneLabel : public QLabel {
    Q_OBJECT
public:
    explicit ToneLabel(const QString &text = {}, Tone tone = Tone::secondary, TextSize size = TextSize::body,
                       QWidget *parent = nullptr);

    Tone tone() const { return m_tone; }
    void setTone(Tone tone);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTone();

    Tone m_tone;
    bool m_applying = false;
};

// Text on one line, shortened in the middle when it does not fit (never wrapped); its full text
// stays readable as text().
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(Tone tone = Tone::secondary, TextSize size = TextSize::body, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // The text as drawn at the present width.
    QString shownText() const;
    void setAlignment(Qt::Alignment alignment);
    // The widest the label asks for; it still shrinks below.
    void setMaximumTextWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    Tone m_tone;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    int m_maxWidth = QWIDGETSIZE_MAX;
};

// One group of a form: a rounded panel whose rows are split by hairlines.
class SettingsSection : public QFrame {
    Q_OBJECT
public:
    explicit SettingsSection(QWidget *parent = nullptr);

    // Each gives the new row, which can be hidden with its hairline.
    // A row with a title on the leading side and `content` on the trailing side.
    QWidget *addRow(const QString &title, QWidget *content);
    QWidget *addRow(const QString &title, QBoxLayout *content);
    // A row the widget fills (toggles, pictures).
    QWidget *addWidget(QWidget *widget);
    // A row of controls side by side, at the leading edge.
    QWidget *addLayout(QBoxLayout *layout);
    // A note: footnote size, secondary tone, wrapped over as many lines as it needs (its row is its
    // parent).
    ToneLabel *addNote(const QString &text);

    // The title label of a row made by addRow().
    static QLabel *titleOf(QWidget *row);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *newRow();

    QVBoxLayout *m_rows;
};

// A page of the settings window: sections one below the other, each with an optional header.
class SettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget *parent = nullptr);

    SettingsSection *addSection(const QString &header = {});

protected:
    // The form stands on the window colour, its panels on the base colour.
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_sections;
};

} // namespace pelvanor
