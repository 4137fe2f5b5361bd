#include "RuntimeHarness.h"

#include "app/ApplicationDelegate.h"
#include "fakes/ServicePayloads.h"
#include "feed/WordFeedProbe.h"

#include <QDir>

#include <algorithm>

namespace tovrin::test {
namespace {

constexpr const char* ledgerID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const QString question = QStringLiteral("要用浏览器中刚登录的账号登录这台电脑吗？");

// Launch links handled by the runtime over the real word feed and the fake service, with the
// alert answered by the test.
class LaunchLinksTest : public RuntimeTest {
protected:
    RuntimeHarness& started()
    {
        HarnessOptions options;
        options.settingsFile = slowRotation();
        loginsBefore = service.http().requests(StatefulZentroviaService::authCallbackPath).size();
        RuntimeHarness& h = make(options);
        h.startAndSettle();
        service.addLoginCode("code-1", "account-1");
        service.addLoginCode("code-2", "account-2");
        return h;
    }
    // Login requests the service received since this harness was made.
    std::size_t logins() const
    {
        return harness->requestsTo(StatefulZentroviaService::authCallbackPath) - loginsBefore;
    }
    std::size_t loginsBefore = 0;
};

JSONValue bootstrapWith(const ZentroviaAllocation& allocation)
{
    return desktopAnswer(libraryOf(allocation), allocation);
}

// The waits of the "sync" link: the ones shorter than a second (the rotation waits minutes).
std::vector<int> syncWaits(const RecordingSleep& sleep)
{
    std::vector<int> waits;
    for (const auto duration : sleep.requested()) {
        if (duration < std::chrono::seconds(1)) {
            waits.push_back(int(duration.count()));
        }
    }
    return waits;
}

TEST_F(LaunchLinksTest, ALoginAnsweringAConnectPageOfThisClientProceedsWithoutAsking)
{
    RuntimeHarness& h = started();
    h->connectRequests().record(ledgerID);
    h->handleProtocolURL(std::string("zentrovia://auth-callback?code=code-1&position_request_id=") + ledgerID);
    EXPECT_EQ(h->statusText(), QStringLiteral("正在连接你的 Zentrovia 账号"));
    ASSERT_TRUE(waitUntil([&] { return logins() == 1; }));
    EXPECT_TRUE(h.alerts->presented.empty());
    // The entry is used up: the same link again asks first.
    EXPECT_FALSE(h->connectRequests().take(ledgerID));
}

TEST_F(LaunchLinksTest, AnyOtherLoginAsksFirstAndOnlyLoginProceeds)
{
    struct Case {
        const char* name;
        std::string url;
        int answer;
        std::size_t logins;
    };
    const Case cases[] = {
        {"no position request, confirmed", "zentrovia://auth-callback?code=code-1", 0, 1},
        {"an id the client never issued, confirmed",
            std::string("zentrovia://AUTH-CALLBACK/?code=code-1&position_request_id=") + ledgerID, 0, 1},
        {"cancelled", "zentrovia://auth-callback?code=code-1", 1, 0},
        {"closed otherwise", "zentrovia://auth-callback?code=code-1", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeHarness& h = started();
        const QString statusBefore = h->statusText();
        h->handleProtocolURL(c.url);
        ASSERT_EQ(h.alerts->presented.size(), 1u);
        EXPECT_EQ(h.alerts->presented[0].messageText, question);
        EXPECT_EQ(h.alerts->presented[0].buttons, (QStringList{QStringLiteral("登录"), QStringLiteral("取消")}));
        // Nothing of the login happens while the question is open.
        settle();
        EXPECT_EQ(logins(), 0u);
        EXPECT_EQ(h->statusText(), statusBefore);
        ASSERT_TRUE(h.alerts->answerOpen(c.answer));
        if (c.logins > 0) {
            ASSERT_TRUE(waitUntil([&] { return logins() == c.logins; }));
        } else {
            settle();
            EXPECT_EQ(logins(), 0u);
            EXPECT_EQ(h->statusText(), statusBefore);
        }
    }
}

TEST_F(LaunchLinksTest, ALinkRefusedByItsFormAsksNothingAndLeavesTheLedgerEntry)
{
    struct Case {
        const char* name;
        std::string url;
        QString status;
    };
    const std::string id = ledgerID;
    const Case cases[] = {
        {"another parameter", "zentrovia://auth-callback?code=code-1&x=1&position_request_id=" + id, QString()},
        {"a fragment", "zentrovia://auth-callback?code=code-1&position_request_id=" + id + "#f", QString()},
        {"a capitalised name", "zentrovia://auth-callback?Code=code-1&position_request_id=" + id, QString()},
        {"a path", "zentrovia://auth-callback/x?code=code-1&position_request_id=" + id, QString()},
        {"a blank code", "zentrovia://auth-callback?code=%20%20&position_request_id=" + id,
            QStringLiteral("登录回调缺少一次性短码。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeHarness& h = started();
        h->connectRequests().record(ledgerID);
        const QString statusBefore = h->statusText();
        h->handleProtocolURL(c.url);
        settle();
        EXPECT_TRUE(h.alerts->presented.empty());
        EXPECT_EQ(logins(), 0u);
        EXPECT_EQ(h->statusText(), c.status.isEmpty() ? statusBefore : c.status);
        EXPECT_TRUE(h->connectRequests().take(ledgerID));
    }
}

TEST_F(LaunchLinksTest, ANewerLinkReplacesAnOpenQuestionAndQuittingVoidsIt)
{
    {
        // The newer link closes the older question: one question is open, however many links.
        RuntimeHarness& h = started();
        for (int index = 0; index < 31; ++index) {
            h->handleProtocolURL("zentrovia://auth-callback?code=code-1");
        }
        h->handleProtocolURL("zentrovia://auth-callback?code=code-2");
        settle();
        ASSERT_EQ(h.alerts->presented.size(), 32u);
        EXPECT_EQ(h.alerts->open.size(), 1u);
        EXPECT_EQ(h.alerts->closed, 31);
        EXPECT_EQ(logins(), 0u);
        ASSERT_TRUE(h.alerts->answerOpen(0));
        ASSERT_TRUE(waitUntil([&] { return logins() == 1; }));
        const auto requests = service.http().requests(StatefulZentroviaService::authCallbackPath);
        EXPECT_NE(requests.back().body.find("code-2"), std::string::npos);
        settle();
        EXPECT_EQ(logins(), 1u);
    }
    {
        // A link of this client's own connect page logs in at once and closes the question too.
        RuntimeHarness& h = started();
        h->handleProtocolURL("zentrovia://auth-callback?code=code-1");
        h->connectRequests().record(ledgerID);
        h->handleProtocolURL(std::string("zentrovia://auth-callback?code=code-2&position_request_id=") + ledgerID);
        settle();
        EXPECT_TRUE(h.alerts->open.empty());
        EXPECT_EQ(h.alerts->closed, 1);
        ASSERT_TRUE(waitUntil([&] { return logins() == 1; }));
    }
    {
        RuntimeHarness& h = started();
        h->handleProtocolURL("zentrovia://auth-callback?code=code-1");
        h->requestQuit();
        ASSERT_TRUE(h.alerts->answerOpen(0));
        settle();
        EXPECT_EQ(logins(), 0u);
    }
}

TEST_F(LaunchLinksTest, LearningStartLinksOfAnyOtherFormAreReportedInvalid)
{
    RuntimeHarness& h = started();
    for (const char* url : {"zentrovia://kvt/start?", "zentrovia://kvt/start?scope=1", "zentrovia://kvt/other",
             "zentrovia://kvt/Sync-position?v=1"}) {
        SCOPED_TRACE(url);
        h->handleProtocolURL("zentrovia://no-such-operation");
        EXPECT_EQ(h->statusText(), QStringLiteral("无法识别这个 Zentrovia 操作。"));
        h->handleProtocolURL(url);
        EXPECT_EQ(h->statusText(), QStringLiteral("澄屿启动链接格式无效。"));
    }
    h->handleProtocolURL("zentrovia://sync?type=");
    EXPECT_EQ(h->statusText(), QStringLiteral("当前版本不支持这类同步请求。"));
}

TEST_F(LaunchLinksTest, ASecondLearningStartCancelsTheFirst)
{
    RuntimeHarness& h = started();
    std::vector<std::string> shown;
    QObject::connect(&*h, &AppRuntime::currentWordChanged, &*h, [&] { shown.push_back(h->currentWord().word); });
    // The first start's batch is made by the service (a run of its own: word1001…) but its
    // answer is held until the second start has been handled.
    const auto gate = service.holdNext(StatefulZentroviaService::batchPath);
    h->handleProtocolURL("zentrovia://kvt/start");
    ASSERT_TRUE(gate->waitUntilHolding());
    const auto firstSelection = h.probe().pendingWebSelection();
    ASSERT_TRUE(firstSelection);
    h->handleProtocolURL("zentrovia://kvt/start");
    EXPECT_NE(h.probe().pendingWebSelection(), firstSelection);
    EXPECT_EQ(h->statusText(), QStringLiteral("正在载入澄屿最新学习范围"));
    gate->open();

    ASSERT_TRUE(waitUntil([&] { return h->contentReady(); })) << h->statusText().toStdString();
    EXPECT_EQ(h->currentWord().word, "word2001");
    EXPECT_FALSE(h.probe().pendingWebSelection());
    EXPECT_EQ(std::count(shown.begin(), shown.end(), std::string("word1001")), 0);
    // Nothing of the first selection comes later.
    settle();
    EXPECT_EQ(h->currentWord().word, "word2001");
}

TEST_F(LaunchLinksTest, ASyncLinkExpectingAnItemAsksAgainAfterEachOfFourGrowingWaits)
{
    const ZentroviaAllocation shownFirst = wordAllocation(3, 501, 'a');
    const ZentroviaAllocation expected = wordAllocation(3, 601, 'b');
    constexpr int never = -1;
    struct Case {
        const char* name;
        std::string link;
        // After how many waits the service answers with the expected allocation.
        int catchUpAfter;
        std::vector<int> waits;
        std::string word;
    };
    const std::string query = "zentrovia://sync?type=playback&expected_item_id=";
    const Case cases[] = {
        {"the item is there at once", query + itemID(501), never, {}, "word501"},
        {"no item expected", "zentrovia://sync", never, {}, "word501"},
        {"the item comes after two waits", query + itemID(601), 2, {150, 250}, "word601"},
        {"the item comes after the last wait", query + itemID(601), 4, {150, 250, 400, 600}, "word601"},
        {"the item never comes", query + itemID(601), never, {150, 250, 400, 600}, "word501"},
        {"names in any letter case", "zentrovia://sync?TYPE=Playback&Expected_Item_ID=" + itemID(601), never,
            {150, 250, 400, 600}, "word501"},
        {"no type means playback", "zentrovia://sync?expected_item_id=" + itemID(601), 1, {150}, "word601"},
        {"an id that is no item id", "zentrovia://sync?expected_item_id=word601", never, {}, "word501"},
        {"a state sync waits for nothing", "zentrovia://sync?type=state&expected_item_id=" + itemID(601), never, {},
            "word501"},
        {"values trimmed of white space and line breaks",
            "zentrovia://sync?type=%20Playback%0A&expected_item_id=%E3%80%80" + itemID(601) + "%20", 2, {150, 250},
            "word601"},
        {"a state type trimmed", "zentrovia://sync?type=%09state%20&expected_item_id=" + itemID(601), never, {},
            "word501"},
        {"an empty query before a fragment is a playback sync", "zentrovia://sync?#x", never, {}, "word501"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HarnessOptions options;
        options.settingsFile = slowRotation();
        options.recordingSleep = true;
        RuntimeHarness& h = make(options);
        h.startAndSettle();
        service.setBootstrapAnswer(bootstrapWith(shownFirst));
        int waited = 0;
        // Every wait ends at once; the service catches up as the chosen wait begins.
        h.sleep.releaseWhen([&](std::chrono::milliseconds duration) {
            if (duration >= std::chrono::seconds(1)) {
                return false;
            }
            if (++waited == c.catchUpAfter) {
                service.setBootstrapAnswer(bootstrapWith(expected));
            }
            return true;
        });
        const std::size_t bootstrapsBefore = h.requestsTo(StatefulZentroviaService::bootstrapPath);

        const qint64 reloadToken = h->settingsWebReloadToken();
        h->handleProtocolURL(c.link);
        // The operation ends by asking the pages to reload, after the word is shown.
        ASSERT_TRUE(waitUntil([&] {
            return h->currentWord().word == c.word && h->settingsWebReloadToken() != reloadToken;
        })) << h->currentWord().word
            << " " << h->statusText().toStdString();
        EXPECT_EQ(syncWaits(h.sleep), c.waits);
        // One refresh, and one more after each wait.
        EXPECT_EQ(h.requestsTo(StatefulZentroviaService::bootstrapPath) - bootstrapsBefore, c.waits.size() + 1);
        EXPECT_EQ(h.probe().currentItemID(), itemID(std::stoi(c.word.substr(4))));
    }
}

TEST_F(LaunchLinksTest, QuittingCutsTheWaitsOfASyncLinkShortAndRefusesItsResult)
{
    HarnessOptions options;
    options.settingsFile = slowRotation();
    options.recordingSleep = true;
    RuntimeHarness& h = make(options);
    h.startAndSettle();
    const std::string before = h->currentWord().word;
    service.setBootstrapAnswer(bootstrapWith(wordAllocation(3, 501, 'a')));
    const std::size_t bootstrapsBefore = h.requestsTo(StatefulZentroviaService::bootstrapPath);
    h->handleProtocolURL("zentrovia://sync?expected_item_id=" + itemID(601));
    ASSERT_TRUE(waitUntil([&] { return syncWaits(h.sleep) == std::vector<int>{150}; }));
    // No wait is released by the test: quitting cancels each one, which then counts as done.
    EXPECT_TRUE(h.quitAndDrain());
    EXPECT_EQ(syncWaits(h.sleep), (std::vector<int>{150, 250, 400, 600}));
    EXPECT_EQ(h.requestsTo(StatefulZentroviaService::bootstrapPath) - bootstrapsBefore, 5u);
    // The allocation's word is not applied while quitting.
    EXPECT_EQ(h->currentWord().word, before);
}

TEST_F(LaunchLinksTest, APositionRequestIDIsReportedOnce)
{
    const auto positionLink = [](int n, bool activate = false) {
        return "zentrovia://kvt/sync-position?v=1&request_id=3f2c1b0a-9e8d-4c7b-8a69-58473625"
            + std::to_string(1000 + n) + (activate ? "&activate=1" : "");
    };
    const auto reportsOf = [this](int n) {
        const std::string id = "3f2c1b0a-9e8d-4c7b-8a69-58473625" + std::to_string(1000 + n);
        std::size_t count = 0;
        for (const auto& request : service.http().requests(StatefulZentroviaService::progressPath)) {
            const JSONValue body = request.json();
            const JSONValue* reportID = body.find("report_id");
            const std::string* text = reportID ? reportID->asString() : nullptr;
            count += text && *text == id ? 1 : 0;
        }
        return count;
    };
    RuntimeHarness& h = started();
    ApplicationDelegate delegate(*h);
    WordFeedProbe feed(h->wordFeed());
    const auto reportEnded = [&] { return !feed.positionSyncOperationID(); };

    // One after the other, the second with "activate=1".
    delegate.openURLs({positionLink(1)});
    ASSERT_TRUE(waitUntil([&] { return reportsOf(1) == 1 && reportEnded(); }));
    const auto sent = service.http().requests(StatefulZentroviaService::progressPath).back().json();
    ASSERT_NE(sent.find("current_item_id"), nullptr);
    ASSERT_NE(sent.find("current_item_id")->asString(), nullptr);
    EXPECT_EQ(*sent.find("current_item_id")->asString(), h.probe().currentItemID().value_or(""));
    // The same id again is not reported, but its activation still brings the windows back, and
    // only when asked for.
    h->hideAllWindows();
    delegate.openURLs({positionLink(1)});
    settle();
    EXPECT_TRUE(h->allWindowsHidden());
    delegate.openURLs({positionLink(1, true)});
    EXPECT_TRUE(waitUntil([&] { return !h->allWindowsHidden(); }));
    // Twice in one hand-off.
    delegate.openURLs({positionLink(2), positionLink(2)});
    ASSERT_TRUE(waitUntil([&] { return reportsOf(2) == 1 && reportEnded(); }));
    // Again while its report is still on its way.
    const auto gate = service.holdNext(StatefulZentroviaService::progressPath);
    delegate.openURLs({positionLink(3)});
    ASSERT_TRUE(gate->waitUntilHolding());
    delegate.openURLs({positionLink(3)});
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return reportEnded(); }));
    delegate.openURLs({positionLink(3)});
    // A new id after all of them is reported: the ones before it had their turn.
    delegate.openURLs({positionLink(4)});
    ASSERT_TRUE(waitUntil([&] { return reportsOf(4) == 1 && reportEnded(); }));
    EXPECT_EQ(reportsOf(1), 1u);
    EXPECT_EQ(reportsOf(2), 1u);
    EXPECT_EQ(reportsOf(3), 1u);
}

// Each value the runtime reads from a launch link is trimmed of Unicode white space and line
// breaks before it is judged or sent.
TEST_F(LaunchLinksTest, LoginLinkValuesAreTrimmed)
{
    struct Case {
        const char* name;
        std::string url;
        // The link answers a connect page this client opened.
        bool fromConnectPage;
        bool asks;
        QString status;
        // The code the service receives; none when no login is made.
        std::optional<std::string> code;
    };
    const std::string id = ledgerID;
    const Case cases[] = {
        {"a code with white space around it", "zentrovia://auth-callback?code=%20code-1%0D%0A", false, true, QString(),
            "code-1"},
        {"a code of an ideographic space alone", "zentrovia://auth-callback?code=%E3%80%80", false, false,
            QStringLiteral("登录回调缺少一次性短码。"), std::nullopt},
        {"a request id with white space around it",
            "zentrovia://auth-callback?code=code-2&position_request_id=%09" + id + "%C2%A0", true, false,
            QStringLiteral("正在连接你的 Zentrovia 账号"), "code-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeHarness& h = started();
        if (c.fromConnectPage) {
            h->connectRequests().record(ledgerID);
        }
        const QString statusBefore = h->statusText();
        h->handleProtocolURL(c.url);
        EXPECT_EQ(h->statusText(), c.status.isEmpty() ? statusBefore : c.status);
        ASSERT_EQ(h.alerts->presented.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            ASSERT_TRUE(h.alerts->answerOpen(0));
        }
        if (c.code) {
            ASSERT_TRUE(waitUntil([&] { return logins() == 1; }));
            const JSONValue body = service.http().requests(StatefulZentroviaService::authCallbackPath).back().json();
            ASSERT_NE(body.find("code"), nullptr);
            EXPECT_EQ(body.find("code")->stringValue(), *c.code);
        } else {
            settle();
            EXPECT_EQ(logins(), 0u);
        }
    }
}

// The delegate and the runtime read the same raw text: a link whose escapes or empty port
// would read differently once parsed into an address and written back is judged by both as
// written.
TEST_F(LaunchLinksTest, TheDelegateAndTheRuntimeJudgeTheLinkAsWritten)
{
    struct Case {
        const char* name;
        std::string url;
        // The status line afterwards; empty: unchanged.
        QString status;
    };
    const std::string id = ledgerID;
    const Case cases[] = {
        {"an escaped letter in the start path", "zentrovia://kvt/st%61rt", QStringLiteral("澄屿启动链接格式无效。")},
        {"an escaped hyphen in the position path", "zentrovia://kvt/sync%2Dposition?v=1&request_id=" + id,
            QStringLiteral("澄屿启动链接格式无效。")},
        {"an empty port on the login host", "zentrovia://auth-callback:?code=code-1", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeHarness& h = started();
        ApplicationDelegate delegate(*h);
        const std::size_t reportsBefore = h.requestsTo(StatefulZentroviaService::progressPath);
        const QString statusBefore = h->statusText();
        // The delegate sees no position request in any of them ...
        EXPECT_FALSE(ApplicationDelegate::isPositionSyncOnly({c.url}));
        delegate.openURLs({c.url});
        settle();
        // ... and neither does the runtime, nor a learning start or a login.
        EXPECT_EQ(h->statusText(), c.status.isEmpty() ? statusBefore : c.status);
        EXPECT_FALSE(h.probe().pendingWebSelection());
        EXPECT_TRUE(h.alerts->presented.empty());
        EXPECT_EQ(h.requestsTo(StatefulZentroviaService::progressPath), reportsBefore);
        EXPECT_EQ(logins(), 0u);
    }
}

// A learning start refused while no account may learn: signed out on purpose, or the sample on
// screen.
TEST_F(LaunchLinksTest, ALearningStartWithoutAnAccountAsksForTheLogin)
{
    struct Case {
        const char* name;
        bool sample;
        // The rotation running before goes on: the sample's does; a signed-out one stops.
        bool rotates;
    };
    for (const Case c : {Case{"signed out on purpose", false, false}, Case{"the sample on screen", true, true}}) {
        SCOPED_TRACE(c.name);
        HarnessOptions options;
        options.settingsFile = settingsWith([](AppSettings& settings) {
            settings.intervalSeconds = 600;
            settings.floatingWindowEnabled = false;
        });
        if (c.sample) {
            options.allowsLocalExperience = true;
            options.sampleWords = sampleWords(3);
        }
        RuntimeHarness& h = make(options);
        h.startAndSettle();
        if (c.sample) {
            ASSERT_TRUE(h.probe().isShowingLocalExperience());
        } else {
            h->updateSettings([](AppSettings& settings) { settings.requiresExplicitLogin = true; });
        }
        ASSERT_TRUE(h.probe().hasRotationTask());
        const std::size_t batchesBefore = h.requestsTo(StatefulZentroviaService::batchPath);
        const qint64 reloadToken = h->settingsWebReloadToken();
        h->handleProtocolURL("zentrovia://kvt/start");
        EXPECT_EQ(h->statusText(), QStringLiteral("请先登录 Zentrovia，再启动澄屿。"));
        EXPECT_EQ(h->settingsWebReloadToken(), reloadToken + 1);
        EXPECT_TRUE(h->settings().floatingWindowEnabled);
        EXPECT_FALSE(h.probe().pendingWebSelection());
        EXPECT_EQ(h.probe().hasRotationTask() && !h.probe().rotationCancelled(), c.rotates);
        settle();
        EXPECT_EQ(h.requestsTo(StatefulZentroviaService::batchPath), batchesBefore);
    }
}

// The session files the word feed keeps, by name.
QStringList sessionFiles(const RuntimeHarness& h)
{
    return QDir(h.dataFolder() + QStringLiteral("/session/external-item-v2/candidates")).entryList(QDir::Files);
}

// The paths of the requests the service received, but the start-up report's.
std::vector<std::string> requestsBesidesStartupReport(const StatefulZentroviaService& service)
{
    std::vector<std::string> paths;
    for (const auto& request : service.http().requests()) {
        if (request.path != "/api/zentrovia/client/startup-events") {
            paths.push_back(request.path);
        }
    }
    return paths;
}

// A link that starts the program with no account is judged against the state start-up settles
// (the sample on screen), as the same link is once the program runs: the sample stays on screen
// and no session, credential or request is made for it, whether the service answers or not.
TEST_F(LaunchLinksTest, ALinkThatStartsTheProgramMeetsTheSampleStartUpSettles)
{
    const QString sample = QStringLiteral("正在体验，登录后可选择更多词库");
    const QString signInFirst = QStringLiteral("请先登录 Zentrovia，再启动澄屿。");
    struct Case {
        const char* name;
        std::string link;
        // The status line once everything has settled.
        QString status;
        // The sample still rotates.
        bool rotates;
    };
    const Case cases[] = {
        {"a learning start", "zentrovia://kvt/start", signInFirst, true},
        {"a learning start, upper-case host", "zentrovia://KVT/start", signInFirst, true},
        {"a playback sync", "zentrovia://sync", sample, true},
        {"a playback sync with an empty query", "zentrovia://sync?#x", sample, true},
        {"a playback sync expecting an item", "zentrovia://sync?expected_item_id=" + itemID(601), sample, true},
        {"a state sync", "zentrovia://sync?type=state", sample, true},
        {"an allocation report", "zentrovia://snapshot", sample, true},
        // Served at once, outside the ready chain; its activation starts the program.
        {"a position request asking for activation",
            "zentrovia://kvt/sync-position?v=1&request_id=0f8fad5b-d9cb-469f-a165-70867728950e&activate=1", sample,
            true},
        {"the main window", "zentrovia://open", sample, true},
    };
    for (const bool reachable : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (reachable ? ", service reachable" : ", service unreachable"));
            HarnessOptions options;
            options.settingsFile = slowRotation();
            options.recordingSleep = true;
            options.allowsLocalExperience = true;
            options.sampleWords = sampleWords(3);
            options.unreachableService = !reachable;
            RuntimeHarness& h = make(options);
            service.http().clearLog();
            // The waits of a "sync" link end at once; the rotation's do not.
            h.sleep.releaseWhen([](std::chrono::milliseconds duration) { return duration < std::chrono::seconds(1); });
            // The session the word feed holds when the sample first comes on screen.
            std::optional<ZentroviaSessionState> sampleSession;
            QObject::connect(&*h, &AppRuntime::playbackSyncTokenChanged, &*h, [&] {
                if (!sampleSession && h.probe().isShowingLocalExperience() && h->wordFeed().sessionState()) {
                    sampleSession = h->wordFeed().sessionState();
                }
            });
            ApplicationDelegate delegate(*h);
            delegate.revealPendingProtocolLaunch = [] {};
            delegate.applicationDidFinishLaunching(true);
            delegate.openURLs({c.link});
            ASSERT_TRUE(waitUntil([&] { return h.probe().initializationFinished(); }));
            // Whatever the link queued, and what that queued in turn, has had its turn.
            for (int round = 0; round < 2; ++round) {
                const auto marker = h->enqueueReadyOperation(
                    [](QPointer<AppRuntime>, CancelToken) -> QCoro::Task<void> { co_return; });
                ASSERT_TRUE(waitUntil([&] { return marker.isFinished(); }));
            }
            settle();
            h.drainSettingsSaves();
            h.drainCursorWrites();

            EXPECT_TRUE(h.probe().isShowingLocalExperience());
            EXPECT_EQ(h.probe().currentItemID(), "experience:" + h->localExperience()->entries()[0].sourceItemID);
            EXPECT_EQ(h->statusText().toStdString(), c.status.toStdString());
            EXPECT_FALSE(h.probe().pendingWebSelection());
            EXPECT_EQ(h.probe().hasRotationTask(), c.rotates);
            EXPECT_TRUE(h.keychainUntouched());
            ASSERT_TRUE(sampleSession) << "the sample never showed";
            ASSERT_TRUE(h->wordFeed().sessionState());
            const ZentroviaSessionState& session = *h->wordFeed().sessionState();
            EXPECT_EQ(session.sessionID, sampleSession->sessionID);
            EXPECT_EQ(session.lastError, sampleSession->lastError);
            EXPECT_TRUE(session == *sampleSession) << "the sample session changed";
            EXPECT_EQ(sessionFiles(h).join(u' ').toStdString(), sampleSession->sessionID + ".json");
            EXPECT_EQ(requestsBesidesStartupReport(service), std::vector<std::string>());
        }
    }
}

// With an identity that may learn, a learning start that starts the program loads the chosen
// scope once start-up has shown its first word, as it does in a running program.
TEST_F(LaunchLinksTest, ALearningStartThatStartsTheProgramLoadsTheScopeAfterStartUp)
{
    HarnessOptions options;
    options.settingsFile = slowRotation();
    options.recordingSleep = true;
    RuntimeHarness& h = make(options);
    std::vector<std::string> shown;
    QObject::connect(&*h, &AppRuntime::currentWordChanged, &*h, [&] { shown.push_back(h->currentWord().word); });
    ApplicationDelegate delegate(*h);
    delegate.revealPendingProtocolLaunch = [] {};
    delegate.applicationDidFinishLaunching(true);
    delegate.openURLs({"zentrovia://kvt/start"});
    ASSERT_TRUE(waitUntil([&] { return h.probe().initializationFinished(); }));
    const std::size_t batchesAfterStartUp = h.requestsTo(StatefulZentroviaService::batchPath);
    ASSERT_TRUE(waitUntil([&] {
        return h.requestsTo(StatefulZentroviaService::batchPath) > batchesAfterStartUp
            && !h.probe().pendingWebSelection() && h->contentReady();
    })) << h->statusText().toStdString();
    // Start-up's word, then the placeholder of the selection, then the selection's word.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_NE(std::find(shown.begin(), shown.end(), WordDisplay::waitingForContent().word), shown.end());
    EXPECT_NE(shown.back(), WordDisplay::waitingForContent().word);
    EXPECT_NE(h->statusText(), QStringLiteral("请先登录 Zentrovia，再启动澄屿。"));
}

// A position request that arrives while a learning start is loading, or while the sample is on
// screen, is dropped whole: no report, no activation, and its id is not used up.
TEST_F(LaunchLinksTest, APositionRequestIsIgnoredWhileAStartLoadsOrTheSampleShows)
{
    const std::string id = "6b1e8a70-2c4d-4f3e-9a1b-0c2d3e4f5a6b";
    const std::string request = "zentrovia://kvt/sync-position?v=1&request_id=" + id + "&activate=1";
    const auto reports = [this] { return service.http().requests(StatefulZentroviaService::progressPath).size(); };
    {
        SCOPED_TRACE("a learning start loading");
        RuntimeHarness& h = started();
        ApplicationDelegate delegate(*h);
        const auto gate = service.holdNext(StatefulZentroviaService::batchPath);
        h->handleProtocolURL("zentrovia://kvt/start");
        ASSERT_TRUE(gate->waitUntilHolding());
        ASSERT_TRUE(h.probe().pendingWebSelection());
        h->hideAllWindows();
        const std::size_t before = reports();
        delegate.openURLs({request});
        settle();
        EXPECT_EQ(reports(), before);
        EXPECT_TRUE(h->allWindowsHidden());
        gate->open();
        ASSERT_TRUE(waitUntil([&] { return !h.probe().pendingWebSelection() && h->contentReady(); }));
        // The id was never seen: once the start has loaded it is reported.
        delegate.openURLs({request});
        ASSERT_TRUE(waitUntil([&] { return reports() == before + 1; }));
    }
    {
        SCOPED_TRACE("the sample on screen");
        HarnessOptions options;
        options.settingsFile = slowRotation();
        options.allowsLocalExperience = true;
        options.sampleWords = sampleWords(3);
        RuntimeHarness& h = make(options);
        h.startAndSettle();
        ASSERT_TRUE(h.probe().isShowingLocalExperience());
        ApplicationDelegate delegate(*h);
        h->hideAllWindows();
        const std::size_t before = reports();
        delegate.openURLs({request});
        settle();
        EXPECT_EQ(reports(), before);
        EXPECT_TRUE(h->allWindowsHidden());
    }
}

} // namespace
} // namespace tovrin::test
