#include "Pelvanor/UI/SearchField.h"

#include "Pelvanor/UI/Symbols.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pelvanor {

SearchField::SearchField(const QString &placeholder, QWidget *parent) : QLineEdit(parent)
{
    setPlaceholderText(placeholder);
    setClearButtonEnabled(true);
    addAction(Symbols::icon(u"magnifyingglass"_s), QLineEdit::LeadingPosition);
    setAccessibleName(u"Suche"_s);
}

QSize SearchField::sizeHint() const
{
    // The symbol and the clear button take about 64 pixels beside the text.
    QSize size = QLineEdit::sizeHint();
    size.setWidth(std::max(size.width(), fontMetrics().horizontalAdvance(placeholderText()) + 64));
    return size;
}

} // namespace pelvanor
