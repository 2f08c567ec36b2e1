#pragma once

#include <functional>

#include <QFileDialog>
#include <QStringList>

namespace pelvanor {

// The question for film files from elsewhere: one dialog in which several films and folders of
// films can be chosen together, confirmed with "Einsortieren". The desktop's own file dialogs
// choose either files or one folder, so this is Qt's own dialog, made to take both: a folder is
// opened by a double click and chosen by "Einsortieren"; with nothing selected, the folder shown
// is chosen.
class FilmChooser : public QFileDialog {
    Q_OBJECT
public:
    static inline const QString prompt = QStringLiteral("Einsortieren");
    static inline const QString message = QStringLiteral("Filmdateien oder einen Ordner mit Filmen wählen");

    explicit FilmChooser(QWidget *parent = nullptr);

    // Opens a chooser on `window` without waiting for it; `chosen` runs once the user confirms.
    static FilmChooser *ask(QWidget *window, std::function<void(const QStringList &paths)> chosen);

    // The existing files and folders selected now, or the folder shown when none is.
    QStringList chosenPaths() const;

    void accept() override;

Q_SIGNALS:
    void chosen(const QStringList &paths);
};

} // namespace pelvanor
