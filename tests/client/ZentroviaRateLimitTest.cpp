/*
 * Checks the client's per-credential content rate limit against a fake service and a clock the
 * tests move by hand. A 429 on a content path stores a retry time under the request's credential.
 * Until clockNow reaches that time, content requests with that credential fail locally with a
 * fixed rate-limited error, while other paths and credentials still go out. The fixture routes
 * every path to a success envelope, and each test routes one path again with a scripted 429 whose
 * Retry-After header sets the wait; contentRetryDate reads the stored time back.
 */
#include "ClientTestSupport.h"

namespace tovrin {
namespace {

using std::chrono::seconds;
using test::ClientOnFakeService;
using test::ScriptedAnswer;

// Builds a scripted rate-limit answer with status 429 and an empty JSON object by default.
// Retry-After is added only when a value is given, so nullopt exercises the engine's 60-second
// default.
ScriptedAnswer tooManyRequests(std::optional<std::string> retryAfter, int status = 429, std::string body = "{}")
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    if (retryAfter) {
        answer.headers.emplace_back("Retry-After", *retryAfter);
    }
    return answer;
}

class RateLimitTest : public ClientOnFakeService {
protected:
    // Gives both GET and POST on each content path, and the batch and progress paths, a success
    // envelope. The tests rely on a later route for the same path replacing these.
    void SetUp() override
    {
        for (const char* path : {"/api/desktop/v2/bootstrap", "/api/desktop/v2/home", "/api/desktop/v2/words/next"}) {
            service.route("GET", path, ScriptedAnswer::envelope(JSONValue("content")));
            service.route("POST", path, ScriptedAnswer::envelope(JSONValue("content")));
        }
        service.route("POST", "/api/desktop/v2/kvt/batches/next", ScriptedAnswer::envelope(JSONValue("content")));
        service.route("POST", "/api/desktop/v2/kvt/progress", ScriptedAnswer::envelope(JSONValue("progress")));
    }

    // Checks a refusal made without contacting the service: status 429, the fixed code and
    // message, no details, and the stored time. EXPECT rather than ASSERT lets a loop report every
    // case; the returned error may be null.
    const ZentroviaAPIError* expectRefusedLocally(const test::TaskOutcome<JSONValue>& outcome, Date retryAt)
    {
        const auto* error = outcome.errorAs<ZentroviaAPIError>();
        EXPECT_NE(error, nullptr);
        if (error) {
            EXPECT_EQ(error->status(), 429);
            EXPECT_EQ(error->code(), "ZENTROVIA_CONTENT_RATE_LIMITED");
            EXPECT_EQ(error->message(), "请稍后重试");
            EXPECT_FALSE(error->details());
            EXPECT_EQ(error->retryAt(), retryAt);
        }
        return error;
    }
};

TEST_F(RateLimitTest, A429OnOneContentPathRefusesTheOthersForThatCredentialOnly)
{
    // Retry-After of 120 makes both the error and the entry stored for A read clockNow + 120 s.
    service.route("GET", "/api/desktop/v2/home", tooManyRequests("120"));
    const auto first = send(request("GET", "desktop/v2/home", "A"));
    const auto* error = first.errorAs<ZentroviaAPIError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->status(), 429);
    EXPECT_EQ(error->retryAt(), clockNow + seconds(120));
    EXPECT_EQ(client->contentRetryDate("A"), clockNow + seconds(120));

    // After this, the count below covers only requests made after the 429.
    service.clearLog();
    for (const auto& [method, path] :
        std::vector<std::pair<std::string, std::string>>{{"POST", "desktop/v2/kvt/batches/next"},
            {"GET", "desktop/v2/bootstrap"}, {"POST", "desktop/v2/words/next"}, {"GET", "desktop/v2/home"}}) {
        // Every content path with A is refused with the same stored time, whatever its method,
        // including the path that answered 429.
        expectRefusedLocally(send(request(method, path, "A")), clockNow + seconds(120));
    }
    EXPECT_EQ(service.requestCount(), 0u);

    // Sent: another path with A, content paths with another credential or none.
    EXPECT_TRUE(send(request("POST", "desktop/v2/kvt/progress", "A")).value);
    EXPECT_TRUE(send(request("POST", "desktop/v2/kvt/batches/next", "B")).value);
    EXPECT_TRUE(send(request("POST", "desktop/v2/kvt/batches/next")).value);
    EXPECT_TRUE(send(request("POST", "desktop/v2/kvt/batches/next", "")).value);
    // Each of the four sends above reached the service.
    EXPECT_EQ(service.requestCount(), 4u);
}

TEST_F(RateLimitTest, TheEntryLapsesWhenItsTimeComes)
{
    service.routeSequence(
        "GET", "/api/desktop/v2/home", {tooManyRequests("30"), ScriptedAnswer::envelope(JSONValue("again"))});
    ASSERT_NE(send(request("GET", "desktop/v2/home", "A")).errorAs<ZentroviaAPIError>(), nullptr);

    // At 29 s the refusal still carries the stored absolute time, now one second ahead.
    clockNow += seconds(29);
    expectRefusedLocally(send(request("GET", "desktop/v2/home", "A")), clockNow + seconds(1));
    clockNow += seconds(1); // exactly the entry's time: it goes
    EXPECT_EQ(send(request("GET", "desktop/v2/home", "A")).value, JSONValue("again"));
    // Reaching the time also removes the entry for A.
    EXPECT_FALSE(client->contentRetryDate("A"));
}

// Each case answers 429 without Retry-After, so the error carries the 60-second default and counts
// as transient, yet no entry is kept: an empty or absent credential has none, and a 429 on the
// progress or logout path stores nothing for A.
TEST_F(RateLimitTest, A429ThatIsNotStored)
{
    struct Case {
        const char* method;
        const char* path;
        std::optional<std::string> credential;
    };
    const std::vector<Case> cases = {
        {"GET", "desktop/v2/home", ""},
        {"GET", "desktop/v2/home", std::nullopt},
        {"POST", "desktop/v2/kvt/progress", "A"},
        {"POST", "desktop/logout", "A"},
    };
    for (const auto& c : cases) {
        service.route(c.method, std::string("/api/") + c.path, tooManyRequests(std::nullopt));
        const auto outcome = send(request(c.method, c.path, c.credential));
        const auto* error = outcome.errorAs<ZentroviaAPIError>();
        ASSERT_NE(error, nullptr) << c.path;
        EXPECT_EQ(error->retryAt(), clockNow + seconds(60)) << c.path;
        EXPECT_TRUE(ZentroviaAPIError::isTransient(*error));
        EXPECT_FALSE(client->contentRetryDate(c.credential.value_or(""))) << c.path;
    }
    // Bootstrap with A still goes out, so none of the 429s above refused A's content paths.
    EXPECT_TRUE(send(request("GET", "desktop/v2/bootstrap", "A")).value);
}

// The slow request is under way before the quick one stores its entry, and its own 429 arrives
// while that entry stands. The two times merge to the later one: 120 then 30 keeps 120, while 30
// then 300 gives 300.
TEST_F(RateLimitTest, AnswersInFlightMergeToTheLaterTime)
{
    struct Case {
        const char* first; // answered at once
        const char* second; // answered later, while the first's entry stands
        int stored;
    };
    for (const auto& c : {Case{"120", "30", 120}, Case{"30", "300", 300}}) {
        // A new client per case, so the previous case's entry does not carry over.
        client = makeClient(service.baseURL("/api"), sessionOptions());
        service.route("GET", "/api/desktop/v2/home", tooManyRequests(c.first));
        auto late = tooManyRequests(c.second);
        late.delay = std::chrono::milliseconds(150);
        service.route("POST", "/api/desktop/v2/words/next", late);

        auto slow = client->sendJSON(request("POST", "desktop/v2/words/next", "A"));
        const auto quick = test::runTask(client->sendJSON(request("GET", "desktop/v2/home", "A")));
        ASSERT_NE(quick.errorAs<ZentroviaAPIError>(), nullptr);
        const auto slowOutcome = test::runTask(std::move(slow));
        const auto* error = slowOutcome.errorAs<ZentroviaAPIError>();
        ASSERT_NE(error, nullptr);
        // The request already sent is not refused; its failure carries the stored time.
        EXPECT_EQ(error->message(), "Zentrovia 请求失败（HTTP 429）。");
        EXPECT_EQ(error->retryAt(), clockNow + seconds(c.stored)) << c.first << " then " << c.second;
        EXPECT_EQ(client->contentRetryDate("A"), clockNow + seconds(c.stored));
    }
}

// A 2xx envelope whose status field is 429 counts as a rate limit and takes its message from the
// body. Retry-After of 45 gives 45 s, and a missing header gives 60 s. A later content request
// with A is then refused locally.
TEST_F(RateLimitTest, A429InsideA2xxEnvelopeCounts)
{
    const std::string body = R"({"ok":false,"status":429,"message":"慢一点"})";
    for (const auto& [retryAfter, expected] :
        std::vector<std::pair<std::optional<std::string>, seconds>>{{"45", seconds(45)}, {std::nullopt, seconds(60)}}) {
        client = makeClient(service.baseURL("/api"), sessionOptions());
        service.route("POST", "/api/desktop/v2/kvt/batches/next", tooManyRequests(retryAfter, 200, body));
        const auto outcome = send(request("POST", "desktop/v2/kvt/batches/next", "A"));
        const auto* error = outcome.errorAs<ZentroviaAPIError>();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->status(), 429);
        EXPECT_EQ(error->message(), "慢一点");
        EXPECT_EQ(error->retryAt(), clockNow + expected);
        expectRefusedLocally(send(request("GET", "desktop/v2/bootstrap", "A")), clockNow + expected);
    }
}

// By this table, whole seconds are trimmed and may have leading zeros, and the wait is at least
// one second, so "0" gives 1 s. A GMT date in the weekday-comma form gives the time until it, at
// least one second. Signs, fractions, words, empty or missing values and other date forms fall
// back to 60 s.
TEST(RetryDateTest, RetryAfterValues)
{
    const Date now = Date(seconds(1'800'000'000)); // 2027-01-15T08:00:00Z
    struct Case {
        std::optional<std::string> value;
        Date expected;
    };
    // A twelve-digit count too large for the clock clamps to Date::max, while thirteen or more
    // digits fall back to 60 s.
    const std::vector<Case> cases = {
        {"120", now + seconds(120)},
        {"0", now + seconds(1)},
        {" 30 \r\n", now + seconds(30)},
        {"000045", now + seconds(45)},
        {"3153600000", now + seconds(3'153'600'000LL)}, // a century
        // Beyond the clock's range: the latest time it can hold.
        {"999999999999", Date::max()},
        {"1000000000000", now + seconds(60)},
        {"99999999999999999999999999", now + seconds(60)},
        {"1.5", now + seconds(60)},
        {"-5", now + seconds(60)},
        {"+5", now + seconds(60)},
        {"soon", now + seconds(60)},
        {"", now + seconds(60)},
        {std::nullopt, now + seconds(60)},
        {"Wed, 21 Oct 2015 07:28:00 GMT", now + seconds(1)},
        {"Fri, 15 Jan 2027 08:10:00 GMT", now + seconds(600)},
        {" Fri, 15 Jan 2027 08:10:00 GMT ", now + seconds(600)},
        {"Fri, 15 Jan 2027 08:10:00", now + seconds(60)},
        {"2027-01-15T08:10:00Z", now + seconds(60)},
        {"Friday, 15-Jan-27 08:10:00 GMT", now + seconds(60)},
        // Dates beyond the clock's range: the latest time it can hold, or at least a second.
        {"Fri, 15 Jan 2500 08:10:00 GMT", Date::max()},
        {"Sat, 01 Jan 1600 00:00:00 GMT", now + seconds(1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZentroviaAPIClient::retryDate(c.value, now), c.expected) << c.value.value_or("(none)");
    }
}

} // namespace
} // namespace tovrin
