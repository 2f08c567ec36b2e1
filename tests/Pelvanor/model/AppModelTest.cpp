/*
 * Checks the state the model starts with, what it reads from and writes to the settings file, and
 * when it tells of a change. Most tests set a value on the model and then read the file from disk,
 * or count signals. Settings and stored records have to be in place before build(), since the
 * model takes them up at its start. The archive and the page shown are tied together: changing one
 * can change the other.
 */
#include "model/ModelFixture.h"

#include "Pelvanor/memory/FilmFacts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

class AppModelTest : public ModelTest {
protected:
    // Reads the file anew on each call, so it shows what has reached the disk by then. A file that
    // is missing or isn't valid JSON gives an empty object.
    QJsonObject stored() const { return QJsonDocument::fromJson(readFile(settingsPath())).object(); }
};

} // namespace

TEST_F(AppModelTest, StartsOnTheFirstPageWithNothingPending)
{
    AppModel &m = build();
    EXPECT_EQ(m.sidebar(), SidebarItem::spielfilme);
    EXPECT_EQ(m.archive(), Archive::mediathek);
    EXPECT_EQ(m.senders(), SenderGroup::both);
    EXPECT_EQ(m.settingsTab(), SettingsTab::general);
    EXPECT_TRUE(m.searchText().isEmpty());
    EXPECT_EQ(m.reloadCount(), 0);
    EXPECT_TRUE(m.films().isEmpty());
    EXPECT_EQ(m.total(), 0);
    EXPECT_FALSE(m.reachedEnd() || m.isLoading() || m.needsLibrary());
    EXPECT_FALSE(m.errorText() || m.repeatOffer() || m.seriesOffer() || m.seriesSearch() || m.seriesError()
                 || m.shownVersion());
    EXPECT_TRUE(m.selectedFilms().isEmpty() && m.selectedEntries().isEmpty());
    // The engine holds the model's facts and memory.
    EXPECT_EQ(m.downloads()->facts(), m.facts());
    // The same objects are expected, not equal copies: what the model notes has to be seen by the
    // engine too.
    EXPECT_EQ(m.downloads()->seen(), m.seen());
    EXPECT_EQ(m.downloads()->context(), m.container()->mainContext());
}

TEST_F(AppModelTest, StoredChoicesAreReadAtStart)
{
    // The settings are the bare members of a JSON object, as writeSettings() takes them, with the
    // values the model should start with.
    struct Case {
        QByteArray settings;
        SenderGroup senders;
        SettingsTab tab;
    };
    // Raw values must match in case and type: "ZDF", "Appearance", a number or a truth value all
    // lead to the defaults, just as an empty file does.
    const Case cases[] = {
        {"\"senders\":\"zdf\",\"settings.tab\":\"appearance\"", SenderGroup::zdf, SettingsTab::appearance},
        {"\"senders\":\"arteEnglish\",\"settings.tab\":\"filmData\"", SenderGroup::arteEnglish, SettingsTab::filmData},
        {"\"senders\":\"ZDF\",\"settings.tab\":\"Appearance\"", SenderGroup::both, SettingsTab::general},
        {"\"senders\":3,\"settings.tab\":true", SenderGroup::both, SettingsTab::general},
        {QByteArray(), SenderGroup::both, SettingsTab::general},
    };
    // Senders and tab are read in test mode as well; that mode is about not writing.
    for (const bool testMode : {false, true}) {
        for (const Case &c : cases) {
            writeSettings(c.settings);
            AppModel &m = build(testMode);
            EXPECT_EQ(m.senders(), c.senders) << c.settings.toStdString();
            EXPECT_EQ(m.settingsTab(), c.tab) << c.settings.toStdString();
            // The old model goes before the next settings are written, so each case is read by a
            // model of its own.
            model.reset();
        }
    }
}

TEST_F(AppModelTest, AStoredArchiveIsRestoredWithItsFirstPage)
{
    writeSettings("\"archive\":\"internetArchive\"");
    AppModel &m = build();
    EXPECT_EQ(m.archive(), Archive::internetArchive);
    EXPECT_EQ(m.sidebar(), SidebarItem::iaFilme);
    // Starting with a stored archive must leave that choice in the file.
    EXPECT_EQ(stored().value(u"archive"_s).toString(), u"internetArchive"_s);

    model.reset();
    // A capital letter is enough to make the stored archive unknown, and the model starts with the
    // default one.
    writeSettings("\"archive\":\"InternetArchive\"");
    EXPECT_EQ(build().archive(), Archive::mediathek);
}

TEST_F(AppModelTest, TestModeLeavesTheSettingsFileAsItWas)
{
    writeSettings("\"archive\":\"internetArchive\",\"senders\":\"zdf\",\"settings.tab\":\"appearance\"");
    // The whole file is compared byte by byte, so even the same values written in another layout
    // would be noticed.
    const QByteArray before = readFile(settingsPath());
    AppModel &m = build(true);
    // Unlike senders and tab, the stored archive isn't taken up in test mode.
    EXPECT_EQ(m.archive(), Archive::mediathek);
    EXPECT_EQ(m.sidebar(), SidebarItem::spielfilme);
    EXPECT_EQ(m.senders(), SenderGroup::zdf);
    EXPECT_EQ(m.settingsTab(), SettingsTab::appearance);

    m.setArchive(Archive::internetArchive);
    // This page belongs to the mediathek, so it brings the archive back from the one set just
    // before; that is why the mediathek is expected below.
    m.setSidebar(SidebarItem::krimi);
    m.setSenders(SenderGroup::arte);
    // Assigned twice because outside test mode even an unchanged value is stored again.
    m.setSenders(SenderGroup::arte);
    m.setSettingsTab(SettingsTab::filmData);
    EXPECT_EQ(m.archive(), Archive::mediathek);
    EXPECT_EQ(readFile(settingsPath()), before);
}

TEST_F(AppModelTest, ANewArchiveIsStoredAndOpensItsFirstPageUnlessAnOwnPageShows)
{
    AppModel &m = build();
    // A page that belongs to one archive can't stay when the archive changes, so the first page of
    // the new one opens.
    m.setSidebar(SidebarItem::krimi);
    m.setArchive(Archive::internetArchive);
    EXPECT_EQ(m.sidebar(), SidebarItem::iaFilme);
    EXPECT_EQ(stored().value(u"archive"_s).toString(), u"internetArchive"_s);

    // The download page belongs to neither archive and therefore stays, while the new choice is
    // still stored.
    m.setSidebar(SidebarItem::downloads);
    m.setArchive(Archive::mediathek);
    EXPECT_EQ(m.sidebar(), SidebarItem::downloads);
    EXPECT_EQ(stored().value(u"archive"_s).toString(), u"mediathek"_s);

    // The same archive again stores nothing and leaves the page alone.
    model.reset();
    // Starts from settings without an archive, so that an entry in the file could only come from
    // the assignment below.
    writeSettings();
    AppModel &again = build();
    again.setSidebar(SidebarItem::krimi);
    QSignalSpy changed(&again, &AppModel::archiveChanged);
    again.setArchive(Archive::mediathek);
    EXPECT_FALSE(stored().contains(u"archive"_s));
    EXPECT_EQ(again.sidebar(), SidebarItem::krimi);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(AppModelTest, APageOfTheOtherArchiveSwitchesTheArchive)
{
    AppModel &m = build();
    QSignalSpy pages(&m, &AppModel::sidebarChanged);
    // The page asked for must stay: the switch of archive it causes may not open that archive's
    // first page. The single signal shows that no other page came in between.
    m.setSidebar(SidebarItem::iaNoir);
    EXPECT_EQ(m.archive(), Archive::internetArchive);
    EXPECT_EQ(m.sidebar(), SidebarItem::iaNoir);
    EXPECT_EQ(pages.count(), 1);
    EXPECT_EQ(stored().value(u"archive"_s).toString(), u"internetArchive"_s);

    // No page belongs to no archive, so the archive stays as it is.
    m.setSidebar(std::nullopt);
    EXPECT_EQ(m.archive(), Archive::internetArchive);
    // With no page open there is nothing to keep, and the first page of the new archive opens.
    m.setArchive(Archive::mediathek);
    EXPECT_EQ(m.sidebar(), SidebarItem::spielfilme);
}

TEST_F(AppModelTest, SendersAndTabAreStoredAtEveryAssignment)
{
    AppModel &m = build();
    QSignalSpy senders(&m, &AppModel::sendersChanged);
    QSignalSpy tabs(&m, &AppModel::settingsTabChanged);
    // The values it starts with are stored again, without a change to tell.
    const std::tuple<SenderGroup, SettingsTab, int> steps[] = {
        {SenderGroup::both, SettingsTab::general, 0},
        {SenderGroup::alpine, SettingsTab::filmData, 1},
    };
    // The signal counts run on over both steps: 0 after the first, which repeats the starting
    // values, and 1 after the second. The file is checked each time, as storing doesn't depend on
    // a change.
    for (const auto &[group, tab, changes] : steps) {
        m.setSenders(group);
        m.setSettingsTab(tab);
        EXPECT_EQ(stored().value(u"senders"_s).toString(), rawValue(group));
        EXPECT_EQ(stored().value(u"settings.tab"_s).toString(), rawValue(tab));
        EXPECT_EQ(senders.count(), changes);
        EXPECT_EQ(tabs.count(), changes);
    }
}

TEST_F(AppModelTest, ValuesNotifyOnlyWhenTheyChangeAndQuestionsAlways)
{
    AppModel &m = build();
    QSignalSpy search(&m, &AppModel::searchTextChanged);
    QSignalSpy entries(&m, &AppModel::selectedEntriesChanged);
    QSignalSpy version(&m, &AppModel::shownVersionChanged);
    QSignalSpy error(&m, &AppModel::seriesErrorChanged);
    QSignalSpy library(&m, &AppModel::needsLibraryChanged);
    QSignalSpy repeat(&m, &AppModel::repeatOfferChanged);
    QSignalSpy series(&m, &AppModel::seriesOfferChanged);

    // Each of these is the value the model starts with, so none of the five setters may signal.
    m.setSearchText(QString());
    m.setSelectedEntries({});
    m.setShownVersion(std::nullopt);
    m.setSeriesError(std::nullopt);
    m.setNeedsLibrary(false);
    EXPECT_EQ(search.count() + entries.count() + version.count() + error.count() + library.count(), 0);

    const QUuid id = QUuid::createUuid();
    m.setSearchText(u"Tatort"_s);
    // The second assignment of the same value must stay silent, hence a count of 1 for each pair.
    m.setSearchText(u"Tatort"_s);
    m.setSelectedEntries({u"original|derfall"_s});
    m.setSelectedEntries({u"original|derfall"_s});
    m.setShownVersion(id);
    m.setShownVersion(id);
    EXPECT_EQ(search.count(), 1);
    EXPECT_EQ(entries.count(), 1);
    EXPECT_EQ(version.count(), 1);

    // Offers are questions to the user and signal on every assignment, even when there was none
    // and there is still none.
    m.setRepeatOffer(std::nullopt);
    m.setRepeatOffer(std::nullopt);
    m.setSeriesOffer(std::nullopt);
    EXPECT_EQ(repeat.count(), 2);
    EXPECT_EQ(series.count(), 1);
}

TEST_F(AppModelTest, FinishedDownloadsAreNotedAndTheLibraryScannedAtStart)
{
    // Laid down before build(), so the scan at the start can find it.
    ASSERT_TRUE(writeFile(filmsFolder() + u"/Der Fall (2020)/Der Fall (2020).mp4"_s));
    writeSettings();
    {
        // The records are written through a container of their own, which is closed at the end of
        // this block; the model then reads them from the store as it would after a restart.
        auto container = StoreContainer::open(ctx.context.userStore);
        ASSERT_TRUE(container.ok());
        ModelContext *context = (*container)->mainContext();
        auto done = std::make_unique<DownloadRecord>(u"a"_s, u"Die Spur"_s, u"ZDF"_s, u"Krimi"_s, QString(), u"hd"_s,
                                                     u"/nowhere/a.mp4"_s);
        done->setState(DownloadState::done);
        context->insert(std::move(done));
        // This record is never set to done, so it must not be noted: one entry is expected below,
        // not two.
        context->insert(std::make_unique<DownloadRecord>(u"b"_s, u"Das Ende"_s, u"ZDF"_s, u"Krimi"_s, QString(),
                                                         u"hd"_s, u"/nowhere/b.mp4"_s));
        ASSERT_TRUE(context->save().ok());
    }
    AppModel &m = build();
    EXPECT_EQ(m.seen()->entries().size(), 1);
    // The key is made from the title in lower case and without its space: "Die Spur" becomes
    // "diespur", followed by a bar.
    EXPECT_TRUE(m.seen()->entries().contains(u"diespur|"_s));
    // The library may not be scanned yet when build() returns, so this is waited for, while the
    // finished download must be noted by then. The year is not part of the name: "Der Fall (2020)"
    // is found as "derfall".
    EXPECT_TRUE(waitUntil([&] { return m.seen()->library().contains(u"derfall"_s); }));
}
