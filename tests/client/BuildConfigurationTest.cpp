/*
 * Checks the address helpers in BuildConfiguration against fixed expected strings: the production
 * origins, origin comparison, the service-origin key, page, item and word-lookup addresses, the
 * workbench destination parser and the version. Two local helpers turn a QUrl into its fully
 * encoded text and give the production origin's text. Most expectations are therefore written as
 * that origin plus a path, so they hold whatever host the build chooses. The tests share no state.
 */
#include "client/BuildConfiguration.h"

#include "BuildSettings.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

namespace BC = BuildConfiguration;

std::string text(const QUrl& url)
{
    // The fully encoded form is compared so that percent escapes, such as the %2B in the word
    // lookup cases, appear as they go on the wire rather than in decoded display form.
    return url.toString(QUrl::FullyEncoded).toStdString();
}

std::string origin()
{
    return text(BC::productionWebOrigin());
}

TEST(BuildConfigurationTest, OriginsAreHttpsHostsWithoutPortOrPath)
{
    // Both origins must be bare https hosts. port() returning -1 means no explicit port, and the
    // empty path means appending "/api" adds exactly one slash, which the check after the loop
    // relies on.
    for (const QUrl* url : {&BC::productionWebOrigin(), &BC::legacyProductionWebOrigin()}) {
        EXPECT_EQ(url->scheme(), "https");
        EXPECT_FALSE(url->host().isEmpty());
        EXPECT_EQ(url->port(), -1);
        EXPECT_TRUE(url->path().isEmpty());
    }
    EXPECT_EQ(text(BC::productionAPIURL()), origin() + "/api");
    EXPECT_TRUE(BC::isServiceWebOrigin(BC::productionAPIURL()));
}

TEST(BuildConfigurationTest, SameOrigin)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Each pair is checked in both orders, so the relation must be symmetric. The expected rule is
    // that scheme and host compare case-insensitively, an explicit 443 or 80 equals no port (even
    // between two scheme-less URLs), query and fragment are ignored, two host-less URLs count as
    // the same, and a scheme-relative URL never matches one with a scheme.
    const Case cases[] = {
        {"https://host.example/a", "HTTPS://HOST.EXAMPLE:443/b?q#f", true},
        {"https://host.example", "http://host.example", false},
        {"https://host.example", "https://host.example:8443", false},
        {"http://host.example", "http://host.example:80", true},
        {"http://host.example:443", "https://host.example", false},
        {"https://host.example", "https://other.example", false},
        {"/only/a/path", "relative", true},
        {"/only/a/path", "//host.example/", false},
        {"https://host.example", "//host.example", false},
        {"//host.example", "//host.example:80", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BC::sameOrigin(QUrl(c.a), QUrl(c.b)), c.same) << c.a << " vs " << c.b;
        // Swapping the arguments catches an implementation that normalises only one side of the
        // comparison.
        EXPECT_EQ(BC::sameOrigin(QUrl(c.b), QUrl(c.a)), c.same) << c.b << " vs " << c.a;
    }
}

TEST(BuildConfigurationTest, ServiceWebOriginAndOriginKey)
{
    // resolved() fills the origin's empty path, giving the legacy host plus /api/x, so a page
    // under the legacy host must also count as a service origin.
    const QUrl legacyPage = BC::legacyProductionWebOrigin().resolved(QUrl("/api/x"));
    EXPECT_TRUE(BC::isServiceWebOrigin(legacyPage));
    EXPECT_TRUE(BC::isServiceWebOrigin(BC::zentroviaProductURL("kvt-home.html")));
    // Only the scheme changes from the production origin, so the false result shows that https is
    // part of the match, not just the host.
    QUrl plainHTTP = BC::productionWebOrigin();
    plainHTTP.setScheme("http");
    EXPECT_FALSE(BC::isServiceWebOrigin(plainHTTP));
    EXPECT_FALSE(BC::isServiceWebOrigin(QUrl("https://elsewhere.example/api")));

    // Both zentroviaServiceOrigin and the key for a legacy-host page equal the legacy origin plus
    // /api. The loopback address is not a service origin, and it maps to its own origin plus /api
    // with its port kept.
    const std::string key = text(BC::legacyProductionWebOrigin()) + "/api";
    EXPECT_EQ(BC::zentroviaServiceOrigin(), key);
    EXPECT_EQ(BC::serviceOriginKey(legacyPage), key);
    EXPECT_EQ(BC::serviceOriginKey(QUrl("http://127.0.0.1:8080/api")), "http://127.0.0.1:8080/api");
}

TEST(BuildConfigurationTest, PageAddresses)
{
    struct Case {
        QUrl url;
        std::string expected;
    };
    // nullopt and shelf both lead to /c/shelf, while current and catalog both lead to
    // /c/client/catalog. An empty product page name still yields the /list/ directory with its
    // trailing slash.
    const std::vector<Case> cases = {
        {BC::desktopLibraryURL(std::nullopt), origin() + "/c/shelf"},
        {BC::desktopLibraryURL(ZentroviaWorkbenchDestination::shelf), origin() + "/c/shelf"},
        {BC::desktopLibraryURL(ZentroviaWorkbenchDestination::current), origin() + "/c/client/catalog"},
        {BC::desktopLibraryURL(ZentroviaWorkbenchDestination::catalog), origin() + "/c/client/catalog"},
        {BC::zentroviaBusinessProductURL("playback.html"), origin() + "/list/playback.html"},
        {BC::zentroviaBusinessProductURL(""), origin() + "/list/"},
        {BC::zentroviaProductURL("kvt-home.html?client=kvt-mac#settings"),
            origin() + "/list/kvt-home.html?client=kvt-mac#settings"},
        {BC::zentroviaProductURL("desktop-settings.html?client=kvt-mac"),
            origin() + "/list/desktop-settings.html?client=kvt-mac"},
        {BC::zentroviaProductURL("kvt-collect.html"), origin() + "/list/kvt-collect.html"},
        // The same pages on an origin the caller gives, port included.
        {BC::desktopLibraryURL(QUrl("http://127.0.0.1:8080"), std::nullopt), "http://127.0.0.1:8080/c/shelf"},
        {BC::desktopLibraryURL(QUrl("http://127.0.0.1:8080"), ZentroviaWorkbenchDestination::current),
            "http://127.0.0.1:8080/c/client/catalog"},
        {BC::zentroviaBusinessProductURL(QUrl("http://127.0.0.1:8080"), "settings.html"),
            "http://127.0.0.1:8080/list/settings.html"},
        {BC::zentroviaBusinessProductURL(QUrl("http://127.0.0.1:8080"), ""), "http://127.0.0.1:8080/list/"},
        {BC::desktopConnectURL(QUrl("http://127.0.0.1:8080")), "http://127.0.0.1:8080/c/connect?connect=desktop"},
        {BC::desktopConnectURL(BC::productionWebOrigin()), origin() + "/c/connect?connect=desktop"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(c.url), c.expected);
    }
    // The page argument is split rather than escaped: its ? and # parts become the URL's query and
    // fragment, so the path holds only the file name.
    const QUrl home = BC::zentroviaProductURL("kvt-home.html?client=kvt-mac#settings");
    EXPECT_EQ(home.query(), "client=kvt-mac");
    EXPECT_EQ(home.fragment(), "settings");
    EXPECT_EQ(home.path(), "/list/kvt-home.html");
}

TEST(BuildConfigurationTest, CollectedItemAddressNeedsAValidItemID)
{
    // Twenty digits and lowercase letters. The rejected ids are one shorter, one longer, end in an
    // uppercase letter or a hyphen, are empty, or climb directories, so both length and character
    // set must be checked.
    const std::string valid = "0123456789abcdefghij";
    ASSERT_TRUE(BC::collectedItemURL(valid));
    EXPECT_EQ(text(*BC::collectedItemURL(valid)), origin() + "/c/" + valid);
    for (const char* id : {"0123456789abcdefghi", "0123456789abcdefghijk", "0123456789abcdefghiJ",
             "0123456789abcdefghi-", "", "../../../../evil/pathx"}) {
        EXPECT_FALSE(BC::collectedItemURL(id)) << id;
    }
}

TEST(BuildConfigurationTest, WordLookupAddress)
{
    // TOVRIN_WEB_SEARCH_HOST comes from BuildSettings.h, so the expected prefix follows whatever
    // host the build sets.
    const std::string search = "https://" + std::string(TOVRIN_WEB_SEARCH_HOST) + "/s?wd=";
    struct Case {
        const char* term;
        std::optional<std::string> expected;
    };
    // Empty or whitespace-only terms give no address. Other terms are trimmed and then
    // percent-encoded, including +, &, = and #, so a term cannot add query parameters or a
    // fragment. Non-ASCII text is encoded as its UTF-8 bytes.
    const std::vector<Case> cases = {
        {"  \n\t ", std::nullopt},
        {"", std::nullopt},
        {"  apple \n", search + "apple"},
        {"C++", search + "C%2B%2B"},
        {"ice cream", search + "ice%20cream"},
        {"a&wd=b#c", search + "a%26wd%3Db%23c"},
        {"苹果", search + "%E8%8B%B9%E6%9E%9C"},
    };
    for (const auto& c : cases) {
        const auto url = BC::wordLookupURL(c.term);
        // ASSERT rather than EXPECT, because dereferencing expected below would be undefined when
        // it is empty.
        ASSERT_EQ(url.has_value(), c.expected.has_value()) << c.term;
        if (url) {
            EXPECT_EQ(text(*url), *c.expected);
        }
    }
}

TEST(BuildConfigurationTest, WorkbenchDestinationRawValues)
{
    EXPECT_EQ(workbenchDestinationFromRawValue("current"), ZentroviaWorkbenchDestination::current);
    EXPECT_EQ(workbenchDestinationFromRawValue("catalog"), ZentroviaWorkbenchDestination::catalog);
    EXPECT_EQ(workbenchDestinationFromRawValue("shelf"), ZentroviaWorkbenchDestination::shelf);
    // Matching is exact: a case difference, empty text or a trailing space all give nullopt.
    for (const char* raw : {"Shelf", "CURRENT", "", "shelf "}) {
        EXPECT_FALSE(workbenchDestinationFromRawValue(raw)) << raw;
    }
}

TEST(BuildConfigurationTest, VersionIsTheBuildSetting)
{
    // appVersion() must be the build setting itself, not a value kept separately.
    EXPECT_EQ(BC::appVersion(), TOVRIN_VERSION);
}

} // namespace
} // namespace tovrin
