#pragma once

#include "Pelvanor/UI/SettingsForm.h"
#include "Pelvanor/store/AppContext.h"

#include <functional>
#include <optional>

#include <QString>

class QCheckBox;
class QComboBox;
class QPushButton;
class QToolButton;

namespace pelvanor {

// The general settings page: downloads, re-encoding, the library folders, ffmpeg and the film list.
// Its controls read and write the settings file directly, with the value types the readers expect
// (folders and quality as text, the switches as Booleans, the parallel limit as an integer); the
// parts that act on a setting read it when they need it. The folder rows show the folders the
// program works in, which in test mode are its own under /tmp. The page holds no state of its own
// and reads the file again each time it is shown.
class GeneralSettings : public SettingsForm {
    Q_OBJECT
public:
    // Asks for a folder, starting in `start` (empty: wherever the chooser starts by itself); nothing
    // when the user cancels.
    using FolderChooser = std::function<std::optional<QString>(QWidget *parent, const QString &title, const QString &start)>;

    explicit GeneralSettings(const AppContext &context, QWidget *parent = nullptr);

    // The modal folder panel: folders only, new ones can be made, one is chosen with "Wählen".
    static std::optional<QString> choosePanel(QWidget *parent, const QString &title, const QString &start);
    // Tests put their own chooser in.
    void setFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }

    // The page's ten settings, as stored or their defaults.
    QString folder() const;  // downloadFolder
    QString quality() const; // downloadQuality
    bool writeTags() const;  // downloadWriteTags
    qint64 parallel() const; // downloadParallel
    bool shrink() const;     // downloadShrink
    bool hideAccess() const; // hideAccessVersions
    QString movies() const;  // libraryMovies
    QString series() const;  // librarySeries
    QString inbox() const;   // libraryInbox
    bool autoFile() const;   // libraryAuto

    // Lets the user choose the download folder, starting in the one the row shows.
    void chooseFolder();
    // Shows the stored values again.
    void reload();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct LibraryRow {
        Setting setting;
        QString title;
        ElidedLabel *path = nullptr;
        QPushButton *choose = nullptr;
        QToolButton *clear = nullptr;
    };

    // The row of one library folder: the folder or "Nicht gewählt", "Wählen …", and a button that
    // stops using the folder once one is chosen.
    void libraryRow(SettingsSection *section, const QString &title, Setting setting);
    void chooseLibrary(LibraryRow &row);
    void clearLibrary(LibraryRow &row);
    void showLibrary(LibraryRow &row);

    // Where the folders really are: test mode works in folders of its own.
    std::optional<QString> usedLibrary(Setting setting) const;

    const AppContext m_app;
    Settings m_settings;
    std::optional<QString> m_ffmpeg;
    FolderChooser m_chooser = &GeneralSettings::choosePanel;

    ElidedLabel *m_folder = nullptr;
    QPushButton *m_chooseFolder = nullptr;
    QComboBox *m_quality = nullptr;
    QComboBox *m_parallel = nullptr;
    QCheckBox *m_writeTags = nullptr;
    QCheckBox *m_shrink = nullptr;
    QCheckBox *m_autoFile = nullptr;
    QCheckBox *m_hideAccess = nullptr;
    QList<LibraryRow> m_libraries;
};

} // namespace pelvanor
