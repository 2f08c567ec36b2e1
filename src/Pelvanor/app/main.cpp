// Pelvanor's entry and composition root: the start-up context and the developer switches from the
// command line and the environment, the application with its main window, and what the developer
// modes and the sample content put into it.
#include "Pelvanor/UI/Application.h"

#include "Pelvanor/developer/StartUp.h"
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
    StartUp start = StartUp::fromProcessOrExit(QApplication::arguments());
    // A snapshot run outside a test store ends here, before the user's store is opened.
    if (const auto refused = Snapshot::refusal(start.switches); refused && refused->ends) {
        WindowCapture::standardOutput()(refused->line);
        return 1;
    }
    // One program per store: a second start hands over to the first or ends here.
    start.holdOrExit();
    const DeveloperSwitches switches = std::move(start.switches);
    Application app(std::move(start.context));
    start.onRaise([&app](const QVariantMap &) { app.bringToFront(); });
    Application::DeveloperModes modes;
    modes.engine = [&switches](const AppContext &) { return SeedData::engineIfRequested(switches); };
    modes.services = [&switches](const AppContext &context) { return SeedData::servicesIfRequested(switches, context); };
    modes.windowMade = [&switches](MainWindow &window) { GridOverlay::installIfRequested(&window, switches); };
    modes.sampleRecords = [&switches](AppModel &model) { SeedData::insertIfRequested(model, switches); };
    modes.selfTest = [&switches](AppModel &model, Application &application) {
        SelfTest::runIfRequested(model, switches, [&application](int status) { application.finish(status); });
    };
    modes.snapshot = [&switches](AppModel &model, Application &application) {
        Snapshot::runIfRequested(model, application, switches);
    };
    app.setDeveloperModes(std::move(modes));
    app.show();
    return SelfTest::processStatus(switches, app.exec());
}
