#include "app/launch/KVTLoginURLParser.h"
#include "app/launch/KVTStartURLParser.h"
#include "app/launch/KVTSyncPositionURLParser.h"
#include "app/launch/LaunchURL.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace tovrin;

namespace {

constexpr const char* uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::string position(const std::string& query)
{
    return "zentrovia://kvt/sync-position?" + query;
}

// Every launch reader over one raw text: whether it targets the position command, the request
// id and activation read from it, whether a learning start accepts it, and the operation host.
struct Case {
    const char* name;
    std::string raw;
    bool targets;
    std::optional<std::string> requestID;
    bool activates;
    bool startAccepted;
    std::string host;
};

TEST(LaunchURLParsers, ReadEachLinkAsWritten)
{
    const std::string id = uuid;
    const Case cases[] = {
        {"plain position request", position("v=1&request_id=" + id), true, id, false, false, "kvt"},
        {"activating request", position("v=1&request_id=" + id + "&activate=1"), true, id, true, false, "kvt"},
        {"any order", position("activate=1&request_id=" + id + "&v=1"), true, id, true, false, "kvt"},
        {"upper-case scheme and host", "ZENTROVIA://KvT/sync-position?v=1&request_id=" + id, true, id, false, false,
            "kvt"},
        {"upper-case path", "zentrovia://kvt/Sync-position?v=1&request_id=" + id, false, std::nullopt, false, false,
            "kvt"},
        {"percent-encoded path", "zentrovia://kvt/sync%2Dposition?v=1&request_id=" + id, false, std::nullopt, false,
            false, "kvt"},
        {"upper-case id", position("v=1&request_id=0F8FAD5B-D9CB-469F-A165-70867728950E"), true, std::nullopt, false,
            false, "kvt"},
        {"id in braces (not a reference)", position("v=1&request_id={" + id + "}"), false, std::nullopt, false, false,
            ""},
        {"id without hyphens", position("v=1&request_id=0f8fad5bd9cb469fa16570867728950e"), true, std::nullopt, false,
            false, "kvt"},
        {"id percent-encoded", position("v=1&request_id=0f8fad5b%2Dd9cb-469f-a165-70867728950e"), true, std::nullopt,
            false, false, "kvt"},
        {"v other than 1", position("v=2&request_id=" + id), true, std::nullopt, false, false, "kvt"},
        {"v missing", position("request_id=" + id + "&activate=1"), true, std::nullopt, false, false, "kvt"},
        {"activate other than 1", position("v=1&request_id=" + id + "&activate=true"), true, std::nullopt, false, false,
            "kvt"},
        {"fourth parameter", position("v=1&request_id=" + id + "&activate=1&x=1"), true, std::nullopt, false, false,
            "kvt"},
        {"other name", position("v=1&request_id=" + id + "&Activate=1"), true, std::nullopt, false, false, "kvt"},
        {"repeated name", position("v=1&v=1&request_id=" + id), true, std::nullopt, false, false, "kvt"},
        {"piece without equals", position("v=1&request_id=" + id + "&activate"), true, std::nullopt, false, false,
            "kvt"},
        {"empty piece", position("v=1&&request_id=" + id), true, std::nullopt, false, false, "kvt"},
        {"plus in the id", position("v=1&request_id=" + id + "+"), true, std::nullopt, false, false, "kvt"},
        {"one piece", position("request_id=" + id), true, std::nullopt, false, false, "kvt"},
        {"no query", "zentrovia://kvt/sync-position", true, std::nullopt, false, false, "kvt"},
        {"empty query", "zentrovia://kvt/sync-position?", true, std::nullopt, false, false, "kvt"},
        {"fragment", position("v=1&request_id=" + id + "#x"), true, std::nullopt, false, false, "kvt"},
        {"user part", "zentrovia://me@kvt/sync-position?v=1&request_id=" + id, true, std::nullopt, false, false, "kvt"},
        {"empty user part", "zentrovia://@kvt/sync-position?v=1&request_id=" + id, true, std::nullopt, false, false,
            "kvt"},
        {"port", "zentrovia://kvt:80/sync-position?v=1&request_id=" + id, true, std::nullopt, false, false, "kvt"},
        {"empty port", "zentrovia://kvt:/sync-position?v=1&request_id=" + id, true, std::nullopt, false, false, "kvt"},
        {"other scheme", "https://kvt/sync-position?v=1&request_id=" + id, false, std::nullopt, false, false, "kvt"},
        {"no host", "zentrovia:/kvt/sync-position?v=1&request_id=" + id, false, std::nullopt, false, false, "kvt"},
        {"learning start", "zentrovia://kvt/start", false, std::nullopt, false, true, "kvt"},
        {"learning start in capitals", "Zentrovia://KVT/start", false, std::nullopt, false, true, "kvt"},
        {"start with a query", "zentrovia://kvt/start?scope=1", false, std::nullopt, false, false, "kvt"},
        {"start with an empty query", "zentrovia://kvt/start?", false, std::nullopt, false, false, "kvt"},
        {"start with a fragment", "zentrovia://kvt/start#", false, std::nullopt, false, false, "kvt"},
        {"start with a port", "zentrovia://kvt:1/start", false, std::nullopt, false, false, "kvt"},
        {"start with a user", "zentrovia://u:p@kvt/start", false, std::nullopt, false, false, "kvt"},
        {"start with a trailing slash", "zentrovia://kvt/start/", false, std::nullopt, false, false, "kvt"},
        {"start in capitals", "zentrovia://kvt/Start", false, std::nullopt, false, false, "kvt"},
        {"login host", "zentrovia://Auth-Callback?code=abc", false, std::nullopt, false, false, "auth-callback"},
        {"open without host", "zentrovia:/Open", false, std::nullopt, false, false, "open"},
        {"open with empty host", "zentrovia:///open/more", false, std::nullopt, false, false, "open"},
        {"open without slash", "zentrovia:open", false, std::nullopt, false, false, ""},
        {"bare scheme", "zentrovia:", false, std::nullopt, false, false, ""},
        {"not a reference", "zentrovia://kvt/start\nx", false, std::nullopt, false, false, ""},
        {"space in the text", "zentrovia://kvt/start x", false, std::nullopt, false, false, ""},
        {"empty text", "", false, std::nullopt, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KVTSyncPositionURLParser::targetsCommand(c.raw), c.targets);
        EXPECT_EQ(KVTSyncPositionURLParser::requestID(c.raw), c.requestID);
        EXPECT_EQ(KVTSyncPositionURLParser::activatesClient(c.raw), c.activates);
        EXPECT_EQ(KVTStartURLParser::accepts(c.raw), c.startAccepted);
        EXPECT_EQ(launch::operationHost(c.raw), c.host);
    }
}

TEST(LaunchURLParsers, ReadLoginLinksByTheirExactForm)
{
    struct LoginCase {
        const char* name;
        std::string raw;
        bool accepted;
        std::string code;
        std::optional<std::string> positionRequestID;
    };
    const std::string id = uuid;
    const std::string base = "zentrovia://auth-callback";
    const LoginCase cases[] = {
        {"code only", base + "?code=abc", true, "abc", std::nullopt},
        {"code and position request", base + "?code=abc&position_request_id=" + id, true, "abc", id},
        {"position request first", base + "/?position_request_id=" + id + "&code=abc", true, "abc", id},
        {"plus stays plus, escapes decode", base + "?code=a+b%2Bc%20d", true, "a+b+c d", std::nullopt},
        {"blank code is a form the caller refuses", base + "?code=%20%20", true, "  ", std::nullopt},
        {"empty code", base + "?code=", true, "", std::nullopt},
        {"code without a value", base + "?code", true, "", std::nullopt},
        {"two codes", base + "?code=a&code=b", false, "", std::nullopt},
        {"capitalised code name", base + "?Code=abc", false, "", std::nullopt},
        {"capitalised request name", base + "?code=abc&Position_Request_Id=" + id, false, "", std::nullopt},
        {"other parameter", base + "?code=abc&x=1", false, "", std::nullopt},
        {"request id in capitals", base + "?code=abc&position_request_id=0F8FAD5B-D9CB-469F-A165-70867728950E", false,
            "", std::nullopt},
        {"request id without value", base + "?code=abc&position_request_id", false, "", std::nullopt},
        {"path", base + "/x?code=abc", false, "", std::nullopt},
        {"fragment", base + "?code=abc#", false, "", std::nullopt},
        {"user part", "zentrovia://u@auth-callback?code=abc", false, "", std::nullopt},
        {"port", "zentrovia://auth-callback:9?code=abc", false, "", std::nullopt},
        {"no query", base, false, "", std::nullopt},
        {"empty query", base + "?", false, "", std::nullopt},
        {"upper-case host", "ZENTROVIA://AUTH-CALLBACK?code=abc", true, "abc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto form = KVTLoginURLParser::read(c.raw);
        ASSERT_EQ(form.has_value(), c.accepted);
        if (form) {
            EXPECT_EQ(form->code, c.code);
            EXPECT_EQ(form->positionRequestID, c.positionRequestID);
        }
    }
}

TEST(LaunchURLParsers, QueryValueMatchesNamesIgnoringCase)
{
    const std::string raw = "zentrovia://sync?TYPE=Playback&expected_item_id=&x&type=state&v=a+b";
    EXPECT_EQ(launch::queryValue("type", raw), "Playback");
    EXPECT_EQ(launch::queryValue("Expected_Item_ID", raw), "");
    EXPECT_EQ(launch::queryValue("x", raw), std::nullopt);
    EXPECT_EQ(launch::queryValue("v", raw), "a+b");
    EXPECT_EQ(launch::queryValue("missing", raw), std::nullopt);
    EXPECT_EQ(launch::queryValue("type", "zentrovia://sync"), std::nullopt);
    EXPECT_EQ(launch::queryValue("type", "zentrovia://sync?type=a b"), std::nullopt);

    EXPECT_TRUE(launch::hasClientScheme("ZentroVia:x"));
    EXPECT_FALSE(launch::hasClientScheme("//kvt/start"));
    EXPECT_FALSE(launch::hasClientScheme("zentrovias://kvt/start"));
}

} // namespace
