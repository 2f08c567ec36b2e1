// Pelvanor's entry and composition root: the start-up context from the command line and the
// environment, the application with its main window, and what the developer modes and the sample
// content put into it.
#include "Pelvanor/UI/Application.h"

#include "Pelvanor/seed/SeedData.h"
#include "Pelvanor/selftest/SelfTest.h"
#include "Pelvanor/snapshot/Grid.h"
#include "Pelvanor/snapshot/Snapshot.h"
#include "Pelvanor/store/AppContext.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char **argv)
{
    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelvanor"));
    QApplication::setApplicationVersion(QStringLiteral(PELVANOR_VERSION));
    // The installed desktop entry, which the launcher badge names too.
    QApplication::setDesktopFileName(QStringLiteral("de.vorlathe.pelvanor"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("pelvanor"), QIcon(QStringLiteral(":/pelvanor/pelvanor.svg"))));
    // The interface is German whatever the desktop's language: Qt's own texts too (file dialog,
    // standard buttons, the text fields' context menu).
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    using namespace pelvanor;
    AppContext context = AppContext::fromProcessOrExit(QApplication::arguments());
    // A snapshot run outside a test store ends here, before the user's store is opened.
    if (const auto refused = Snapshot::refusal(context); refused && refused->ends) {
        WindowCapture::standardOutput()(refused->line);
        return 1;
    }
    Application app(std::move(context));
    Application::DeveloperModes modes;
    modes.engine = &SeedData::engineIfRequested;
    modes.services = &SeedData::servicesIfRequested;
    modes.windowMade = [&app](MainWindow &window) { GridOverlay::installIfRequested(&window, app.context()); };
    modes.sampleRecords = [](AppModel &model) { SeedData::insertIfRequested(model); };
    modes.selfTest = [](AppModel &model, Application &application) {
        SelfTest::runIfRequested(model, [&application](int status) { application.finish(status); });
    };
    modes.snapshot = [](AppModel &model, Application &application) { Snapshot::runIfRequested(model, application); };
    app.setDeveloperModes(std::move(modes));
    app.show();
    return SelfTest::processStatus(app.context(), app.exec());
}
