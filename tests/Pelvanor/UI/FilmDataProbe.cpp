// The token page in a process without a Secret Service: a token counts as stored, "Entfernen" is
// pressed, and the page's state is printed. For the test of a removal the keyring cannot do.
#include "Pelvanor/UI/FilmDataSettings.h"
#include "Pelvanor/memory/FilmFacts.h"

#include <cstdio>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>

using namespace pelvanor;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    AppContext run; // outside test mode
    run.settingsPath = scratch.filePath(QStringLiteral("settings.json"));
    FilmFacts facts(run);
    facts.setHasToken(true);
    FilmDataSettings page(run, &facts);
    page.show();
    for (QPushButton *button : page.findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Entfernen"))
            button->click();
    std::printf("hasToken %s\n", facts.hasToken() ? "true" : "false");
    const bool stored = !page.findChildren<QPushButton *>().isEmpty()
        && page.findChildren<QPushButton *>().constFirst()->isVisibleTo(&page);
    std::printf("stored form %s\n", stored ? "true" : "false");
    std::printf("note %s\n", page.note().toUtf8().constData());
    return 0;
}
