/*
 * Drives the client's identity calls (anonymous session, device registration, bootstrap, auth-code
 * exchange and logout) against the fake service. For each it checks the request sent and how the
 * answer is read. SetUp routes every endpoint to a success answer, so each test overrides only the
 * route it examines. onlyRequest and keys inspect the single recorded request.
 * SystemDescription::computerName is tested here too, since it fills device_name in these bodies.
 */
#include "ClientTestSupport.h"

#include "client/BuildConfiguration.h"
#include "client/SystemDescription.h"
#include "fakes/ServicePayloads.h"

#include <set>

namespace tovrin {
namespace {

using test::ClientOnFakeService;
using test::ScriptedAnswer;

class IdentityEndpointsTest : public ClientOnFakeService {
protected:
    void SetUp() override
    {
        // Both credential endpoints answer with the same envelope, so tests can check token
        // "confirmed" after either call.
        const auto credential = ScriptedAnswer::envelope(JSONValue(JSONValue::Object{{"token", "confirmed"}}));
        service.route("POST", "/api/desktop/anonymous-session", credential);
        service.route("POST", "/api/desktop/auth-callback", credential);
        service.route("POST", "/api/desktop/register-device", ScriptedAnswer::envelope(JSONValue::Object{}));
        // Logout's default answer is a bare {"ok":true}, not an envelope.
        service.route("POST", "/api/desktop/logout", ScriptedAnswer::json(JSONValue(JSONValue::Object{{"ok", true}})));
        service.route("GET", "/api/desktop/v2/bootstrap", ScriptedAnswer::envelope(JSONValue::Object{}));
    }

    // When the log does not hold exactly one request, this records a failure. On an empty log it
    // returns a default request, so the caller's field checks fail instead of reading past the
    // log.
    test::RecordedRequest onlyRequest() const
    {
        const auto log = service.requests();
        EXPECT_EQ(log.size(), 1u);
        return log.empty() ? test::RecordedRequest{} : log.front();
    }

    // Also fails for any member that is not a string. The value must be a JSON object, since
    // asObject() is dereferenced without a check.
    static std::set<std::string> keys(const JSONValue& object)
    {
        std::set<std::string> names;
        for (const auto& [name, value] : *object.asObject()) {
            EXPECT_NE(value.asString(), nullptr) << name << " is not a string";
            names.insert(name);
        }
        return names;
    }
};

// Anonymous-session requests carry no Authorization header and no query. The set comparison below
// fails on any extra or missing body member.
TEST_F(IdentityEndpointsTest, AnonymousSessionSendsTheCandidateWithoutBearer)
{
    const auto outcome = test::runTask(client->createAnonymousSession("device-1", "candidate-1"));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->token, "confirmed");

    const auto sent = onlyRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/api/desktop/anonymous-session");
    EXPECT_FALSE(sent.header("Authorization"));
    EXPECT_FALSE(sent.rawQuery);
    const auto body = sent.json();
    EXPECT_EQ(
        keys(body), (std::set<std::string>{"device_id", "credential", "device_name", "os", "app_version", "channel"}));
    EXPECT_EQ(*body.find("device_id"), JSONValue("device-1"));
    EXPECT_EQ(*body.find("credential"), JSONValue("candidate-1"));
    EXPECT_EQ(*body.find("channel"), JSONValue("stable"));
    EXPECT_EQ(*body.find("app_version"), JSONValue(BuildConfiguration::appVersion()));
    EXPECT_EQ(*body.find("device_name"), JSONValue(SystemDescription::computerName()));
    EXPECT_EQ(*body.find("os"), JSONValue(SystemDescription::operatingSystemDescription()));
}

// Registration authenticates with the committed credential. Its body has no credential or channel
// member.
TEST_F(IdentityEndpointsTest, RegisterDeviceSendsFourMembersUnderTheCredential)
{
    ASSERT_TRUE(test::runTask(client->registerDevice("device-1", "committed")).finished);
    const auto sent = onlyRequest();
    EXPECT_EQ(sent.path, "/api/desktop/register-device");
    EXPECT_EQ(sent.header("Authorization"), "Bearer committed");
    const auto body = sent.json();
    EXPECT_EQ(keys(body), (std::set<std::string>{"device_id", "device_name", "os", "app_version"}));
    EXPECT_EQ(*body.find("device_id"), JSONValue("device-1"));
}

// The device ID holds a space, '&' and '='. The fake service must still parse exactly one query
// pair, so the client has to percent-encode the value.
TEST_F(IdentityEndpointsTest, BootstrapSendsOnlyTheDeviceQuery)
{
    ZentroviaItem library{test::itemID(7), "book", "词书", JSONValue()};
    service.route("GET", "/api/desktop/v2/bootstrap",
        ScriptedAnswer::envelope(JSONValue(JSONValue::Object{{"current_library", library.encode()}})));
    const auto outcome = test::runTask(client->bootstrap("device 1&x=y", "committed"));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->currentLibrary, library);
    // An answer without an allocation member leaves allocation empty rather than failing.
    EXPECT_FALSE(outcome.value->allocation);

    const auto sent = onlyRequest();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, "/api/desktop/v2/bootstrap");
    EXPECT_EQ(sent.body, "");
    EXPECT_EQ(sent.query, (std::vector<std::pair<std::string, std::string>>{{"device_id", "device 1&x=y"}}));
    EXPECT_EQ(sent.header("Authorization"), "Bearer committed");
}

// A non-empty current credential is sent as a bearer. An empty string sends no Authorization
// header at all. Either way the body holds only code and credential.
TEST_F(IdentityEndpointsTest, AuthCodeExchangeAuthenticatesWithTheCurrentCredential)
{
    struct Case {
        std::string current;
        std::optional<std::string> authorization;
    };
    for (const auto& c : {Case{"current-1", "Bearer current-1"}, Case{"", std::nullopt}}) {
        // The log is cleared each round so onlyRequest sees just this round's request.
        service.clearLog();
        const auto outcome = test::runTask(client->exchangeAuthCode("one-time", c.current, "candidate-2"));
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(outcome.value->credential(), "confirmed");
        const auto sent = onlyRequest();
        EXPECT_EQ(sent.path, "/api/desktop/auth-callback");
        EXPECT_EQ(sent.header("Authorization"), c.authorization);
        EXPECT_EQ(sent.json(), JSONValue(JSONValue::Object{{"code", "one-time"}, {"credential", "candidate-2"}}));
    }
}

TEST_F(IdentityEndpointsTest, LogoutSendsTheDeviceID)
{
    ASSERT_TRUE(test::runTask(client->logout("device-1", "committed")).finished);
    const auto sent = onlyRequest();
    EXPECT_EQ(sent.path, "/api/desktop/logout");
    EXPECT_EQ(sent.header("Authorization"), "Bearer committed");
    EXPECT_EQ(sent.json(), JSONValue(JSONValue::Object{{"device_id", "device-1"}}));
}

// Registration completes for an envelope with any data and for a bare object without ok:false, but
// not for a bare array. Logout also accepts the bare array. {"ok":false} and a 500 fail both
// calls.
TEST_F(IdentityEndpointsTest, RegistrationAndLogoutAnswers)
{
    struct Case {
        ScriptedAnswer answer;
        bool registerCompletes;
        bool logoutCompletes;
    };
    const std::vector<Case> cases = {
        {ScriptedAnswer::envelope(JSONValue(JSONValue::Object{{"anything", JSONValue::Array{1, 2}}})), true, true},
        {ScriptedAnswer::json(JSONValue(JSONValue::Object{{"registered", true}})), true, true},
        {ScriptedAnswer::json(JSONValue(JSONValue::Array{1, 2})), false, true},
        {ScriptedAnswer::envelope(JSONValue(JSONValue::Array{})), true, true},
        {ScriptedAnswer::json(JSONValue(JSONValue::Object{{"ok", false}})), false, false},
        {ScriptedAnswer::json(JSONValue(JSONValue::Object{}), 500), false, false},
    };
    for (const auto& c : cases) {
        service.route("POST", "/api/desktop/register-device", c.answer);
        service.route("POST", "/api/desktop/logout", c.answer);
        const auto registered = test::runTask(client->registerDevice("device-1", "committed"));
        const auto loggedOut = test::runTask(client->logout("device-1", "committed"));
        EXPECT_EQ(registered.finished, c.registerCompletes) << c.answer.body;
        EXPECT_EQ(loggedOut.finished, c.logoutCompletes) << c.answer.body;
        // A failed registration must surface as a ZentroviaAPIError, not as another exception
        // type.
        EXPECT_EQ(registered.errorAs<ZentroviaAPIError>() != nullptr, !c.registerCompletes) << c.answer.body;
    }
}

// A bare object with access_token is read as the credential record. Its surrounding spaces are
// kept, not trimmed.
TEST_F(IdentityEndpointsTest, CredentialAnswersAreReadAsTheyCome)
{
    service.route("POST", "/api/desktop/anonymous-session",
        ScriptedAnswer::json(JSONValue(JSONValue::Object{{"access_token", " abc "}})));
    const auto bare = test::runTask(client->createAnonymousSession("device-1", "candidate-1"));
    ASSERT_TRUE(bare.value);
    EXPECT_EQ(bare.value->accessToken, " abc ");

    // Data that does not read as the record: the whole body is read instead, and an envelope
    // holds none of the credential keys.
    service.route(
        "POST", "/api/desktop/anonymous-session", ScriptedAnswer::envelope(JSONValue(JSONValue::Object{{"token", 5}})));
    const auto wrapped = test::runTask(client->createAnonymousSession("device-1", "candidate-1"));
    ASSERT_TRUE(wrapped.value);
    EXPECT_EQ(wrapped.value->credential(), "");

    service.route(
        "POST", "/api/desktop/anonymous-session", ScriptedAnswer::json(JSONValue(JSONValue::Object{{"token", 5}})));
    // A bare body whose token is a number has no envelope to fall back on, so it is reported as
    // invalidResponse.
    const auto mistyped = test::runTask(client->createAnonymousSession("device-1", "candidate-1"));
    const auto* error = mistyped.errorAs<ZentroviaAPIError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), ZentroviaAPIError::Kind::invalidResponse);

    service.route("POST", "/api/desktop/anonymous-session",
        ScriptedAnswer::json(JSONValue(JSONValue::Object{{"message", "设备冲突"}}), 409));
    // A 409 with only a message becomes a server error that carries that status and message.
    const auto conflict = test::runTask(client->createAnonymousSession("device-1", "candidate-1"));
    ASSERT_NE(conflict.errorAs<ZentroviaAPIError>(), nullptr);
    EXPECT_EQ(conflict.errorAs<ZentroviaAPIError>()->status(), 409);
    EXPECT_EQ(conflict.errorAs<ZentroviaAPIError>()->message(), "设备冲突");
}

// computerName(machineInfo, hostName) reads PRETTY_HOSTNAME from any line of the machine info. The
// value may be quoted with double or single quotes, and backslash escapes are removed. A blank
// pretty name falls back to the host name. A blank host name, whitespace and newline included,
// falls back to "Linux".
TEST(SystemDescriptionTest, ComputerName)
{
    struct Case {
        const char* machineInfo;
        const char* hostName;
        const char* name;
    };
    const Case cases[] = {
        {"PRETTY_HOSTNAME=\"Ada's laptop\"\nCHASSIS=laptop\n", "ada-pc", "Ada's laptop"},
        {"CHASSIS=desktop\nPRETTY_HOSTNAME='书房电脑'", "ada-pc", "书房电脑"},
        {"PRETTY_HOSTNAME=\"say \\\"hi\\\"\"", "ada-pc", "say \"hi\""},
        {"PRETTY_HOSTNAME=\"  \"\n", "ada-pc", "ada-pc"},
        {"", "ada-pc", "ada-pc"},
        {"", "", "Linux"},
        {"", " \n", "Linux"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemDescription::computerName(c.machineInfo, c.hostName), c.name) << c.machineInfo;
    }
    // The no-argument forms read the running system, so they are only checked to be non-empty.
    EXPECT_FALSE(SystemDescription::computerName().empty());
    EXPECT_FALSE(SystemDescription::operatingSystemDescription().empty());
}

} // namespace
} // namespace tovrin
