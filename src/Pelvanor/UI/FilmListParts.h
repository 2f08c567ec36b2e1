#pragma once

#include "PelvanorKit/Http.h"

#include <chrono>
#include <functional>
#include <optional>

#include <QFileSystemWatcher>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QPushButton;
class QVBoxLayout;

// Small pieces the film list and the film detail share: the view for a column with nothing to show,
// the busy indicator, the settings watch and a wait that a cancel cuts short.
namespace pelvanor {

// Text colour for what is less important than the text around it: the palette's text, faded.
QColor secondaryColor(const QPalette &palette, QPalette::ColorRole role = QPalette::WindowText);
// Gives a widget's text the secondary colour of `from` (the widget's own palette when not given), on
// the window's colour and on the list's base alike. Set once: call it again after a palette change,
// with the palette of the widget that was told, as its children may not have the new one yet.
void makeSecondary(QWidget *widget, std::optional<QPalette> from = std::nullopt);
// A copy of `font` scaled for captions (the list's second lines, footnotes).
QFont smallerFont(const QFont &font, double factor = 0.88);

// Waits `duration`, or less when `token` is cancelled meanwhile; either way it just returns.
QCoro::Task<void> pause(std::chrono::milliseconds duration, CancelToken token);

// The indeterminate progress indicator: a ring of fading strokes that turns while it is shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter, QWidget *parent = nullptr);

    // Draws one frame into `rect` (also for delegates, which have no widget per row).
    static void paint(QPainter &painter, const QRectF &rect, const QColor &color, int frame);
    static constexpr int frames = 12;
    static constexpr int frameMs = 80;

    bool isTurning() const { return m_timer.isActive(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    int m_frame = 0;
    QTimer m_timer;
};

// What a column shows when it has nothing to list: a large symbol (or a spinner), a label, a
// description and an optional button, centred in the space it is given.
class EmptyContent : public QWidget {
    Q_OBJECT
public:
    explicit EmptyContent(QWidget *parent = nullptr);

    static constexpr int maxTextWidth = 360;

    struct Content {
        QString symbol;      // a symbol name; empty for none
        bool busy = false;   // a spinner in place of the symbol
        QString label;
        QString description; // empty: left out
        QString button;      // empty: no button
        bool prominent = false;
        bool operator==(const Content &) const = default;
    };
    void setContent(const Content &content);
    const Content &content() const { return m_content; }

    QLabel *labelWidget() const { return m_label; }
    QLabel *descriptionWidget() const { return m_description; }
    QPushButton *button() const { return m_button; }
    Spinner *spinner() const { return m_spinner; }

Q_SIGNALS:
    void clicked();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void restyle();
    void fitTexts();

    Content m_content;
    QWidget *m_middle;
    QLabel *m_symbol;
    Spinner *m_spinner;
    QLabel *m_label;
    QLabel *m_description;
    QPushButton *m_button;
};

// Styles a push button as the prominent action: filled with the accent, its text in the accent's
// ink, again after every palette change (the accent may have changed). A button whose "symbol"
// property names a symbol gets that symbol in the ink's colour.
void makeProminent(QPushButton *button);
void unmakeProminent(QPushButton *button);

// Tells when the settings file may have changed, whoever wrote it: this program's settings window,
// another process or a hand edit. Qt observes no settings, so this watches the file and its folder;
// readers compare the value they care about themselves. Bursts come as one signal.
class SettingsWatch : public QObject {
    Q_OBJECT
public:
    SettingsWatch(QString path, QObject *parent = nullptr);

Q_SIGNALS:
    void changed();

private:
    void rewatch();

    QString m_path;
    QFileSystemWatcher m_watcher;
    QTimer m_coalesce;
};

} // namespace pelvanor
