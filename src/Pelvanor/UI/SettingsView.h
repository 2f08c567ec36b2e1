#pragma once

#include "Pelvanor/model/SettingsTab.h"

#include <QList>

#include <QWidget>

class QTabBar;

namespace pelvanor {

class AppModel;
class AppearanceSettings;
class FilmDataSettings;
class GeneralSettings;
class ThemeStore;

// The settings window: a window of its own (no parent) with the tabs "Allgemein", "Filmdaten" and
// "Darstellung", bound both ways to the model's shown tab, so it opens again on the page last shown
// and others can open it on a chosen page. Each page is a grouped form 520 points wide and as tall
// as its content, at most what the screen leaves it (fitHeight()), scrolling beyond; the window
// takes the size of the page shown, cannot be maximised, and stays on its screen when a taller page
// makes it grow. No control holds the keyboard focus when the window opens or comes back after a
// close.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(AppModel &model, ThemeStore &themes, QWidget *parent = nullptr);

    static constexpr int pageWidth = 520;

    // The window may be at most `room` tall (its frame not counted): each page gets what the tabs
    // leave of it.
    void fitHeight(int room);

    // The tab label and symbol name of each page.
    static QString label(SettingsTab tab);
    static QString symbol(SettingsTab tab);

    QTabBar *tabs() const { return m_tabs; }
    // The page form of a tab.
    QWidget *page(SettingsTab tab) const;
    GeneralSettings *general() const { return m_general; }
    FilmDataSettings *filmData() const { return m_filmData; }
    AppearanceSettings *appearance() const { return m_appearance; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showTab();
    void showPage();

    AppModel &m_model;
    QTabBar *m_tabs = nullptr;
    QList<QWidget *> m_pages;
    GeneralSettings *m_general = nullptr;
    FilmDataSettings *m_filmData = nullptr;
    AppearanceSettings *m_appearance = nullptr;
};

} // namespace pelvanor
