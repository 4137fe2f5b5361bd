/*
 * Drives the request engine end to end against the fake service. It covers how HTTP status and
 * envelope fields become ZentroviaAPIError kinds, codes, messages and details, and how bodies are
 * read as raw JSON or as records. It also covers which headers, queries and addresses go out,
 * per-path time-outs and the resource bound, transport failures and cancellation, redirects,
 * shared sessions, non-HTTP bases, and a client destroyed mid-exchange. Each test routes scripted
 * answers, sends through the fixture and waits for the outcome, then checks the error or value and
 * the service's request log.
 */
#include "ClientTestSupport.h"
#include "RawRequestCapture.h"

#include "model/JSONReader.h"
#include "model/Unicode.h"

#include <cstring>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>

namespace tovrin {
namespace {

using test::ClientOnFakeService;
using test::ScriptedAnswer;

class RequestEngineTest : public ClientOnFakeService { };

// A scripted answer with only a status and a raw body, no headers.
ScriptedAnswer answer(int status, std::string body)
{
    ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

// A failure the engine must produce for an answer.
struct FailureCase {
    const char* name;
    int httpStatus;
    const char* body;
    ZentroviaAPIError::Kind kind;
    std::int64_t status = 0;
    std::optional<std::string> code = std::nullopt;
    std::string message = {};
    std::optional<std::string> details = std::nullopt;
};

// By this table, a 401 anywhere means a rejected credential, even under ok true. A 2xx envelope
// with ok false or a failing status field is a server error carrying that status, with message
// taken before msg and code before error_code. Numbers and booleans become text, and an object
// code is skipped for one inside data. Data becomes the details, and missing messages become the
// generic text with the envelope or HTTP status.
TEST_F(RequestEngineTest, AnswersThatFail)
{
    using Kind = ZentroviaAPIError::Kind;
    // A 2xx body that is empty or not JSON is an answer of the wrong form, while non-2xx bodies of
    // any shape still give a server error with the HTTP status.
    const std::vector<FailureCase> cases = {
        {"401 with an envelope", 401, R"({"ok":true,"data":{}})", Kind::credentialRejected},
        {"401 with any body", 401, "<html>", Kind::credentialRejected},
        {"2xx envelope with failure status 401", 200, R"({"ok":false,"status":401})", Kind::credentialRejected},
        {"2xx ok true with status 401", 200, R"({"ok":true,"status":401,"data":1})", Kind::credentialRejected},
        {"2xx ok false alone", 200, R"({"ok":false})", Kind::server, 200, std::nullopt,
            "Zentrovia 请求失败（状态 200）。"},
        {"2xx ok false on 201", 201, R"({"ok":false,"data":null})", Kind::server, 201, std::nullopt,
            "Zentrovia 请求失败（状态 201）。"},
        {"2xx ok true with status 503 and msg", 200, R"({"ok":true,"status":503,"msg":"服务繁忙"})", Kind::server, 503,
            std::nullopt, "服务繁忙"},
        {"2xx failure with message before msg, code, data", 200,
            R"({"ok":false,"status":409,"message":"先选","msg":"次要","code":"KVT_SELECTION_REQUIRED","data":{"a":1}})",
            Kind::server, 409, "KVT_SELECTION_REQUIRED", "先选", R"({"a":1})"},
        {"2xx failure with error_code number", 200, R"({"ok":false,"status":-7,"error_code":7})", Kind::server, -7, "7",
            "Zentrovia 请求失败（状态 -7）。"},
        {"2xx failure with object code falls to data", 200,
            R"({"ok":false,"status":422,"code":{"x":1},"data":{"error_code":"E"}})", Kind::server, 422, "E",
            "Zentrovia 请求失败（状态 422）。", R"({"error_code":"E"})"},
        {"2xx empty body", 200, "", Kind::invalidResponse},
        {"2xx body that is no JSON", 200, "ok", Kind::invalidResponse},
        {"503 empty body", 503, "", Kind::server, 503, std::nullopt, "Zentrovia 请求失败（HTTP 503）。"},
        {"400 with message, integer code and data", 400,
            R"({"message":"请求有误","code":42,"data":{"reason_code":"R1"}})", Kind::server, 400, "42", "请求有误",
            R"({"reason_code":"R1"})"},
        {"400 with data alone", 400, R"({"data":{"reason_code":"R1"}})", Kind::server, 400, "R1",
            "Zentrovia 请求失败（HTTP 400）。", R"({"reason_code":"R1"})"},
        {"404 with msg and boolean code", 404, R"({"msg":"没有","code":true})", Kind::server, 404, "true", "没有"},
        {"500 with a list body", 500, "[1,2]", Kind::server, 500, std::nullopt, "Zentrovia 请求失败（HTTP 500）。"},
        {"500 with an envelope of wrong types", 500, R"({"ok":"no","message":"x"})", Kind::server, 500, std::nullopt,
            "Zentrovia 请求失败（HTTP 500）。"},
        {"302 that is not followed", 302, "", Kind::server, 302, std::nullopt, "Zentrovia 请求失败（HTTP 302）。"},
    };
    for (const auto& c : cases) {
        service.route("POST", "/api/desktop/logout", answer(c.httpStatus, c.body));
        const auto outcome = send(request("POST", "desktop/logout", "cred"));
        const auto* error = outcome.errorAs<ZentroviaAPIError>();
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_EQ(error->kind(), c.kind) << c.name;
        // Other kinds carry none of the fields below.
        if (c.kind != Kind::server) {
            continue;
        }
        EXPECT_EQ(error->status(), c.status) << c.name;
        EXPECT_EQ(error->code(), c.code) << c.name;
        EXPECT_EQ(error->message(), c.message) << c.name;
        if (c.details) {
            EXPECT_EQ(error->details(), JSONValue::parse(*c.details)) << c.name;
        } else {
            EXPECT_FALSE(error->details()) << c.name;
        }
        // None of these failures carries a retry time.
        EXPECT_FALSE(error->retryAt()) << c.name;
    }
}

// sendJSON answers the data of an envelope with ok true and data present, even when the envelope's
// status is 204. Otherwise it answers the whole body: ok true without data, null data, an ok that
// is not boolean, or a body that is no object. Statuses 201 and 299 count as success too.
TEST_F(RequestEngineTest, AnswersReadAsAnyJSONValue)
{
    struct Case {
        int status;
        const char* body;
        const char* value;
    };
    const std::vector<Case> cases = {
        {200, R"({"ok":true,"data":{"a":1}})", R"({"a":1})"},
        {200, R"({"ok":true,"status":204,"data":5})", "5"},
        {200, R"({"ok":true})", R"({"ok":true})"},
        {200, R"({"ok":true,"data":null,"extra":1})", R"({"ok":true,"data":null,"extra":1})"},
        {200, R"({"ok":"yes","data":1})", R"({"ok":"yes","data":1})"},
        {200, "[1,2]", "[1,2]"},
        {201, R"("text")", R"("text")"},
        {299, "null", "null"},
    };
    for (const auto& c : cases) {
        service.route("GET", "/api/desktop/v2/settings-console", answer(c.status, c.body));
        const auto outcome = send(request("GET", "desktop/v2/settings-console"));
        ASSERT_TRUE(outcome.value) << c.body;
        EXPECT_EQ(*outcome.value, JSONValue::parse(c.value)) << c.body;
    }
}

TEST_F(RequestEngineTest, AnswersReadAsARecord)
{
    // A record that needs a "name" text.
    const ZentroviaAPIClient::Decoder<std::string> decodeName
        = [](const JSONValue& value) { return decodeOrNone([&] { return JSONReader(value).requiredString("name"); }); };
    struct Case {
        const char* body;
        std::optional<std::string> name;
    };
    // The decoder is tried on the data first, then on the whole body. An answer that satisfies
    // neither is one of the wrong form: data without a name, ok alone, or a list.
    const std::vector<Case> cases = {
        {R"({"ok":true,"data":{"name":"in data"}})", "in data"},
        {R"({"name":"bare"})", "bare"},
        {R"({"ok":true,"name":"bare with ok"})", "bare with ok"},
        {R"({"ok":true,"data":{"other":1},"name":"whole body"})", "whole body"},
        {R"({"ok":true,"data":{"other":1}})", std::nullopt},
        {R"({"ok":true})", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& c : cases) {
        service.route("POST", "/api/desktop/web-ticket", answer(200, c.body));
        const auto outcome
            = test::runTask(client->sendData<std::string>(request("POST", "desktop/web-ticket"), decodeName));
        if (c.name) {
            ASSERT_TRUE(outcome.value) << c.body;
            EXPECT_EQ(*outcome.value, *c.name);
        } else {
            const auto* error = outcome.errorAs<ZentroviaAPIError>();
            ASSERT_NE(error, nullptr) << c.body;
            EXPECT_EQ(error->kind(), ZentroviaAPIError::Kind::invalidResponse) << c.body;
        }
    }
}

// The decoder may move out of the value it is handed. The second try must still see the whole body
// exactly as it came, not the emptied data.
TEST_F(RequestEngineTest, AReaderMayTakeWhatItReadsAndTheWholeBodyIsStillReadWhole)
{
    // Takes the value it is given, and answers its text when it has a "name".
    const ZentroviaAPIClient::Decoder<std::string> takeNamed = [](JSONValue& value) -> std::optional<std::string> {
        const JSONValue taken = std::move(value);
        value = nullptr;
        return taken.find("name") ? std::optional(taken.dump()) : std::nullopt;
    };
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"ok":true,"data":{"name":"in data","x":[1]}})", R"({"name":"in data","x":[1]})"},
        // The data taken and refused, the body is read as it came.
        {R"({"ok":true,"data":{"x":[1]},"name":"whole"})", R"({"data":{"x":[1]},"name":"whole","ok":true})"},
    };
    for (const auto& [body, text] : cases) {
        service.route("POST", "/api/desktop/web-ticket", answer(200, body));
        const auto outcome
            = test::runTask(client->sendData<std::string>(request("POST", "desktop/web-ticket"), takeNamed));
        ASSERT_TRUE(outcome.value) << body;
        EXPECT_EQ(*outcome.value, text);
    }
}

// An absent or empty credential sends no Authorization header. A set ticket or device goes out as
// given, and an absent one not at all. Content-Type and the client name always go out.
TEST_F(RequestEngineTest, HeadersPresentAbsentAndEmpty)
{
    service.route("POST", "/api/desktop/floating-settings", ScriptedAnswer::envelope(JSONValue(1)));
    struct Case {
        std::optional<std::string> credential;
        std::optional<std::string> ticket;
        std::optional<std::string> device;
        std::optional<std::string> authorization;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"c0ffee", "ticket-1", "device-1", "Bearer c0ffee"},
        {"", "ticket-2", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        service.clearLog();
        auto r = request("POST", "desktop/floating-settings", c.credential);
        r.webTicket = c.ticket;
        r.deviceID = c.device;
        r.bodyData = R"({"a":1})";
        ASSERT_TRUE(send(std::move(r)).value);
        const auto log = service.requests();
        ASSERT_EQ(log.size(), 1u);
        const auto& sent = log.front();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.body, R"({"a":1})");
        EXPECT_EQ(sent.header("Content-Type"), "application/json");
        EXPECT_EQ(sent.header("X-Zentrovia-Client"), "Tovrin");
        EXPECT_EQ(sent.header("X-Zentrovia-Ticket"), c.ticket);
        EXPECT_EQ(sent.header("X-Device-Id"), c.device);
        EXPECT_EQ(sent.header("Authorization"), c.authorization);
    }
}

// Expected order is Content-Type, client name, ticket, device, Authorization. Empty ticket and
// device values are still sent as header lines with nothing after the colon.
TEST_F(RequestEngineTest, HeadersGoOutInOrderAndEmptyOnesAreSent)
{
    // The fake service's parser drops empty header values, so this looks at the raw request.
    test::RawRequestCapture capture;
    client = makeClient(capture.baseURL(), sessionOptions());
    auto r = request("GET", "desktop/v2/home", "c0ffee");
    r.webTicket = "";
    r.deviceID = "";
    ASSERT_TRUE(send(r).value);
    r.credential = "";
    r.webTicket = "t";
    r.deviceID = "d";
    ASSERT_TRUE(send(r).value);
    ASSERT_EQ(capture.heads().size(), 2u);

    const auto& first = capture.heads()[0];
    // Each line is searched with its leading CRLF, so it matches a whole header name. Each must
    // sit after the one before, which proves the order.
    std::size_t previous = 0;
    for (const char* line : {"\r\nContent-Type: application/json\r\n", "\r\nX-Zentrovia-Client: Tovrin\r\n",
             "\r\nX-Zentrovia-Ticket:", "\r\nX-Device-Id:", "\r\nAuthorization: Bearer c0ffee\r\n"}) {
        const auto at = first.find(line);
        ASSERT_NE(at, std::string::npos) << line << " in\n" << first;
        EXPECT_GT(at, previous) << line << " in\n" << first;
        previous = at;
    }
    for (const char* emptyLine : {"X-Zentrovia-Ticket:", "X-Device-Id:"}) {
        const auto at = first.find(emptyLine);
        const auto lineEnd = first.find("\r\n", at);
        // The text between the colon and the line end trims to nothing.
        EXPECT_TRUE(trimmed(first.substr(at + std::strlen(emptyLine), lineEnd - at - std::strlen(emptyLine))).empty())
            << first;
    }
    // The second request had an empty credential, so it carries no Authorization line at all.
    EXPECT_EQ(capture.heads()[1].find("Authorization"), std::string::npos) << capture.heads()[1];
}

// A GET with no body still declares JSON content.
TEST_F(RequestEngineTest, ContentTypeAlsoWithoutABody)
{
    service.route("GET", "/api/desktop/v2/home", ScriptedAnswer::envelope(JSONValue(1)));
    ASSERT_TRUE(send(request("GET", "desktop/v2/home")).value);
    const auto sent = service.requests().at(0);
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.body, "");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
}

// With or without a trailing slash on the base, the path joins to /api/desktop/v2/home. A query
// written into the path is dropped, and given query pairs go out in their own order, b before a,
// unsorted.
TEST_F(RequestEngineTest, BaseWithAndWithoutTrailingSlashAndQueries)
{
    service.route("GET", "/api/desktop/v2/home", ScriptedAnswer::envelope(JSONValue(1)));
    for (const char* prefix : {"/api", "/api/"}) {
        client = makeClient(service.baseURL(prefix), sessionOptions());
        for (const char* path : {"desktop/v2/home", "desktop/v2/home?written=in-path"}) {
            service.clearLog();
            ASSERT_TRUE(send(request("GET", path)).value) << prefix << path;
            const auto sent = service.requests().at(0);
            EXPECT_EQ(sent.path, "/api/desktop/v2/home") << prefix << path;
            EXPECT_FALSE(sent.rawQuery) << prefix << path;

            service.clearLog();
            auto withQuery = request("GET", path);
            withQuery.query = {{"b", "2"}, {"a", "1"}};
            ASSERT_TRUE(send(std::move(withQuery)).value);
            EXPECT_EQ(service.requests().at(0).rawQuery, "b=2&a=1") << prefix << path;
        }
    }
}

// Every name and value is percent-encoded, so reserved characters stay data. For example, "&"
// becomes %26, "=" becomes %3D, a space becomes %20, and "%" becomes %25, so "50%25" arrives
// unchanged. Non-ASCII text goes out as percent-encoded UTF-8.
TEST_F(RequestEngineTest, QueryValuesCannotChangeTheQuery)
{
    service.route("GET", "/api/desktop/v2/settings-console", ScriptedAnswer::envelope(JSONValue(1)));
    auto r = request("GET", "desktop/v2/settings-console");
    r.query = {{"a&b", "1&c=2"}, {"plus", "1+1"}, {"hash", "x#y"}, {"percent", "50%25"}, {"space", "空 格"},
        {"eq", "=="}, {"empty", ""}};
    ASSERT_TRUE(send(r).value);
    const auto sent = service.requests().at(0);
    const std::vector<std::pair<std::string, std::string>> expected = {{"a&b", "1&c=2"}, {"plus", "1+1"},
        {"hash", "x#y"}, {"percent", "50%25"}, {"space", "空 格"}, {"eq", "=="}, {"empty", ""}};
    EXPECT_EQ(sent.query, expected);
    EXPECT_EQ(sent.rawQuery,
        "a%26b=1%26c%3D2&plus=1%2B1&hash=x%23y&percent=50%2525&space=%E7%A9%BA%20%E6%A0%BC&"
        "eq=%3D%3D&empty=");
}

// A space in the path, a broken percent escape, or an unclosed IPv6 bracket cannot form an
// address. Each fails as an answer of the wrong form before anything is sent.
TEST_F(RequestEngineTest, AddressesThatCannotBeFormedSendNothing)
{
    for (const char* path : {"desktop/v2/ho me", "desktop/%zz", "http://[::1"}) {
        const auto outcome = send(request("GET", path));
        const auto* error = outcome.errorAs<ZentroviaAPIError>();
        ASSERT_NE(error, nullptr) << path;
        EXPECT_EQ(error->kind(), ZentroviaAPIError::Kind::invalidResponse) << path;
    }
    EXPECT_EQ(service.requestCount(), 0u);
}

// Only the exact path gets 5 s. A trailing or leading slash, or a query, gives the 60-second
// default.
TEST(RequestTimeoutTest, FiveSecondsOnlyOnTheProgressPath)
{
    using std::chrono::seconds;
    const std::vector<std::pair<const char*, seconds>> cases = {
        {"desktop/v2/kvt/progress", seconds(5)},
        {"desktop/v2/kvt/progress/", seconds(60)},
        {"/desktop/v2/kvt/progress", seconds(60)},
        {"desktop/v2/kvt/progress?x=1", seconds(60)},
        {"desktop/v2/kvt/batches/next", seconds(60)},
        {"desktop/logout", seconds(60)},
    };
    for (const auto& [path, timeout] : cases) {
        EXPECT_EQ(ZentroviaAPIClient::requestTimeout(path), timeout) << path;
    }
}

// The 250 ms answer is over the progress path's 50 ms but under 600 ms elsewhere. The resource
// bound scales to 10 s, so it never interferes.
TEST_F(RequestEngineTest, TimeOutsAreAppliedPerPath)
{
    // A hundredth of the real time: 50 ms on the progress path, 600 ms elsewhere.
    auto options = sessionOptions();
    options.timeScale = 0.01;
    options.resourceTimeout = std::chrono::seconds(1000);
    client = makeClient(service.baseURL("/api"), options);
    ScriptedAnswer slow = ScriptedAnswer::envelope(JSONValue(1));
    slow.delay = std::chrono::milliseconds(250);
    for (const char* path : {"/api/desktop/v2/kvt/progress", "/api/desktop/v2/kvt/progress/", "/api/desktop/logout"}) {
        service.route("POST", path, slow);
    }

    // The time-out is a transport failure worth retrying.
    const auto progress = send(request("POST", "desktop/v2/kvt/progress"));
    const auto* error = progress.errorAs<TransportError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), TransportError::Code::timedOut);
    EXPECT_TRUE(ZentroviaAPIError::isTransient(progress.error));

    // A trailing slash is not the progress path, so the slow answer arrives in time.
    EXPECT_TRUE(send(request("POST", "desktop/v2/kvt/progress/")).value);
    EXPECT_TRUE(send(request("POST", "desktop/logout")).value);
}

// The hanging answer never comes, so the 30 ms resource bound ends the exchange before the request
// time-out.
TEST_F(RequestEngineTest, ResourceBoundEndsAHangingExchange)
{
    auto options = sessionOptions();
    options.timeScale = 0.001; // 30 ms resource bound, 60 ms request time-out
    client = makeClient(service.baseURL("/api"), options);
    ScriptedAnswer hang;
    hang.hang = true;
    service.route("GET", "/api/desktop/v2/home", hang);
    const auto outcome = send(request("GET", "desktop/v2/home"));
    const auto* error = outcome.errorAs<TransportError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), TransportError::Code::timedOut);
    service.releaseHangs();
}

// A connection dropped mid-answer is a lost connection, and a port nobody listens on cannot be
// reached; both are worth retrying.
TEST_F(RequestEngineTest, TransportFailuresPassThrough)
{
    {
        ScriptedAnswer drop = ScriptedAnswer::envelope(JSONValue(1));
        drop.dropConnection = true;
        service.route("GET", "/api/desktop/v2/home", drop);
        const auto outcome = send(request("GET", "desktop/v2/home"));
        const auto* error = outcome.errorAs<TransportError>();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), TransportError::Code::networkConnectionLost) << error->what();
        EXPECT_TRUE(ZentroviaAPIError::isTransient(outcome.error));
    }
    {
        // A service started only to take a port, then destroyed, so nothing listens there when the
        // client connects.
        int closedPort = 0;
        {
            test::FakeZentroviaService gone;
            closedPort = gone.port();
        }
        client = makeClient("http://127.0.0.1:" + std::to_string(closedPort) + "/api", sessionOptions());
        const auto outcome = send(request("GET", "desktop/v2/home"));
        const auto* error = outcome.errorAs<TransportError>();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), TransportError::Code::cannotConnectToHost) << error->what();
        EXPECT_TRUE(ZentroviaAPIError::isTransient(outcome.error));
    }
}

// A cancel ends a hanging exchange as cancelled, which is not worth retrying. A request already
// cancelled before sending fails without reaching the service.
TEST_F(RequestEngineTest, CancellingEndsTheWaitAndIsNotTransient)
{
    ScriptedAnswer hang;
    hang.hang = true;
    service.route("GET", "/api/desktop/v2/home", hang);
    auto r = request("GET", "desktop/v2/home");
    const CancelToken cancel = r.cancel;
    auto task = client->sendJSON(std::move(r));
    // Cancelled once the service holds the request, so that it is logged before the log is
    // cleared below, however slowly the server thread runs.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (service.requestCount() > 0) {
            cancel.cancel();
        }
    });
    poll.start(5);
    const auto outcome = test::runTask(std::move(task));
    poll.stop();
    const auto* error = outcome.errorAs<TransportError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), TransportError::Code::cancelled);
    EXPECT_FALSE(ZentroviaAPIError::isTransient(outcome.error));
    service.releaseHangs();

    service.clearLog();
    auto already = request("GET", "desktop/v2/home");
    already.cancel.cancel();
    EXPECT_NE(send(std::move(already)).errorAs<TransportError>(), nullptr);
    EXPECT_EQ(service.requestCount(), 0u);
}

// A same-origin 307 to a relative path, then a 302 to an absolute same-origin address, are both
// followed. The credential, device and ticket headers go with every hop.
TEST_F(RequestEngineTest, SameOriginRedirectsAreFollowedWithTheirHeaders)
{
    service.route("POST", "/api/desktop/logout", ScriptedAnswer::redirect(307, "/api/desktop/logout-2"));
    service.route("POST", "/api/desktop/logout-2", ScriptedAnswer::redirect(302, service.origin() + "/api/done"));
    service.route("GET", "/api/done", ScriptedAnswer::envelope(JSONValue("done")));
    auto r = request("POST", "desktop/logout", "secret-credential");
    r.deviceID = "device-1";
    r.webTicket = "ticket-1";
    r.bodyData = R"({"device_id":"device-1"})";
    const auto outcome = send(std::move(r));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(*outcome.value, JSONValue("done"));

    const auto log = service.requests();
    // Three requests: the original and one per redirect.
    ASSERT_EQ(log.size(), 3u);
    // 307 keeps the method and the body; 302 after a POST continues with a GET without one.
    EXPECT_EQ(log[1].method, "POST");
    EXPECT_EQ(log[1].body, R"({"device_id":"device-1"})");
    EXPECT_EQ(log[2].method, "GET");
    EXPECT_EQ(log[2].body, "");
    for (const auto& sent : log) {
        EXPECT_EQ(sent.header("Authorization"), "Bearer secret-credential");
        EXPECT_EQ(sent.header("X-Device-Id"), "device-1");
        EXPECT_EQ(sent.header("X-Zentrovia-Ticket"), "ticket-1");
    }
}

// Another port, another host name, or another scheme counts as another origin. For each of the
// five redirect statuses, the redirect itself becomes a server error with the generic HTTP message
// for that status.
TEST_F(RequestEngineTest, RedirectsToAnotherOriginAreNotFollowed)
{
    test::FakeZentroviaService elsewhere;
    elsewhere.route("GET", "/api/desktop/v2/home", ScriptedAnswer::envelope(JSONValue("stolen")));
    const std::vector<std::string> targets = {
        elsewhere.origin() + "/api/desktop/v2/home", // other port
        "http://localhost:" + std::to_string(service.port()) + "/api/desktop/v2/home", // other host
        "https://127.0.0.1:" + std::to_string(service.port()) + "/api/desktop/v2/home", // other scheme
    };
    for (const auto& target : targets) {
        for (int status : {301, 302, 303, 307, 308}) {
            service.route("GET", "/api/desktop/v2/home", ScriptedAnswer::redirect(status, target));
            auto r = request("GET", "desktop/v2/home", "secret-credential");
            r.deviceID = "device-1";
            r.webTicket = "ticket-1";
            const auto outcome = send(std::move(r));
            const auto* error = outcome.errorAs<ZentroviaAPIError>();
            ASSERT_NE(error, nullptr) << target << " " << status;
            EXPECT_EQ(error->status(), status);
            EXPECT_EQ(error->message(), "Zentrovia 请求失败（HTTP " + std::to_string(status) + "）。");
        }
    }
    // Nothing reached the other origin, so no credential left the service's origin.
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

// Both clients use one network access manager through the shared options. Destroying the first
// leaves the second able to send.
TEST_F(RequestEngineTest, ClientsCanShareOneSession)
{
    auto options = sessionOptions();
    options.manager = std::make_shared<QNetworkAccessManager>();
    auto first = makeClient(service.baseURL("/api"), options);
    auto second = makeClient(service.baseURL("/api/"), options);
    service.route("GET", "/api/desktop/v2/home", ScriptedAnswer::envelope(JSONValue(7)));
    EXPECT_EQ(test::runTask(first->sendJSON(request("GET", "desktop/v2/home"))).value, JSONValue(7));
    first.reset();
    EXPECT_EQ(test::runTask(second->sendJSON(request("GET", "desktop/v2/home"))).value, JSONValue(7));
}

// The folder holds a valid envelope at the requested path, so a success here would mean a local
// file was read.
TEST_F(RequestEngineTest, ABaseThatIsNotHTTPIsNotRead)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QDir(folder.path()).mkpath("api/desktop/v2");
    QFile file(folder.filePath("api/desktop/v2/home"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"ok":true,"data":1})");
    file.close();
    client = makeClient(QUrl::fromLocalFile(folder.filePath("api")).toString().toStdString(), sessionOptions());
    // The transport refuses the scheme outright: nothing is read, nothing worth retrying.
    const auto outcome = send(request("GET", "desktop/v2/home"));
    EXPECT_FALSE(outcome.value);
    const auto* error = outcome.errorAs<TransportError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), TransportError::Code::unsupportedURL);
    EXPECT_FALSE(ZentroviaAPIError::isTransient(outcome.error));
}

// The client is destroyed while the first answer is delayed. The redirect is still followed, since
// two requests are logged, but the task ends as cancelled rather than with the value.
TEST_F(RequestEngineTest, AClientGoneWhileItsAnswerTravelsEndsTheRequestQuietly)
{
    // The answer redirects, so the exchange goes on after the client is gone.
    ScriptedAnswer slowRedirect = ScriptedAnswer::redirect(307, "/api/desktop/v2/home-2");
    slowRedirect.delay = std::chrono::milliseconds(100);
    service.route("GET", "/api/desktop/v2/home", slowRedirect);
    service.route("GET", "/api/desktop/v2/home-2", ScriptedAnswer::envelope(JSONValue(1)));
    auto task = client->sendJSON(request("GET", "desktop/v2/home", "A"));
    client.reset();
    const auto outcome = test::runTask(std::move(task));
    const auto* error = outcome.errorAs<TransportError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), TransportError::Code::cancelled);
    EXPECT_EQ(service.requests().size(), 2u);
}

} // namespace
} // namespace tovrin
