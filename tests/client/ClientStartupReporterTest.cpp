/*
 * Tests the start-up report path. ClientStartupEvent::make validates its fields and encode()
 * builds the JSON. ClientStartupReporter::submit passes the encoded bytes to its replaceable send
 * action on its own thread, unless the reporter is disabled, there is no event, the send is
 * cancelled or the event is over a size cap. ClientStartupHTTP::send posts the bytes with bounded
 * timeouts. Unit tests swap send for a recorder, while the StartupHTTP fixture aims the real
 * sender at a fake service that scripts answers and logs requests. The final pair of tests reruns
 * this program as a child process.
 */
#include "client/ClientStartupReporter.h"
#include "client/BuildConfiguration.h"
#include "client/OperatingSystemVersion.h"
#include "fakes/FakeZentroviaService.h"
#include "fakes/TaskRunner.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

using namespace tovrin;
using tovrin::test::ScriptedAnswer;

namespace {

// A fixed instant, so the started_at text in the Encoding test is stable; the id is a lowercase
// UUID of the random kind the checks accept.
const Date startedAt = Date(std::chrono::seconds(1'800'000'000));
const std::string eventID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const char* const eventsPath = "/api/zentrovia/client/startup-events";

TEST(ClientStartupEvent, Checks)
{
    struct Case {
        std::string version;
        std::string osVersion;
        std::string id;
        bool made;
    };
    // The version may use digits, letters, dots, hyphens, plus signs and underscores, up to 32
    // bytes; a leading v, a space, a slash, non-ASCII and empty text are rejected. The OS version
    // is dot-separated digit groups with no empty group, up to 32 bytes. The id must be hyphenated
    // hex, either case.
    const Case cases[] = {
        {"6.20261214.1", "14.5.0", eventID, true},
        {"1", "14", eventID, true},
        {"1.0.0-beta+build_7", "6.1.0", eventID, true},
        {"1" + std::string(31, 'a'), "14", eventID, true}, // 32 bytes
        {"1" + std::string(32, 'a'), "14", eventID, false}, // 33 bytes
        {"v1.0", "14", eventID, false},
        {"1.0 beta", "14", eventID, false},
        {"", "14", eventID, false},
        {"1.0/2", "14", eventID, false},
        {"1.0é", "14", eventID, false},
        {"1", "14..5", eventID, false},
        {"1", "14.", eventID, false},
        {"1", ".14", eventID, false},
        {"1", "14a", eventID, false},
        {"1", "", eventID, false},
        {"1", std::string(32, '1'), eventID, true},
        {"1", std::string(33, '1'), eventID, false},
        {"1", "14", "0F8FAD5B-D9CB-469F-A165-70867728950E", true},
        {"1", "14", "0f8fad5b-d9cb-169f-a165-70867728950e", false}, // time-based
        {"1", "14", "0f8fad5b-d9cb-469f-c165-70867728950e", false}, // other variant
        {"1", "14", "0f8fad5bd9cb469fa16570867728950e", false},
        {"1", "14", "0f8fad5b-d9cb-469f-a165-70867728950", false},
        {"1", "14", "0f8fad5g-d9cb-469f-a165-70867728950e", false},
    };
    for (const auto& c : cases) {
        const auto event = ClientStartupEvent::make(c.version, c.osVersion, startedAt, c.id);
        EXPECT_EQ(event.has_value(), c.made) << c.version << " / " << c.osVersion << " / " << c.id;
    }
}

TEST(ClientStartupEvent, Encoding)
{
    const auto event
        = ClientStartupEvent::make("6.20261214.1", "12.0.0", startedAt, "0F8FAD5B-D9CB-469F-A165-70867728950E");
    ASSERT_TRUE(event);
    // The id comes back lowercased although an uppercase one was given, and platform is whatever
    // the build reports rather than an argument to make.
    const JSONValue expected(JSONValue::Object{
        {"schema_version", 1},
        {"event_id", eventID},
        {"started_at", "2027-01-15T08:00:00Z"},
        {"platform", BuildConfiguration::platform()},
        {"client_version", "6.20261214.1"},
        {"os_version", "12.0.0"},
        {"startup_result", "ready"},
        {"webview2_status", "not_applicable"},
    });
    EXPECT_EQ(event->encode(), expected);
}

TEST(OperatingSystemVersion, NumbersText)
{
    // versionNumbersText keeps at most three numeric groups and pads missing ones with 0. It drops
    // leading zeros (04 becomes 4), stops at a non-numeric suffix, and gives nullopt when no
    // number is found or the number is too large.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"12", "12.0.0"},
        {"22.04", "22.4.0"},
        {"6.1.0-13-amd64", "6.1.0"},
        {"6.1.0.4", "6.1.0"},
        {"14.5.", "14.5.0"},
        {"unknown", std::nullopt},
        {"", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(versionNumbersText(text), expected) << text;
    }
    // Whatever the machine running the test reports must pass the event checks, or a real start-up
    // on it would produce no event.
    const auto current = operatingSystemVersionText();
    EXPECT_TRUE(ClientStartupEvent::make("1", current, startedAt, eventID)) << current;
}

// The bytes the reporter hands to its send action.
struct SentBytes {
    std::vector<QByteArray> sent;
    // Each call makes a fresh reporter whose send lambda captures this recorder, so the recorder
    // must outlive every task made from it.
    ClientStartupReporter reporter()
    {
        ClientStartupReporter reporter;
        reporter.send = [this](QByteArray bytes, CancelToken) -> QCoro::Task<void> {
            sent.push_back(std::move(bytes));
            co_return;
        };
        return reporter;
    }
};

TEST(ClientStartupReporter, Submit)
{
    const auto event = ClientStartupEvent::make("6.20261214.1", "12.0.0", startedAt, eventID);
    SentBytes recorder;

    // submit gives no task at all when the reporter is disabled or there is no event, so nothing
    // can reach send.
    auto disabled = recorder.reporter();
    disabled.isEnabled = false;
    EXPECT_FALSE(disabled.submit(event));
    EXPECT_FALSE(recorder.reporter().submit(std::nullopt));

    auto task = recorder.reporter().submit(event);
    ASSERT_TRUE(task);
    EXPECT_TRUE(recorder.sent.empty()) << "the report starts after the caller's step";
    // runTask drives the task to completion, after which exactly one send holds bytes that parse
    // back to the encoded event.
    test::runTask(std::move(*task));
    ASSERT_EQ(recorder.sent.size(), 1U);
    EXPECT_EQ(JSONValue::parse(recorder.sent[0].toStdString()), event->encode());

    // Cancelled before it began: nothing is sent.
    CancelToken cancel;
    auto cancelled = recorder.reporter().submit(event, cancel);
    ASSERT_TRUE(cancelled);
    // The token is cancelled after submit but before the task runs, so the count staying at one
    // shows the reporter checks the token before calling send.
    cancel.cancel();
    test::runTask(std::move(*cancelled));
    EXPECT_EQ(recorder.sent.size(), 1U);
}

TEST(ClientStartupReporter, EventsAboveTheCapAreNotSent)
{
    auto event = *ClientStartupEvent::make("1", "1", startedAt, eventID);
    const std::size_t baseSize = event.encode().dump().size();
    struct Case {
        std::size_t size;
        bool sent;
    };
    for (const Case c : {Case{2047, true}, Case{2048, true}, Case{2049, false}, Case{4096, false}}) {
        auto padded = event;
        // osVersion is set directly, bypassing make's 32-byte check. It is "1" in the base event,
        // so size - baseSize + 1 ones add exactly size - baseSize bytes. Sizes 2047 and 2048 must
        // be sent and 2049 and 4096 dropped, so the cap is 2048 bytes inclusive.
        padded.osVersion = std::string(c.size - baseSize + 1, '1');
        ASSERT_EQ(padded.encode().dump().size(), c.size);
        SentBytes recorder;
        auto task = recorder.reporter().submit(padded);
        ASSERT_TRUE(task);
        test::runTask(std::move(*task));
        EXPECT_EQ(recorder.sent.size(), c.sent ? 1U : 0U) << c.size;
    }
}

class StartupHTTP : public ::testing::Test {
protected:
    test::FakeZentroviaService service;

    // Sets both timeouts to the same bound; the three-second default matches the production
    // configuration checked in ProductionEndpoint.
    ClientStartupHTTP::Configuration configuration(std::chrono::milliseconds bound = std::chrono::seconds(3))
    {
        ClientStartupHTTP::Configuration configuration;
        configuration.endpoint = QUrl(QString::fromStdString(service.origin() + eventsPath));
        configuration.requestTimeout = bound;
        configuration.resourceTimeout = bound;
        return configuration;
    }

    // Every send must finish without throwing, whatever the server does; the tests then judge the
    // sender only by what the service received.
    void send(const std::string& body, std::chrono::milliseconds bound = std::chrono::seconds(3))
    {
        const auto outcome
            = test::runTask(ClientStartupHTTP::send(QByteArray::fromStdString(body), configuration(bound)));
        EXPECT_TRUE(outcome.finished);
        EXPECT_FALSE(outcome.error) << "the sender never throws";
    }
};

TEST(StartupHTTPConfiguration, ProductionEndpoint)
{
    const auto production = ClientStartupHTTP::configuration();
    EXPECT_EQ(production.endpoint.toString().toStdString(),
        BuildConfiguration::productionWebOrigin().toString().toStdString() + eventsPath);
    EXPECT_EQ(production.requestTimeout, std::chrono::seconds(3));
    EXPECT_EQ(production.resourceTimeout, std::chrono::seconds(3));
}

TEST_F(StartupHTTP, PostsTheEventAlone)
{
    ScriptedAnswer answer;
    answer.status = 204;
    // The Set-Cookie in the first answer checks that the sender keeps no cookie between sends.
    // Each request must also carry the JSON content type and no credential, client or device
    // header.
    answer.headers = {{"Set-Cookie", "tracking=1; Path=/"}};
    service.route("POST", eventsPath, answer);
    const std::string body = R"({"event_id":"x"})";
    send(body);
    send(body);

    const auto requests = service.requests(eventsPath);
    ASSERT_EQ(requests.size(), 2U);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.body, body);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_FALSE(request.header("Authorization"));
        EXPECT_FALSE(request.header("X-Zentrovia-Client"));
        EXPECT_FALSE(request.header("X-Device-Id"));
    }
    EXPECT_FALSE(requests[1].header("Cookie")) << "no cookie is kept between sends";
}

TEST_F(StartupHTTP, NeverFollowsARedirectNorAnswersALoginChallenge)
{
    const char* const target = "/api/zentrovia/client/elsewhere";
    service.route("POST", target, ScriptedAnswer{});
    for (const int status : {301, 302, 303, 307, 308}) {
        // The log is cleared each round so the request counts are per status. For every redirect
        // status the sender must stop: the events path sees one request and the target none.
        service.clearLog();
        service.route("POST", eventsPath, ScriptedAnswer::redirect(status, service.origin() + target));
        send("{}");
        EXPECT_EQ(service.requests(eventsPath).size(), 1U) << status;
        EXPECT_TRUE(service.requests(target).empty()) << status;
    }

    service.clearLog();
    // A 401 with a Basic challenge must not be retried with credentials: there must be one request
    // and no Authorization header.
    ScriptedAnswer challenge;
    challenge.status = 401;
    challenge.headers = {{"WWW-Authenticate", "Basic realm=\"zentrovia\""}};
    service.route("POST", eventsPath, challenge);
    send("{}");
    ASSERT_EQ(service.requests(eventsPath).size(), 1U);
    EXPECT_FALSE(service.requests(eventsPath)[0].header("Authorization"));
}

TEST_F(StartupHTTP, FailuresAndSilenceEndTheSend)
{
    // A server that never answers: the bound ends the send.
    ScriptedAnswer silent;
    silent.hang = true;
    service.route("POST", eventsPath, silent);
    send("{}", std::chrono::milliseconds(150));
    // The 150 ms bound is what ends this send; the hanging answer is then released before the
    // route is replaced.
    service.releaseHangs();

    // A closed connection and an unreachable port end it too.
    ScriptedAnswer dropped;
    dropped.dropConnection = true;
    service.route("POST", eventsPath, dropped);
    send("{}");

    ClientStartupHTTP::Configuration nowhere = configuration();
    // Nothing is expected to listen on loopback port 1, so this send must finish on a connection
    // failure as well.
    nowhere.endpoint = QUrl("http://127.0.0.1:1/api/zentrovia/client/startup-events");
    EXPECT_TRUE(test::runTask(ClientStartupHTTP::send("{}", nowhere)).finished);
}

// The report is sent beside the start-up: a thread that asked for it and then stays busy for
// longer than the report's bound (making windows, starting the web engine) does not lose it.
TEST_F(StartupHTTP, ArrivesWhileTheAskingThreadIsBusy)
{
    ScriptedAnswer answer;
    answer.status = 204;
    service.route("POST", eventsPath, answer);
    const auto event = ClientStartupEvent::make("6.20261214.1", "12.0.0", startedAt, eventID);

    std::atomic<bool> sending = false;
    ClientStartupReporter reporter;
    // The flag is written from the send action, which does not run on this thread, hence the
    // atomic. The configuration is copied into the lambda by its init-capture.
    reporter.send = [&sending, configuration = configuration()](QByteArray bytes, CancelToken cancel) {
        sending = true;
        return ClientStartupHTTP::send(std::move(bytes), configuration, std::move(cancel));
    };
    auto task = reporter.submit(event);
    ASSERT_TRUE(task);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Pumping events lets the reporter begin its send; the 30-second deadline only keeps a broken
    // reporter from hanging the test.
    while (!sending && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(sending) << "the report never began";
    // Sleeping four seconds without processing events, past the three-second bound, models a busy
    // start-up thread. The send must still complete, showing it does not wait on this thread's
    // event loop.
    std::this_thread::sleep_for(std::chrono::seconds(4));

    EXPECT_TRUE(test::runTask(std::move(*task)).finished);
    const auto requests = service.requests(eventsPath);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].json(), event->encode());
}

// Lets the test see whether a task has ended without blocking on it: ended is set only after the
// inner task completes, so it stays false while the send waits.
QCoro::Task<void> markEnd(QCoro::Task<void> task, bool& ended)
{
    co_await std::move(task);
    ended = true;
}

// A report still waiting for its answer when the application quits: the quit cancels the send
// and ends its thread and its task, long before the send's own bound.
TEST_F(StartupHTTP, QuitEndsAReportStillWaitingForItsAnswer)
{
    ScriptedAnswer silent;
    silent.hang = true;
    service.route("POST", eventsPath, silent);
    const auto event = ClientStartupEvent::make("6.20261214.1", "12.0.0", startedAt, eventID);

    std::atomic<bool> onItsOwnThread = false;
    ClientStartupReporter reporter;
    // A ten-minute bound means only the quit, not the timeout, can end this send within the test.
    // The action also records whether it runs on the reporter's named thread.
    reporter.send = [&onItsOwnThread, configuration = configuration(std::chrono::minutes(10))](
                        QByteArray bytes, CancelToken cancel) {
        onItsOwnThread = QThread::currentThread()->objectName() == ClientStartupReporter::threadName;
        return ClientStartupHTTP::send(std::move(bytes), configuration, std::move(cancel));
    };
    auto task = reporter.submit(event);
    ASSERT_TRUE(task);
    bool ended = false;
    auto watcher = markEnd(std::move(*task), ended);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (service.requests(eventsPath).empty() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(service.requests(eventsPath).size(), 1U) << "the report never reached the service";
    EXPECT_TRUE(onItsOwnThread);
    EXPECT_FALSE(ended);

    // Should the quit wait for the send's bound, a watchdog answers the hanging request.
    std::mutex mutex;
    std::condition_variable quitDone;
    bool quit = false;
    bool watchdogFired = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // wait_for with a predicate returns false only when the 20 seconds pass with quit still
        // false, which is when the watchdog releases the hanging answer.
        if (!quitDone.wait_for(lock, std::chrono::seconds(20), [&] { return quit; })) {
            watchdogFired = true;
            service.releaseHangs();
        }
    });
    // The quit is queued for the loop's first pass, so exec() starts the event loop and at once
    // begins quitting. The quit is expected to cancel the pending send.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    {
        std::lock_guard lock(mutex);
        quit = true;
    }
    quitDone.notify_all();
    watchdog.join();
    // Released again unconditionally, so the fake service keeps no blocked answer whichever way
    // the quit went.
    service.releaseHangs();

    EXPECT_TRUE(ended) << "the quit ends the report's task";
    EXPECT_FALSE(watchdogFired) << "the quit waited for the send's bound";
}

// A server whose answer body never ends: the send returns at the head, without reading it.
TEST(StartupHTTPBody, IsNotDownloaded)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;

    httplib::Server server;
    // The handler writes one byte and then blocks until released. The head and the start of the
    // body arrive, but the body never ends while the send runs.
    server.Post(eventsPath, [&](const httplib::Request&, httplib::Response& response) {
        response.status = 200;
        response.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
            sink.write("x", 1);
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
            sink.done();
            return true;
        });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });

    ClientStartupHTTP::Configuration configuration;
    configuration.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(eventsPath));
    // Twice the watchdog below: only stopping at the head ends the send before it fires.
    configuration.requestTimeout = std::chrono::seconds(20);
    configuration.resourceTimeout = std::chrono::seconds(20);

    bool watchdogFired = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] { watchdogFired = true; });
    watchdog.start(std::chrono::seconds(10));
    // The 10-second watchdog fires only if send keeps reading the endless body; a finished outcome
    // with no watchdog shows send returned after the head.
    const auto outcome = test::runTask([&]() -> QCoro::Task<void> {
        auto sending = ClientStartupHTTP::send("{}", configuration);
        co_await std::move(sending);
    }());
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(watchdogFired);

    {
        // Releasing the blocked provider lets the response end, so server.stop() and the join can
        // complete.
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    server.stop();
    thread.join();
}

} // namespace

// The child of the test below: a report to the address it is given, still waiting for its
// answer when the test ends and the program's application object goes without a quit.
TEST(StartupReportChild, TheApplicationGoesWhileItsReportWaits)
{
    // Only the parent test sets this variable, so an ordinary test run skips this child test.
    const QByteArray address = qgetenv("TOVRIN_STARTUP_REPORT_CHILD_ADDRESS");
    if (address.isEmpty()) {
        GTEST_SKIP() << "run only as the child of ApplicationGoesWhileItsReportWaits";
    }
    ClientStartupReporter reporter;
    reporter.send = [address](QByteArray bytes, CancelToken cancel) {
        ClientStartupHTTP::Configuration configuration;
        configuration.endpoint = QUrl(QString::fromLatin1(address));
        configuration.requestTimeout = std::chrono::minutes(10);
        configuration.resourceTimeout = std::chrono::minutes(10);
        return ClientStartupHTTP::send(std::move(bytes), configuration, std::move(cancel));
    };
    auto task = reporter.submit(ClientStartupEvent::make("6.20261214.1", "12.0.0", startedAt, eventID));
    ASSERT_TRUE(task);
    // The parent answers once the report has reached its service.
    QCoreApplication::processEvents();
    std::string line;
    std::getline(std::cin, line);
}

// An application object that goes without a quit (the end of a test program, a runtime made
// and dropped without an event loop) delivers no event to any thread once it has begun to go:
// a report still waiting then must end before that, or the program never exits.
TEST_F(StartupHTTP, ApplicationGoesWhileItsReportWaits)
{
    ScriptedAnswer silent;
    silent.hang = true;
    service.route("POST", eventsPath, silent);

    // The child is this same test binary, filtered to the child test, with the fake service's
    // events address in its environment; its error output is forwarded into this run.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QStringLiteral("TOVRIN_STARTUP_REPORT_CHILD_ADDRESS"), QString::fromStdString(service.origin() + eventsPath));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=StartupReportChild.TheApplicationGoesWhileItsReportWaits")});
    ASSERT_TRUE(child.waitForStarted(30'000));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The service log is polled rather than the child, so the line to the child is written only
    // once its report is known to be waiting at the service.
    while (service.requests(eventsPath).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(service.requests(eventsPath).size(), 1U) << "the child's report never reached the service";
    // The line and the closed channel end the child's getline, so its test returns while the route
    // still hangs.
    child.write("go\n");
    child.closeWriteChannel();

    // A child that exits does so at once; one that hangs is waited for with a wide margin.
    const bool exited = child.waitForFinished(120'000);
    if (!exited) {
        child.kill();
        child.waitForFinished(10'000);
    }
    // The hanging answer is released only after the child's fate is known, so the child's exit
    // cannot come from the answer arriving.
    service.releaseHangs();
    EXPECT_TRUE(exited) << "the program never exited while its report waited";
    // A normal exit with code 0 means the child neither crashed nor failed; its standard output is
    // shown on failure.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}
