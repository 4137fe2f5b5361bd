// What the engine refuses to take from the wire or to put on it: answer bodies beyond its
// bound (announced or received) and header values that could end their header line.
#include "ClientTestSupport.h"

#include "client/HeaderValue.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace tovrin {
namespace {

using test::ClientOnFakeService;
using test::ScriptedAnswer;

// Largest answer body the engine accepts, in bytes; the answers below are sized against it.
constexpr qint64 bound = ZentroviaAPIClient::maximumAnswerBytes;

// The real network session, watching every reply it makes from the moment it is made: the
// most bytes a reply held unread, its read buffer and the most bytes it received.
class WatchingNetworkAccessManager : public QNetworkAccessManager {
public:
    // Most unread bytes a reply held when readyRead fired.
    qint64 mostBuffered = 0;
    // Peak running total from downloadProgress across replies.
    qint64 mostReceived = 0;
    // Largest read buffer size any reply had at readyRead.
    qint64 largestReadBuffer = 0;
    // Counts readyRead signals on replies whose read buffer size was 0, which Qt treats as
    // unlimited.
    int unboundedReadBuffers = 0;

protected:
    // Attaches the watchers to each new reply before returning it, so none of its signals is
    // missed.
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override
    {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, data);
        // Connected before the engine's own handlers, so it sees what arrived before they read.
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
            mostBuffered = std::max(mostBuffered, reply->bytesAvailable());
            largestReadBuffer = std::max(largestReadBuffer, reply->readBufferSize());
            if (reply->readBufferSize() == 0) {
                ++unboundedReadBuffers;
            }
        });
        connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64) { mostReceived = std::max(mostReceived, received); });
        return reply;
    }
};

// An envelope of exactly `size` bytes.
std::string envelopeOfSize(qint64 size)
{
    // Head and tail take 21 bytes, so size must be at least 21; for example, envelopeOfSize(100)
    // carries 79 letters of data.
    const std::string head = R"({"ok":true,"data":")";
    const std::string tail = R"("})";
    return head + std::string(static_cast<std::size_t>(size) - head.size() - tail.size(), 'a') + tail;
}

class RequestEngineSafetyTest : public ClientOnFakeService {
protected:
    // Shared so the test can read the counters after the client used it; it reaches the client
    // through the session options.
    std::shared_ptr<WatchingNetworkAccessManager> manager = std::make_shared<WatchingNetworkAccessManager>();

    void SetUp() override
    {
        auto options = sessionOptions();
        options.manager = manager;
        client = makeClient(service.baseURL("/api"), options);
    }

    static const ZentroviaAPIError* apiError(const test::TaskOutcome<JSONValue>& outcome)
    {
        return outcome.errorAs<ZentroviaAPIError>();
    }
};

// The service sends the start of an envelope, then data without end. The engine must stop at the
// bound and fail with an answer of the wrong form, which is not worth retrying.
TEST_F(RequestEngineSafetyTest, AnEndlessAnswerEndsAtTheBoundAndHoldsNoMoreThanIt)
{
    ScriptedAnswer endless;
    endless.body = R"({"ok":true,"data":")";
    endless.endless = true;
    service.route("GET", "/api/desktop/v2/home", endless);

    const auto outcome = send(request("GET", "desktop/v2/home"));
    const auto* error = apiError(outcome);
    ASSERT_NE(error, nullptr) << (outcome.errorAs<TransportError>() ? outcome.errorAs<TransportError>()->what() : "");
    EXPECT_EQ(error->kind(), ZentroviaAPIError::Kind::invalidResponse);
    EXPECT_FALSE(ZentroviaAPIError::isTransient(outcome.error));

    // Every reply had a bounded read buffer, Qt never held much more than it unread (its
    // throttling lets one block through beyond the window), and the reply took in the
    // bound and little more before it was aborted: memory follows the bound, not the answer.
    EXPECT_EQ(manager->unboundedReadBuffers, 0);
    // A positive size shows the engine set a bounded buffer and that readyRead fired at all.
    EXPECT_GT(manager->largestReadBuffer, 0);
    EXPECT_LE(manager->largestReadBuffer, bound / 8);
    EXPECT_LE(manager->mostBuffered, 2 * manager->largestReadBuffer);
    EXPECT_GE(manager->mostReceived, bound);
    EXPECT_LE(manager->mostReceived, bound + 2 * manager->largestReadBuffer);
}

TEST_F(RequestEngineSafetyTest, AnswersAtAndBeyondTheBound)
{
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        bool accepted;
    };
    const auto sized = [](qint64 size) {
        ScriptedAnswer answer;
        answer.body = envelopeOfSize(size);
        return answer;
    };
    // The same body sent in chunks, so its size is known only from the bytes received.
    const auto chunked = [&](qint64 size) {
        ScriptedAnswer answer = sized(size);
        answer.chunked = true;
        return answer;
    };
    // 200 MB announced: refused on the announcement, before any of it is read.
    ScriptedAnswer announced;
    announced.body = R"({"ok":true,"data":")";
    // Announces 200 million bytes, but sends only the start of an envelope.
    announced.announcedLength = 200'000'000;
    const std::vector<Case> cases = {
        {"exactly the bound, with its length", sized(bound), true},
        {"one byte beyond, with its length", sized(bound + 1), false},
        {"exactly the bound, in chunks", chunked(bound), true},
        {"one byte beyond, in chunks", chunked(bound + 1), false},
        {"200 MB announced", announced, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.route("GET", "/api/desktop/v2/home", c.answer);
        const auto outcome = send(request("GET", "desktop/v2/home"));
        if (c.accepted) {
            ASSERT_TRUE(outcome.value);
            // The data text is the bound less the 21 bytes of envelope around it.
            EXPECT_EQ(outcome.value->asString()->size(), static_cast<std::size_t>(bound) - 21);
            continue;
        }
        const auto* error = apiError(outcome);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind(), ZentroviaAPIError::Kind::invalidResponse);
    }
    // No reply in any case ran with an unlimited read buffer.
    EXPECT_EQ(manager->unboundedReadBuffers, 0);
}

TEST_F(RequestEngineSafetyTest, ABodyShorterThanItsLengthIsALostConnection)
{
    // Qt reports the early close itself; the engine passes it on as the transport's failure.
    ScriptedAnswer shortBody;
    shortBody.body = R"({"ok":true,"data":1})";
    // The 20-byte body is announced as 21, so it ends one byte short.
    shortBody.announcedLength = shortBody.body.size() + 1;
    service.route("GET", "/api/desktop/v2/home", shortBody);
    const auto outcome = send(request("GET", "desktop/v2/home"));
    const auto* error = outcome.errorAs<TransportError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), TransportError::Code::networkConnectionLost) << error->what();
    EXPECT_TRUE(ZentroviaAPIError::isTransient(outcome.error));
}

// A reply as Qt finishes one whose connection closed after the last bytes that came were read:
// status 200, no error, and fewer bytes than its Content-Length.
class CompleteLookingShortReply : public QNetworkReply {
public:
    // Opened Unbuffered, so every read goes straight to readData. On the next event-loop turn,
    // after the engine has connected to the reply, it emits metadata, data and finished in that
    // order, with status 200 and no error set.
    CompleteLookingShortReply(const QNetworkRequest& request, QByteArray body, qint64 announced, QObject* parent)
        : QNetworkReply(parent)
        , body_(std::move(body))
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::CustomOperation);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        setHeader(QNetworkRequest::ContentLengthHeader, announced);
        setRawHeader("Content-Type", "application/json");
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QTimer::singleShot(0, this, [this] {
            emit metaDataChanged();
            emit readyRead();
            setFinished(true);
            emit finished();
        });
    }

    // There is no transfer under way, so abort has nothing to stop.
    void abort() override { }
    bool isSequential() const override { return true; }
    // Adds what QIODevice itself holds to the rest of the body.
    qint64 bytesAvailable() const override { return body_.size() - offset_ + QIODevice::bytesAvailable(); }

protected:
    // Hands out the rest of the body from offset_ in pieces of at most maxSize. Once all of it is
    // read it returns 0, so the reply looks complete yet short.
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, body_.size() - offset_);
        std::memcpy(data, body_.constData() + offset_, static_cast<std::size_t>(count));
        offset_ += count;
        return count;
    }

private:
    QByteArray body_;
    qint64 offset_ = 0;
};

// Answers every request with a complete-looking reply of `body` under a length one larger.
class ShortBodyNetworkAccessManager : public QNetworkAccessManager {
public:
    QByteArray body;

protected:
    QNetworkReply* createRequest(Operation, const QNetworkRequest& request, QIODevice*) override
    {
        // Announced length is one more than the body, as with a 20-byte body announced as 21.
        return new CompleteLookingShortReply(request, body, body.size() + 1, this);
    }
};

// This manager answers every request itself, so nothing reaches the fake service, and the engine
// must compare the bytes received with the announced length itself.
TEST_F(RequestEngineSafetyTest, ABodyThatQtEndsAsCompleteShortOfItsLengthIsALostConnection)
{
    // How Qt ends such a reply depends on when it sees the close; the engine's answer does not.
    auto shortBodies = std::make_shared<ShortBodyNetworkAccessManager>();
    shortBodies->body = R"({"ok":true,"data":1})";
    auto options = sessionOptions();
    options.manager = shortBodies;
    client = makeClient(service.baseURL("/api"), options);
    const auto outcome = send(request("GET", "desktop/v2/home"));
    const auto* error = outcome.errorAs<TransportError>();
    ASSERT_NE(error, nullptr) << "a truncated body was taken as the answer";
    EXPECT_EQ(error->code(), TransportError::Code::networkConnectionLost) << error->what();
    EXPECT_TRUE(ZentroviaAPIError::isTransient(outcome.error));
}

// Each value is tried in each of the three headers, first with isSendableHeaderValue and then by
// sending. Control characters, including tab, DEL and the U+0085 line break, are refused before
// anything goes out. Spaces, other non-ASCII text and U+00A0 go out unchanged.
TEST_F(RequestEngineSafetyTest, HeaderValuesThatCouldEndTheirLineAreNeverSent)
{
    service.route("POST", "/api/desktop/logout", ScriptedAnswer::envelope(JSONValue(1)));
    struct Value {
        const char* name;
        std::string text;
        bool sendable;
    };
    const std::vector<Value> values = {
        {"CR LF and a header", "tkt\r\nX-Injected: yes", false},
        {"LF", "a\nb", false},
        {"CR", "a\rb", false},
        {"NUL", std::string("a\0b", 3), false},
        {"tab", "a\tb", false},
        {"escape", "a\x1b[0m", false},
        {"DEL", "a\x7f", false},
        {"next line (U+0085)", "a\xc2\x85", false},
        {"letters, digits and marks", "c0ffee-._~+/=", true},
        {"a space inside", "a b", true},
        {"non-ASCII text", "设备", true},
        {"U+00A0", "a\xc2\xa0", true},
    };
    for (const char* field : {"ticket", "device", "credential"}) {
        for (const auto& value : values) {
            SCOPED_TRACE(std::string(field) + ": " + value.name);
            EXPECT_EQ(isSendableHeaderValue(value.text), value.sendable);
            // Cleared per value, so the count below covers this send alone.
            service.clearLog();
            auto r = request("POST", "desktop/logout");
            if (std::string_view(field) == "ticket") {
                r.webTicket = value.text;
            } else if (std::string_view(field) == "device") {
                r.deviceID = value.text;
            } else {
                r.credential = value.text;
            }
            const auto outcome = send(std::move(r));
            if (value.sendable) {
                EXPECT_TRUE(outcome.value);
                ASSERT_EQ(service.requestCount(), 1u);
                const auto sent = service.requests().front();
                const auto header = std::string_view(field) == "ticket" ? sent.header("X-Zentrovia-Ticket")
                    : std::string_view(field) == "device"               ? sent.header("X-Device-Id")
                                                                        : sent.header("Authorization");
                // The credential goes out as a Bearer value; ticket and device go out as given.
                EXPECT_EQ(header, (std::string_view(field) == "credential" ? "Bearer " : "") + value.text);
                continue;
            }
            const auto* error = apiError(outcome);
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->kind(), ZentroviaAPIError::Kind::invalidResponse);
            // A refused value sends nothing at all.
            EXPECT_EQ(service.requestCount(), 0u);
        }
    }
}

// A ticket in the web-ticket answer that could not be sent as a header value makes the answer fail
// as one of the wrong form. An empty ticket is accepted as it is.
TEST_F(RequestEngineSafetyTest, ATicketThatCouldNotBeSentIsAnAnswerOfTheWrongForm)
{
    struct Case {
        const char* ticket;
        bool accepted;
    };
    const Case cases[] = {
        {"tkt\r\nX-Injected: yes", false},
        {"tkt\n", false},
        {"\x01tkt", false},
        {"tkt-1.abc_DEF", true},
        {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticket);
        service.route("POST", "/api/desktop/web-ticket",
            ScriptedAnswer::envelope(JSONValue(JSONValue::Object{{"ticket", c.ticket}, {"target", "home"}})));
        const auto outcome = test::runTask(client->createWebTicket("device-1", "home", std::string("cred")));
        if (c.accepted) {
            ASSERT_TRUE(outcome.value);
            EXPECT_EQ(outcome.value->ticket, c.ticket);
            continue;
        }
        const auto* error = outcome.errorAs<ZentroviaAPIError>();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->kind(), ZentroviaAPIError::Kind::invalidResponse);
    }
}

} // namespace
} // namespace tovrin
