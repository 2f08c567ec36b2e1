// The test seam that points the program at local services: read once at start-up, and only for a
// test store.
#include "Pelvanor/store/AppContext.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace pelvanor;
using namespace Qt::StringLiterals;

namespace {

// Entries have the form name=address, separated by semicolons. An address may carry a path, such
// as "/3" here.
const QString local = u"mediathek=http://127.0.0.1:4711;tmdb=http://127.0.0.1:4711/3"_s;

// The context the environment gives, with `APP_SERVICES` at `value` and `APP_STORE` at `store`.
Result<AppContext> services(const QString &value, const QString &store)
{
    // The environment is built from nothing, and an empty `store` leaves APP_STORE out altogether,
    // which makes it a normal user's run.
    QProcessEnvironment env;
    env.insert(u"APP_SERVICES"_s, value);
    if (!store.isEmpty())
        env.insert(u"APP_STORE"_s, store);
    const auto testStore = TestStore::fromEnvironment(env);
    if (!testStore)
        return testStore.error();
    return AppContext::fromProcess(*testStore, {}, env);
}

} // namespace

TEST(ServicesSeam, NamesTheServicesItPutsElsewhere)
{
    // The space after the first semicolon and the empty entry after the last one are accepted.
    const auto at = AppContext::servicesAt(u"mediathek=http://127.0.0.1:4711; tmdb=http://127.0.0.1:4711/3 ;"_s);
    ASSERT_TRUE(at.ok()) << at.error().message.toStdString();
    // Services that are not named keep their default address, so the expected value starts from
    // the defaults.
    Endpoints expected = Endpoints::defaults();
    expected.mediathek = QUrl(u"http://127.0.0.1:4711"_s);
    expected.tmdbApi = QUrl(u"http://127.0.0.1:4711/3"_s);
    EXPECT_EQ(*at, expected);

    // One bad entry refuses the whole value: in the first case "mediathek" is fine, but "search"
    // is unknown.
    struct Case {
        const char *name;
        QString value;
    } refused[] = {
        {"an unknown service", u"mediathek=http://127.0.0.1:1;search=http://127.0.0.1:2"_s},
        {"no address", u"archive"_s},
        {"another scheme", u"archive=file:///tmp/archive"_s},
        {"no host", u"wikidata=http:///w"_s},
    };
    for (const Case &c : refused)
        EXPECT_FALSE(AppContext::servicesAt(c.value).ok()) << c.name;
}

TEST(ServicesSeam, CountsOnlyWithATestStore)
{
    const auto user = services(local, {});
    ASSERT_TRUE(user.ok());
    EXPECT_EQ(user->endpoints, Endpoints::defaults());
    // The variable is not dropped silently: the run goes on with the defaults and carries a notice
    // saying why.
    EXPECT_EQ(user->notices, QStringList(u"APP_SERVICES ignored: APP_STORE must be a file in /tmp"_s));

    const auto test = services(local, u"/tmp/pelvanor-seam.store"_s);
    ASSERT_TRUE(test.ok());
    EXPECT_EQ(test->endpoints.mediathek, QUrl(u"http://127.0.0.1:4711"_s));
    EXPECT_EQ(test->endpoints.archive, Endpoints::defaults().archive);
    EXPECT_TRUE(test->notices.isEmpty());

    // Even with a test store, a value that cannot be read does not stop the start. It becomes a
    // notice, and the default addresses stay.
    const auto wrong = services(u"x=1"_s, u"/tmp/pelvanor-seam.store"_s);
    ASSERT_TRUE(wrong.ok());
    EXPECT_EQ(wrong->endpoints, Endpoints::defaults());
    ASSERT_EQ(wrong->notices.size(), 1);
    EXPECT_TRUE(wrong->notices.first().startsWith(u"APP_SERVICES ignored: "_s));
}
