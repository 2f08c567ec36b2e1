#pragma once

#include "Pelvanor/UI/SettingsForm.h"
#include "Pelvanor/UI/Theme.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace pelvanor {

class AccentSwatch;

// A small, still picture of a window in the accent palette in force: a sidebar with a selected row,
// a list of tasks with a tag, a button and a switch. It takes no clicks and reads as the one
// element "Vorschau der Akzentfarbe".
class AccentPreview : public QWidget {
    Q_OBJECT
public:
    explicit AccentPreview(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {360, pictureHeight}; }

    static constexpr int pictureHeight = 152;
    static constexpr int sidebarWidth = 128;
    static constexpr qreal cornerRadius = 12;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Colours;
    void sidebar(QPainter &p, const QRectF &area, const Colours &c) const;
    void content(QPainter &p, const QRectF &area, const Colours &c) const;
    void sidebarRow(QPainter &p, const QRectF &row, const QString &title, const QString &symbol, bool selected,
                    const Colours &c) const;
    // Draws one task row in `row` and gives nothing; the tag sits at the trailing edge.
    void task(QPainter &p, const QRectF &row, const QString &title, bool done, const QString &tag,
              const Colours &c) const;
};

// The appearance page: the preview, one swatch per accent palette and the name of the palette in
// force. A click on a swatch makes its palette the choice (stored at once, also when it was chosen
// already); the page keeps nothing itself and follows the store.
class AppearanceSettings : public SettingsForm {
    Q_OBJECT
public:
    explicit AppearanceSettings(ThemeStore &store, QWidget *parent = nullptr);

    const QList<AccentSwatch *> &swatches() const { return m_swatches; }
    QString caption() const;
    AccentPreview *preview() const { return m_preview; }

private:
    void refresh();

    QPointer<ThemeStore> m_store;
    AccentPreview *m_preview = nullptr;
    QList<AccentSwatch *> m_swatches;
    ToneLabel *m_caption = nullptr;
};

} // namespace pelvanor
