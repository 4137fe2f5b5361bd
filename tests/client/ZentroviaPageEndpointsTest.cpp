/*
 * Drives the page-facing calls (web ticket, settings console, floating settings, inbox capture and
 * home data) against the fake service. Most return the server's JSON unchanged, so the tests check
 * the request's shape: method, body, query order, and whether the bearer or the ticket headers go
 * out. A table crosses each pass-through call with several answer shapes to pin how answers are
 * unwrapped. The last test shows a 429 on home data making later home calls refuse locally while
 * the settings console is still sent.
 */
#include "ClientTestSupport.h"

#include "capture/KVTTextCapture.h"
#include "model/ZentroviaWebTicketResponse.h"

#include <functional>

using namespace tovrin;
using tovrin::test::ScriptedAnswer;

namespace {

class PageEndpoints : public tovrin::test::ClientOnFakeService {
protected:
    static KVTTextCapture sampleCapture()
    {
        // These values only need to be stable: the inbox test compares the sent body with
        // capture.body() of the same capture.
        return KVTTextCapture{"0f8fad5b-d9cb-469f-a165-70867728950e", "first line\nsecond. line",
            Date(std::chrono::seconds(1741309502)), "session", "Asia/Shanghai"};
    }
};

// The web ticket answer is read for ticket, expires_at and target, and the extra member is
// ignored. expires_at stays the string the server sent. The request carries the bearer plus
// X-Zentrovia-Client but neither ticket nor device header.
TEST_F(PageEndpoints, WebTicket)
{
    service.route("POST", "/api/desktop/web-ticket",
        ScriptedAnswer::envelope(
            JSONValue::parse(R"({"ticket":"tk-1","expires_at":"2026-12-14T10:00:00Z","target":"index","extra":1})")));
    const auto outcome = test::runTask(client->createWebTicket("device-1", "index", std::string("cred-a")));
    ASSERT_TRUE(outcome.value) << "failed";
    EXPECT_EQ(outcome.value->ticket, "tk-1");
    EXPECT_EQ(outcome.value->expiresAt, "2026-12-14T10:00:00Z");
    EXPECT_EQ(outcome.value->target, "index");

    const auto requests = service.requests("/api/desktop/web-ticket");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].json(), JSONValue::parse(R"({"device_id":"device-1","target":"index"})"));
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer cred-a");
    EXPECT_EQ(requests[0].header("X-Zentrovia-Client"), "Tovrin");
    EXPECT_FALSE(requests[0].header("X-Zentrovia-Ticket"));
    EXPECT_FALSE(requests[0].header("X-Device-Id"));
}

// An answer without a ticket is invalidResponse rather than a ticket with an empty value.
TEST_F(PageEndpoints, WebTicketAnswerWithoutTicketIsUnreadable)
{
    service.route(
        "POST", "/api/desktop/web-ticket", ScriptedAnswer::envelope(JSONValue::parse(R"({"target":"index"})")));
    const auto outcome = test::runTask(client->createWebTicket("device-1", "index", std::string("cred-a")));
    const auto* error = outcome.errorAs<ZentroviaAPIError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), ZentroviaAPIError::Kind::invalidResponse);
}

// Pairs are sent sorted by key in byte order, so uppercase "B" precedes "a". A value with a space,
// '&' and '=' comes back intact, and an empty value is still sent as a pair.
TEST_F(PageEndpoints, SettingsConsoleSendsTheQuerySortedByKey)
{
    service.route("GET", "/api/desktop/v2/settings-console", ScriptedAnswer::envelope(JSONValue::parse(R"({"a":1})")));
    const std::map<std::string, std::string> query{{"b", "2"}, {"a", "x y&z=1"}, {"c", ""}, {"B", "upper"}};
    const auto outcome = test::runTask(client->getSettingsConsole(query, std::string("cred-a")));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(*outcome.value, JSONValue::parse(R"({"a":1})"));

    const auto requests = service.requests("/api/desktop/v2/settings-console");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_TRUE(requests[0].body.empty());
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer cred-a");
    const std::vector<std::pair<std::string, std::string>> expected{
        {"B", "upper"}, {"a", "x y&z=1"}, {"b", "2"}, {"c", ""}};
    EXPECT_EQ(requests[0].query, expected);

    // Keys are ordered by their canonical form: a decomposed "é" sorts as the precomposed
    // U+00E9, after "f".
    service.clearLog();
    ASSERT_TRUE(test::runTask(client->getSettingsConsole({{"f", "1"}, {"e\u0301", "2"}}, std::string("c"))).value);
    ASSERT_EQ(service.requests().size(), 1U);
    // The decomposed key is sent as given; only the sort uses the canonical form.
    const std::vector<std::pair<std::string, std::string>> canonical{{"f", "1"}, {"e\u0301", "2"}};
    EXPECT_EQ(service.requests()[0].query, canonical);

    // No pairs: the address carries no query at all.
    service.clearLog();
    ASSERT_TRUE(test::runTask(client->getSettingsConsole({}, std::string("cred-a"))).value);
    ASSERT_EQ(service.requests().size(), 1U);
    EXPECT_FALSE(service.requests()[0].rawQuery);
}

// The settings value is sent exactly as given: nested objects, arrays and non-ASCII text included,
// with camelCase names unchanged.
TEST_F(PageEndpoints, FloatingSettingsBodyIsTheValueAsGiven)
{
    service.route(
        "POST", "/api/desktop/floating-settings", ScriptedAnswer::envelope(JSONValue::parse(R"({"saved":true})")));
    const JSONValue settings
        = JSONValue::parse(R"({"fontSize":22,"wordColor":"#FFD769","nested":{"followCursor":true},"list":[1,"二"]})");
    const auto outcome = test::runTask(client->saveFloatingSettings(settings, std::string("cred-a")));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(*outcome.value, JSONValue::parse(R"({"saved":true})"));

    const auto requests = service.requests("/api/desktop/floating-settings");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].json(), settings);
    EXPECT_NE(requests[0].body.find("\"fontSize\""), std::string::npos) << "member names are not converted";
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer cred-a");
}

// An inbox capture authenticates with the ticket and device ID headers only, and no Authorization
// header is sent.
TEST_F(PageEndpoints, InboxCaptureUsesTicketAndDeviceButNoCredential)
{
    service.route("POST", "/api/zentrovia/v2/workbench/inbox/items",
        ScriptedAnswer::envelope(JSONValue::parse(R"({"item_id":"0123456789abcdefghij"})")));
    const auto capture = sampleCapture();
    const auto outcome = test::runTask(client->createInboxCapture(capture, "device-1", "tk-1"));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(*outcome.value, JSONValue::parse(R"({"item_id":"0123456789abcdefghij"})"));

    const auto requests = service.requests("/api/zentrovia/v2/workbench/inbox/items");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].json(), capture.body());
    EXPECT_FALSE(requests[0].header("Authorization"));
    EXPECT_EQ(requests[0].header("X-Zentrovia-Ticket"), "tk-1");
    EXPECT_EQ(requests[0].header("X-Device-Id"), "device-1");
}

// Each pass-through call is paired with every answer shape. Envelope data of any type is returned
// as that value, but null data returns the whole body. A body without ok is returned whole. A 400
// failure envelope becomes an error carrying its status, code and message.
TEST_F(PageEndpoints, PassThroughAnswersAreReturnedUnchanged)
{
    struct Operation {
        const char* name;
        const char* method;
        const char* path;
        std::function<QCoro::Task<JSONValue>(ZentroviaAPIClient&)> call;
    };
    const Operation operations[] = {
        {"settings console", "GET", "/api/desktop/v2/settings-console",
            [](ZentroviaAPIClient& c) {
                return c.getSettingsConsole({{"k", "v"}}, std::string("cred-a"));
            }},
        {"floating settings", "POST", "/api/desktop/floating-settings",
            [](ZentroviaAPIClient& c) { return c.saveFloatingSettings(JSONValue::Object{}, std::string("cred-a")); }},
        {"inbox capture", "POST", "/api/zentrovia/v2/workbench/inbox/items",
            [](ZentroviaAPIClient& c) { return c.createInboxCapture(sampleCapture(), "device-1", "tk-1"); }},
        {"home data", "GET", "/api/desktop/v2/home",
            [](ZentroviaAPIClient& c) { return c.getHomeData(std::string("cred-a")); }},
    };
    struct Shape {
        const char* body;
        const char* result;
    };
    const Shape shapes[] = {
        {R"({"ok":true,"data":42})", "42"},
        {R"({"ok":true,"data":[1,{"a":null}]})", R"([1,{"a":null}])"},
        {R"({"ok":true,"data":"text"})", R"("text")"},
        // Data null: the whole body is the answer.
        {R"({"ok":true,"data":null})", R"({"ok":true,"data":null})"},
        {R"({"home":{"cards":[]}})", R"({"home":{"cards":[]}})"},
    };
    for (const auto& operation : operations) {
        for (const auto& shape : shapes) {
            ScriptedAnswer answer;
            answer.body = shape.body;
            // Routing again replaces the previous answer for that method and path, so each round
            // sees only its own shape.
            service.route(operation.method, operation.path, answer);
            const auto outcome = test::runTask(operation.call(*client));
            ASSERT_TRUE(outcome.value) << operation.name << " " << shape.body;
            EXPECT_EQ(*outcome.value, JSONValue::parse(shape.result)) << operation.name << " " << shape.body;
        }
        // A failure envelope passes through as the engine's error.
        ScriptedAnswer failure;
        failure.status = 400;
        failure.body = R"({"ok":false,"code":"BAD","message":"坏了"})";
        service.route(operation.method, operation.path, failure);
        const auto outcome = test::runTask(operation.call(*client));
        const auto* error = outcome.errorAs<ZentroviaAPIError>();
        ASSERT_NE(error, nullptr) << operation.name;
        EXPECT_EQ(error->status(), 400) << operation.name;
        EXPECT_EQ(error->code(), "BAD") << operation.name;
        EXPECT_EQ(error->message(), "坏了") << operation.name;
    }
}

// The first 429 reaches the caller as a server error. The second home call is refused without
// sending: it keeps status 429, carries code ZENTROVIA_CONTENT_RATE_LIMITED, and retryAt is
// clockNow + 120 s from Retry-After.
TEST_F(PageEndpoints, HomeDataIsRefusedLocallyWhileRateLimited)
{
    ScriptedAnswer limited;
    limited.status = 429;
    limited.headers = {{"Retry-After", "120"}};
    limited.body = R"({"ok":false,"message":"slow down"})";
    service.route("GET", "/api/desktop/v2/home", limited);
    service.route("GET", "/api/desktop/v2/settings-console", ScriptedAnswer::envelope(JSONValue::Object{}));

    const auto first = test::runTask(client->getHomeData(std::string("cred-a")));
    ASSERT_NE(first.errorAs<ZentroviaAPIError>(), nullptr);
    EXPECT_EQ(first.errorAs<ZentroviaAPIError>()->status(), 429);
    ASSERT_EQ(service.requests("/api/desktop/v2/home").size(), 1U);

    const auto second = test::runTask(client->getHomeData(std::string("cred-a")));
    const auto* refusal = second.errorAs<ZentroviaAPIError>();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->status(), 429);
    EXPECT_EQ(refusal->code(), "ZENTROVIA_CONTENT_RATE_LIMITED");
    EXPECT_EQ(refusal->retryAt(), clockNow + std::chrono::seconds(120));
    EXPECT_EQ(service.requests("/api/desktop/v2/home").size(), 1U) << "nothing sent";

    // The settings console is no content request: it is sent.
    EXPECT_TRUE(test::runTask(client->getSettingsConsole({}, std::string("cred-a"))).value);
    EXPECT_EQ(service.requests("/api/desktop/v2/settings-console").size(), 1U);
}

} // namespace
