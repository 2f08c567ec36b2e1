#pragma once

#include <QLineEdit>

namespace pelvanor {

// The search field of the toolbar: a magnifying glass before the text, a clear button after it, and
// room asked for its whole placeholder; where the row is short it narrows to its minimum first.
class SearchField : public QLineEdit {
public:
    SearchField(const QString &placeholder, QWidget *parent);

    QSize sizeHint() const override;
};

} // namespace pelvanor
