// Renders the settings window to PNG files for a look by eye: every tab in light and dark, the token
// page in its three states, the appearance page with each accent palette chosen, and the sorting
// sheet with 1, 3 and 7 films. Run by
// scripts/screens-settings.sh with a throw-away home; never touches the user's settings or keyring.

#include "Pelvanor/UI/AppearanceSettings.h"
#include "Pelvanor/UI/FilmDataSettings.h"
#include "Pelvanor/UI/GeneralSettings.h"
#include "Pelvanor/UI/SettingsView.h"
#include "Pelvanor/UI/SortSheet.h"
#include "Pelvanor/UI/Symbols.h"
#include "Pelvanor/UI/Themed.h"
#include "Pelvanor/media/SortItem.h"
#include "Pelvanor/memory/FilmFacts.h"
#include "Pelvanor/model/AppModel.h"
#include "Pelvanor/snapshot/WindowCapture.h"
#include "Pelvanor/store/StoreContainer.h"
#include "Pelvanor/store/TestFolders.h"

#include "Platform/StreamTool.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

void save(QWidget *window, const QString &folder, const QString &name)
{
    settle();
    const QString path = folder + u'/' + name + u".png"_s;
    if (!WindowCapture::picture(window).save(path, "png"))
        std::fprintf(stderr, "could not write %s\n", qUtf8Printable(path));
    else
        std::printf("%s\n", qUtf8Printable(path));
}

// Film files from elsewhere as the sorting sheet lists them; the second is being looked up.
SortOffer *offerOf(int count)
{
    static const QString names[] = {
        u"/srv/eingang/Der Himmel über Berlin (1987).mp4"_s,
        u"/srv/eingang/Lola rennt.mkv"_s,
        u"/srv/eingang/The Third Man 1949 Englisch.mp4"_s,
        u"/srv/eingang/Die bleierne Zeit.m4v"_s,
        u"/srv/eingang/Das Leben der Anderen - Ein Film über die Staatssicherheit der DDR und ihre Opfer (2006).mp4"_s,
        u"/srv/eingang/Nosferatu, eine Symphonie des Grauens 1922 Original.mov"_s,
        u"/srv/eingang/Good Bye, Lenin!.mp4"_s,
    };
    QList<SortItem *> items;
    for (int i = 0; i < count; ++i)
        items.append(new SortItem(names[i]));
    if (count > 1)
        items[1]->setLooking(true);
    if (count > 2)
        items[2]->setImdb(u"tt0041959"_s);
    return new SortOffer(items);
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString folder = args.size() > 1 ? args.at(1) : u"screens"_s;
    QDir().mkpath(folder);
    // A test store's window shows the fixed test folders.
    const LockFile testFolders = TestFolders::lockOrExit();

    QTemporaryDir scratch(u"/tmp/pelvanor-screens-XXXXXX"_s);
    AppContext context;
    context.settingsPath = scratch.filePath(u"settings.json"_s);
    context.ffmpeg = StreamTool::path();
    TestStore::check(scratch.filePath(u"test.store"_s)).value().use(context);
    // A long library path shows the shortening in the middle.
    context.settings().setValue<Setting::libraryMovies>(QDir::homePath()
                                                        + u"/Medien/Jellyfin-Bibliothek/Spielfilme und Dokumentationen"_s);
    context.settings().setValue<Setting::downloadParallel>(3);

    Symbols::install();
    ThemeStore themes(context);
    Themed themed(themes);
    auto container = StoreContainer::open(context.storeFile);
    if (!container) {
        std::fprintf(stderr, "no store\n");
        return 1;
    }
    AppModel model(std::make_unique<AppCore>(context, std::move(*container)));
    FilmFacts &facts = *model.facts();
    SettingsView window(model, themes);
    window.show();

    for (const auto &[appearance, suffix] : {std::pair{Appearance::light, u"light"_s}, std::pair{Appearance::dark, u"dark"_s}}) {
        themed.setForcedAppearance(appearance);
        themes.setThemeID(u"system"_s);
        for (SettingsTab tab : allSettingsTabs) {
            model.browsing().setSettingsTab(tab);
            save(&window, folder, u"settings-%1-%2"_s.arg(rawValue(tab), suffix));
        }
        // The token page entering with a note, and with a token stored.
        model.browsing().setSettingsTab(SettingsTab::filmData);
        window.filmData()->findChild<QLineEdit *>()->setText(u"kurz"_s);
        Q_EMIT window.filmData()->findChild<QLineEdit *>()->returnPressed();
        save(&window, folder, u"settings-filmData-note-"_s + suffix);
        window.filmData()->findChild<QLineEdit *>()->clear();
        facts.setHasToken(true);
        save(&window, folder, u"settings-filmData-stored-"_s + suffix);
        facts.setHasToken(false);

        model.browsing().setSettingsTab(SettingsTab::appearance);
        for (const Theme &theme : Theme::all()) {
            themes.setThemeID(theme.id);
            save(&window, folder, u"accent-%1-%2"_s.arg(theme.id, suffix));
        }
    }

    // The sorting sheet over a stand-in main window.
    QWidget main;
    main.resize(1200, 760);
    main.show();
    for (const auto &[appearance, suffix] : {std::pair{Appearance::light, u"light"_s}, std::pair{Appearance::dark, u"dark"_s}}) {
        themed.setForcedAppearance(appearance);
        themes.setThemeID(u"blue"_s);
        for (int count : {1, 3, 7}) {
            std::unique_ptr<SortOffer> offer(offerOf(count));
            SortSheet sheet(offer.get(), {}, &main);
            sheet.show();
            save(&sheet, folder, u"sort-%1-%2"_s.arg(count).arg(suffix));
        }
    }
    return 0;
}
