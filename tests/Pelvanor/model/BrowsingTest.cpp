/*
 * Follows the user's choices of archive, page, senders and settings tab between Browsing and the
 * settings file. Tests write the file, build a model that reads it, then use the setters and
 * compare both the model's values and the file. The file is read right after a setter returns, so
 * storing has to be finished by then. Archive and page also affect each other, which is why the
 * order of the setter calls matters.
 */
#include "model/ModelFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace pelvanor;
using namespace pelvanor::test;
using namespace Qt::StringLiterals;

namespace {

class BrowsingTest : public ModelTest {
protected:
    // Reads the file anew at each call, so it shows what is on disk and not what the model holds.
    // Content that doesn't parse gives an empty object.
    QJsonObject stored() const { return QJsonDocument::fromJson(readFile(settingsPath())).object(); }
};

} // namespace

TEST_F(BrowsingTest, StoredChoicesAreReadAtStart)
{
    struct Case {
        const char *name;
        QJsonObject settings;
        SenderGroup senders;
        SettingsTab tab;
    };
    // Stored names must match exactly: "ZDF" is not "zdf" and falls back to both, just as the
    // number 3 or a missing key does. For the tab the fallback is general.
    const Case cases[] = {
        {"stored", settingsObject({{Setting::senders, u"zdf"_s}, {Setting::settingsTab, u"appearance"_s}}),
         SenderGroup::zdf, SettingsTab::appearance},
        {"stored, other values",
         settingsObject({{Setting::senders, u"arteEnglish"_s}, {Setting::settingsTab, u"filmData"_s}}),
         SenderGroup::arteEnglish, SettingsTab::filmData},
        {"in capitals", settingsObject({{Setting::senders, u"ZDF"_s}, {Setting::settingsTab, u"Appearance"_s}}),
         SenderGroup::both, SettingsTab::general},
        {"of other kinds", settingsObject({{Setting::senders, 3}, {Setting::settingsTab, true}}), SenderGroup::both,
         SettingsTab::general},
        {"missing", {}, SenderGroup::both, SettingsTab::general},
    };
    for (const bool testMode : {false, true}) {
        for (const Case &c : cases) {
            writeSettings(c.settings);
            AppModel &m = build(testMode);
            EXPECT_EQ(m.browsing().senders(), c.senders) << c.name;
            EXPECT_EQ(m.browsing().settingsTab(), c.tab) << c.name;
            // build() opens the store and constructs the new model before it lets go of the old
            // one, so without this reset two models would briefly share the same store and
            // settings file.
            model.reset();
        }
    }
}

TEST_F(BrowsingTest, AStoredArchiveIsRestoredWithItsFirstPage)
{
    writeSettings({{Setting::archive, u"internetArchive"_s}});
    AppModel &m = build();
    EXPECT_EQ(m.browsing().archive(), Archive::internetArchive);
    // No page is stored here; iaFilme follows from the restored archive.
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::iaFilme);
    EXPECT_EQ(stored().value(settingKey(Setting::archive)).toString(), u"internetArchive"_s);

    model.reset();
    writeSettings({{Setting::archive, u"InternetArchive"_s}});
    EXPECT_EQ(build().browsing().archive(), Archive::mediathek);
}

TEST_F(BrowsingTest, TestModeLeavesTheSettingsFileAsItWas)
{
    writeSettings({{Setting::archive, u"internetArchive"_s}, {Setting::senders, u"zdf"_s}, {Setting::settingsTab, u"appearance"_s}});
    // Raw bytes are kept rather than parsed values, so even a different layout of the same
    // settings would count as a change.
    const QByteArray before = readFile(settingsPath());
    AppModel &m = build(true);
    EXPECT_EQ(m.browsing().archive(), Archive::mediathek);
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::spielfilme);
    EXPECT_EQ(m.browsing().senders(), SenderGroup::zdf);
    EXPECT_EQ(m.browsing().settingsTab(), SettingsTab::appearance);

    m.browsing().setArchive(Archive::internetArchive);
    // A mediathek page, so choosing it leads to that archive even if the call before had switched
    // to the other one.
    m.browsing().setSidebar(SidebarItem::krimi);
    m.browsing().setSenders(SenderGroup::arte);
    // The repeat matters because outside test mode an unchanged value is written as well.
    m.browsing().setSenders(SenderGroup::arte);
    m.browsing().setSettingsTab(SettingsTab::filmData);
    EXPECT_EQ(m.browsing().archive(), Archive::mediathek);
    EXPECT_EQ(readFile(settingsPath()), before);
}

TEST_F(BrowsingTest, ANewArchiveIsStoredAndOpensItsFirstPageUnlessAnOwnPageShows)
{
    AppModel &m = build();
    m.browsing().setSidebar(SidebarItem::krimi);
    m.browsing().setArchive(Archive::internetArchive);
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::iaFilme);
    EXPECT_EQ(stored().value(settingKey(Setting::archive)).toString(), u"internetArchive"_s);

    // The downloads page belongs to neither archive, so it stays open while the new archive is
    // still stored.
    m.browsing().setSidebar(SidebarItem::downloads);
    m.browsing().setArchive(Archive::mediathek);
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::downloads);
    EXPECT_EQ(stored().value(settingKey(Setting::archive)).toString(), u"mediathek"_s);

    // The same archive again stores nothing and leaves the page alone.
    model.reset();
    // Rewrites the file with just the two folders, dropping the archive stored above. The key's
    // absence further down then shows that neither build() nor the setter wrote it.
    writeSettings();
    AppModel &again = build();
    again.browsing().setSidebar(SidebarItem::krimi);
    QSignalSpy changed(&again.browsing(), &Browsing::archiveChanged);
    again.browsing().setArchive(Archive::mediathek);
    EXPECT_FALSE(stored().contains(settingKey(Setting::archive)));
    EXPECT_EQ(again.browsing().sidebar(), SidebarItem::krimi);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(BrowsingTest, APageOfTheOtherArchiveSwitchesTheArchive)
{
    AppModel &m = build();
    QSignalSpy pages(&m.browsing(), &Browsing::sidebarChanged);
    m.browsing().setSidebar(SidebarItem::iaNoir);
    EXPECT_EQ(m.browsing().archive(), Archive::internetArchive);
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::iaNoir);
    // Switching the archive by itself would open iaFilme. A single signal shows that the page goes
    // straight to iaNoir, without that stop in between.
    EXPECT_EQ(pages.count(), 1);
    EXPECT_EQ(stored().value(settingKey(Setting::archive)).toString(), u"internetArchive"_s);

    // Having no page leaves the archive alone, yet the next change of archive opens its first page
    // even from there.
    m.browsing().setSidebar(std::nullopt);
    EXPECT_EQ(m.browsing().archive(), Archive::internetArchive);
    m.browsing().setArchive(Archive::mediathek);
    EXPECT_EQ(m.browsing().sidebar(), SidebarItem::spielfilme);
}

TEST_F(BrowsingTest, SendersAndTabAreStoredAtEveryAssignment)
{
    AppModel &m = build();
    QSignalSpy senders(&m.browsing(), &Browsing::sendersChanged);
    QSignalSpy tabs(&m.browsing(), &Browsing::settingsTabChanged);
    // The values it starts with are stored again, without a change to tell.
    const std::tuple<SenderGroup, SettingsTab, int> steps[] = {
        {SenderGroup::both, SettingsTab::general, 0},
        {SenderGroup::alpine, SettingsTab::filmData, 1},
    };
    // The counts run on across the steps. The first assigns the starting values: 0 signals, but
    // both keys now appear in a file that held only the folders. The second changes both, so each
    // spy reaches 1.
    for (const auto &[group, tab, changes] : steps) {
        m.browsing().setSenders(group);
        m.browsing().setSettingsTab(tab);
        EXPECT_EQ(stored().value(settingKey(Setting::senders)).toString(), rawValue(group));
        EXPECT_EQ(stored().value(settingKey(Setting::settingsTab)).toString(), rawValue(tab));
        EXPECT_EQ(senders.count(), changes);
        EXPECT_EQ(tabs.count(), changes);
    }
}
