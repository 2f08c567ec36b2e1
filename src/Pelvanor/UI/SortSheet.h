#pragma once

#include "Pelvanor/UI/SettingsForm.h"
#include "Pelvanor/media/SortItem.h"

#include <functional>

#include <QDialog>
#include <QList>
#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace pelvanor {


// One film of the sorting sheet: its title, year, IMDb number and version, edited in the item
// itself at every keystroke, the folder and file name they lead to, and the file it comes from.
// Changes the look-ups make to the item show at once; while one runs for the year, a small progress
// indicator stands in the year's place.
class SortRow : public QWidget {
    Q_OBJECT
public:
    explicit SortRow(SortItem *item, QWidget *parent = nullptr);

    static constexpr int rowHeight = 88;

    SortItem *item() const { return m_item; }
    QLineEdit *titleField() const { return m_title; }
    QLineEdit *yearField() const { return m_year; }
    QLineEdit *imdbField() const { return m_imdb; }
    QComboBox *versionPicker() const { return m_version; }
    // "<folder>/<file>", and "Bisher: " with the source's file name.
    ElidedLabel *target() const { return m_target; }
    ElidedLabel *source() const { return m_source; }
    // Whether the year's progress indicator shows in place of the field.
    bool showsLooking() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void show(QLineEdit *field, const QString &value);
    void showVersion();
    void showTarget();
    void showLooking();

    QPointer<SortItem> m_item;
    QLineEdit *m_title = nullptr;
    QStackedWidget *m_yearCell = nullptr;
    QLineEdit *m_year = nullptr;
    QLineEdit *m_imdb = nullptr;
    QComboBox *m_version = nullptr;
    ElidedLabel *m_target = nullptr;
    ElidedLabel *m_source = nullptr;
};

// The question before film files from elsewhere are sorted into the films folder: one row per film,
// "Abbrechen" (Escape) and "Einsortieren" (Return), which hands the films on as they are at that
// moment and closes the sheet. The rows edit the offer's items; the sheet copies nothing. A
// window-modal dialog of the main window; whoever shows it clears the offer when it closes.
class SortSheet : public QDialog {
    Q_OBJECT
public:
    // Runs on "Einsortieren" with the offer's items: the window hands them to the engine's sorting
    // and shows the download list.
    using Sort = std::function<void(const QList<SortItem *> &items)>;

    SortSheet(SortOffer *offer, Sort sort, QWidget *parent = nullptr);

    static constexpr int sheetWidth = 760;
    static constexpr int maxListHeight = 440;

    // The list's height: 88 points a film (at least one), at most 440.
    static int listHeight(qsizetype films);

    QLabel *question() const { return m_question; }
    QScrollArea *list() const { return m_list; }
    QList<SortRow *> rows() const { return m_rows; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *sortButton() const { return m_sort; }

private:
    void showEnabled();
    void sortNow();

    QPointer<SortOffer> m_offer;
    Sort m_doSort;
    QLabel *m_question = nullptr;
    QScrollArea *m_list = nullptr;
    QList<SortRow *> m_rows;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_sort = nullptr;
};

} // namespace pelvanor
