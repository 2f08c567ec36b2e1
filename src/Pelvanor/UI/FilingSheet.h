#pragma once

#include "Pelvanor/engine/FilingOffer.h"

#include <functional>
#include <optional>

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace pelvanor {

// The question before finished downloads are moved into the library: where each film goes, which
// ones the library holds already (left out unless the switch takes them too), how many series
// episodes stay behind, and "Ablegen". The offer shown is always the current one: the model may
// replace the plans of its pending offer (same id) while the sheet is open, and refresh() shows
// them; once the model's offer is gone the sheet keeps the one it opened with.
class FilingSheet : public QDialog {
    Q_OBJECT
public:
    // The model's pending offer, if any.
    using Current = std::function<std::optional<FilingOffer>()>;
    // Files the chosen plans.
    using File = std::function<void(const QList<FilingPlan> &plans)>;

    FilingSheet(FilingOffer opened, Current current, File file, QWidget *parent = nullptr);

    // The model's offer when it is the one opened (same id), else the opened one.
    FilingOffer offer() const;
    // Every plan with the switch on, else those that are no duplicate.
    QList<FilingPlan> chosen() const;
    qsizetype duplicates() const;
    bool withDuplicates() const { return m_withDuplicates; }
    void setWithDuplicates(bool on);

    // Shows the current offer again.
    void refresh();

    QCheckBox *duplicatesSwitch() const { return m_switch; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *skippedLabel() const { return m_skipped; }
    QScrollArea *planList() const { return m_list; }

    static QString titleText(qsizetype plans);
    static QString switchText(qsizetype duplicates);
    static QString confirmText(qsizetype chosen, qsizetype plans);
    static QString skippedText(int skipped);
    // The list's height: 84 a plan (at least one), 20 more per note, at most 336.
    static int listHeight(qsizetype plans, qsizetype notes);

private:
    void confirm();
    void buildPlans(const FilingOffer &offer);

    FilingOffer m_opened;
    Current m_current;
    File m_file;
    bool m_withDuplicates = false;
    QLabel *m_title = nullptr;
    QScrollArea *m_list = nullptr;
    QLabel *m_skipped = nullptr;
    QCheckBox *m_switch = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
    QString m_shownPlans; // what the plan list shows now
};

} // namespace pelvanor
