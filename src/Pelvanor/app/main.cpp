// Pelvanor's entry: the start-up context from the command line and the environment, then the
// application with its main window.
#include "Pelvanor/UI/Application.h"

#include "Pelvanor/store/AppContext.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelvanor"));
    QApplication::setApplicationVersion(QStringLiteral(PELVANOR_VERSION));
    // The installed desktop entry, which the launcher badge names too.
    QApplication::setDesktopFileName(QStringLiteral("de.vorlathe.pelvanor"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("pelvanor"), QIcon(QStringLiteral(":/pelvanor/pelvanor.svg"))));

    pelvanor::Application app(pelvanor::AppContext::fromProcessOrExit(QApplication::arguments()));
    app.show();
    return app.exec();
}
