#include "Pelvanor/UI/FilmChooser.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

#include <tuple>

using namespace Qt::StringLiterals;

namespace pelvanor {

FilmChooser::FilmChooser(QWidget *parent) : QFileDialog(parent)
{
    setObjectName(u"filmChooser"_s);
    setWindowTitle(u"Andere Filme einsortieren"_s);
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, prompt);
    setLabelText(QFileDialog::Reject, u"Abbrechen"_s);
    setLabelText(QFileDialog::LookIn, u"Suchen in:"_s);
    setLabelText(QFileDialog::FileName, u"Auswahl:"_s);
    setLabelText(QFileDialog::FileType, u"Dateityp:"_s);
    setNameFilter(u"Alle Dateien und Ordner (*)"_s);
    // The videos folder where there is one, else home (never the folder the program was started in).
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    setDirectory(QFileInfo(videos).isDir() ? videos : QDir::homePath());
    resize(760, 480);

    // Qt names its button "Open" while a folder is selected, since it would open it; here the
    // button takes the folder, so it keeps its name. Qt renames it on these signals, before ours run.
    const auto keepPrompt = [this] {
        if (auto *buttons = findChild<QDialogButtonBox *>()) {
            if (QPushButton *confirm = buttons->button(QDialogButtonBox::Open); confirm && confirm->text() != prompt)
                confirm->setText(prompt);
        }
    };
    if (auto *names = findChild<QLineEdit *>(u"fileNameEdit"_s))
        connect(names, &QLineEdit::textChanged, this, keepPrompt);
    connect(this, &QFileDialog::currentChanged, this, keepPrompt);
    connect(this, &QFileDialog::directoryEntered, this, keepPrompt);

    // The message stands above the dialog's own rows, as the question it is.
    if (auto *grid = qobject_cast<QGridLayout *>(layout())) {
        QList<std::tuple<QLayoutItem *, int, int, int, int>> items;
        while (grid->count() > 0) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(0, &row, &column, &rows, &columns);
            items.append({grid->takeAt(0), row, column, rows, columns});
        }
        auto *label = new QLabel(message, this);
        label->setObjectName(u"message"_s);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        grid->addWidget(label, 0, 0, 1, -1);
        for (const auto &[item, row, column, rows, columns] : items)
            grid->addItem(item, row + 1, column, rows, columns);
    }
}

FilmChooser *FilmChooser::ask(QWidget *window, std::function<void(const QStringList &paths)> chosen)
{
    auto *dialog = new FilmChooser(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &FilmChooser::chosen, dialog, [chosen = std::move(chosen)](const QStringList &paths) {
        if (chosen)
            chosen(paths);
    });
    dialog->open();
    return dialog;
}

QStringList FilmChooser::chosenPaths() const
{
    QStringList out;
    for (const QString &path : selectedFiles()) {
        if (QFileInfo::exists(path) && !out.contains(path))
            out.append(path);
    }
    if (out.isEmpty())
        out.append(directory().absolutePath());
    return out;
}

void FilmChooser::accept()
{
    // QFileDialog would open a selected folder instead of taking it.
    const QStringList paths = chosenPaths();
    Q_EMIT chosen(paths);
    QDialog::accept();
}

} // namespace pelvanor
