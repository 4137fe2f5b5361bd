// The runtime's side of quick capture: the collected text as a capture of the session, one
// submission per capture, the item page and the alerts; the real word feed against the fake
// service, scripted alerts and a recording opener.

#include "RuntimeHarness.h"

#include "client/BuildConfiguration.h"
#include "feed/WordFeedService.h"
#include "support/OperationCancelled.h"

#include <QUuid>

namespace tovrin::test {
namespace {

// Short name for the inbox path, used in request counts and gates.
constexpr auto inboxPath = StatefulZentroviaService::inboxPath;
// A fixed capture time, so the stored capture's capturedAt can be compared exactly.
const Date capturedAt = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + std::chrono::hours{21};

class AppRuntimeCaptureTest : public RuntimeTest {
protected:
    // Asserts that the runtime installed a collect callback on the quick-capture fake, then calls
    // it the way a user's collect would; a failed ASSERT here only leaves this helper.
    void collect(RuntimeHarness& h, const std::string& text)
    {
        ASSERT_TRUE(h.quickCapture->onCollectText);
        h.quickCapture->onCollectText(text, capturedAt);
    }

    std::string sessionID(RuntimeHarness& h)
    {
        // Empty when the word feed has no session state, so the before/after comparison across
        // logout stays well defined.
        const auto& state = h->wordFeed().sessionState();
        return state ? state->sessionID : std::string();
    }
};

TEST_F(AppRuntimeCaptureTest, ACollectedTextIsSubmittedOnceAndItsPageOpened)
{
    RuntimeHarness& h = makeStarted();
    // The surrounding spaces are kept: the capture stores the text exactly as it was collected.
    collect(h, "  选中的文字 selected  ");
    ASSERT_TRUE(waitUntil([&] { return h->statusText() == QStringLiteral("已加入收集本并打开网页。"); }));
    ASSERT_TRUE(h->pendingTextCapture());
    const KVTTextCapture& capture = *h->pendingTextCapture();
    EXPECT_EQ(capture.text, "  选中的文字 selected  ");
    EXPECT_EQ(capture.capturedAt, capturedAt);
    EXPECT_FALSE(capture.sessionID.empty());
    EXPECT_EQ(capture.sessionID, sessionID(h));
    EXPECT_EQ(capture.timeZone, KVTTextCapture::systemTimeZone());
    // The id must be a lowercase UUID without braces: parsing it and formatting it back must give
    // the same string.
    EXPECT_EQ(QString::fromStdString(capture.id),
        QUuid::fromString(QString::fromStdString(capture.id)).toString(QUuid::WithoutBraces).toLower());
    EXPECT_EQ(h.requestsTo(inboxPath), 1u);
    ASSERT_TRUE(h->textCaptureResult());
    EXPECT_EQ(h->textCaptureResult()->captureID, capture.id);
    // The item page URL is built from the item_id in the stored submission result.
    const auto itemID = h->textCaptureResult()->result.find("item_id")->stringValue();
    ASSERT_EQ(h.opener->opened.size(), 1u);
    EXPECT_EQ(h.opener->opened[0], BuildConfiguration::collectedItemURL(*itemID));
    EXPECT_TRUE(h.alerts->presented.empty());
    // The request carries the capture id as its idempotency key.
    EXPECT_EQ(service.http().requests(inboxPath).front().json().find("idempotency_key")->stringValue(), capture.id);
}

TEST_F(AppRuntimeCaptureTest, ATextThatCannotBeSentOnlyShowsWhy)
{
    RuntimeHarness& h = makeStarted();
    // The alert script answers the first alert with button 0.
    h.alerts->script = {0};
    // Text made only of whitespace is refused before any request, so neither the inbox nor the web
    // ticket endpoint is called.
    collect(h, " \n\t ");
    ASSERT_TRUE(waitUntil([&] { return !h.alerts->presented.empty(); }));
    settle();
    ASSERT_EQ(h.alerts->presented.size(), 1u);
    EXPECT_EQ(h.alerts->presented[0].messageText, QStringLiteral("没有可收集的文字，请重新选择。"));
    EXPECT_EQ(h.alerts->presented[0].buttons, QStringList{QStringLiteral("知道了")});
    EXPECT_EQ(h.requestsTo(inboxPath), 0u);
    EXPECT_EQ(h.requestsTo(StatefulZentroviaService::webTicketPath), 0u);
    EXPECT_TRUE(h.opener->opened.empty());
}

TEST_F(AppRuntimeCaptureTest, CollectingDuringStartUpWaitsForIt)
{
    HarnessOptions options;
    options.recordingSleep = true;
    options.settingsFile = slowRotation();
    RuntimeHarness& h = make(options);
    // Holding the first batch request keeps start-up from finishing while the collect arrives.
    const auto gate = service.holdNext(StatefulZentroviaService::batchPath);
    h->start();
    ASSERT_TRUE(gate->waitUntilHolding());
    collect(h, "启动中收集");
    settle();
    // Until start-up ends there is no session, so no capture record is made yet.
    EXPECT_FALSE(h->pendingTextCapture()) << "no record before the start-up has ended";
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return h->statusText() == QStringLiteral("已加入收集本并打开网页。"); }));
    ASSERT_TRUE(h->pendingTextCapture());
    EXPECT_FALSE(h->pendingTextCapture()->sessionID.empty()) << "made with the session the start-up settled";
    EXPECT_EQ(h.requestsTo(inboxPath), 1u);
}

TEST_F(AppRuntimeCaptureTest, ThePageAndTheCardShareOneRequest)
{
    RuntimeHarness& h = makeStarted();
    h.opener->succeeds = true;
    const auto gate = service.holdNext(inboxPath);
    collect(h, "同一次收集");
    ASSERT_TRUE(gate->waitUntilHolding());
    // Copied, so the later submits can reuse it after the runtime's own state moves on.
    const KVTTextCapture capture = *h->pendingTextCapture();
    // The collect page's submit of the same capture while the card's road waits.
    auto pageAnswer = h->submitTextCapture(capture);
    gate->open();
    const JSONValue answer = awaitTask(std::move(pageAnswer));
    ASSERT_TRUE(waitUntil([&] { return h->statusText() == QStringLiteral("已加入收集本并打开网页。"); }));
    // Both submits were served by one inbox request, and the page got the same result that was
    // stored.
    EXPECT_EQ(h.requestsTo(inboxPath), 1u);
    EXPECT_EQ(h->textCaptureResult()->result, answer);
    // A later submit answers the stored result without asking.
    EXPECT_EQ(awaitTask(h->submitTextCapture(capture)), answer);
    EXPECT_EQ(h.requestsTo(inboxPath), 1u);
}

TEST_F(AppRuntimeCaptureTest, ARetryAfterAPageThatDidNotOpenSendsNothing)
{
    RuntimeHarness& h = makeStarted();
    h.opener->succeeds = false;
    // Each alert offers retry (button 0) and cancel (button 1): the first is answered with retry,
    // which opens the page again; the second with cancel, which ends it. That gives two opens and
    // one inbox request.
    h.alerts->script = {0, 1};
    collect(h, "打不开的网页");
    ASSERT_TRUE(waitUntil([&] { return h.alerts->presented.size() == 2; }));
    settle();
    for (const auto& alert : h.alerts->presented) {
        EXPECT_EQ(alert.messageText, QStringLiteral("已收集，暂未打开网页"));
        EXPECT_EQ(alert.informativeText, QStringLiteral("请重试打开网页，不会重复创建条目。"));
        EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("重试"), QStringLiteral("取消")}));
    }
    EXPECT_EQ(h.opener->opened.size(), 2u);
    EXPECT_EQ(h.requestsTo(inboxPath), 1u);
    EXPECT_NE(h->statusText(), QStringLiteral("已加入收集本并打开网页。"));
}

TEST_F(AppRuntimeCaptureTest, AFailedSubmissionOffersARetryThatCreatesNothingTwice)
{
    RuntimeHarness& h = makeStarted();
    // Only the first inbox request fails. The retry chosen in the alert sends a second request,
    // which succeeds, so the status reaches the success text after exactly 2 requests.
    service.failNext(inboxPath, ServiceFault{});
    h.alerts->script = {0};
    collect(h, "第一次失败");
    ASSERT_TRUE(waitUntil([&] { return h->statusText() == QStringLiteral("已加入收集本并打开网页。"); }));
    ASSERT_EQ(h.alerts->presented.size(), 1u);
    EXPECT_EQ(h.alerts->presented[0].messageText, QStringLiteral("暂未确认收集成功"));
    EXPECT_EQ(h.alerts->presented[0].informativeText,
        QStringLiteral("请确认网络及客户端登录状态后重试；重试不会重复创建条目。"));
    EXPECT_EQ(h.requestsTo(inboxPath), 2u);
    // Both carry the one capture id as their idempotency key.
    const auto requests = service.http().requests(inboxPath);
    const std::string& id = h->pendingTextCapture()->id;
    for (const auto& request : requests) {
        ASSERT_TRUE(request.json().find("idempotency_key"));
        EXPECT_EQ(request.json().find("idempotency_key")->stringValue(), id);
    }
}

TEST_F(AppRuntimeCaptureTest, ANewerCaptureEndsTheOlderSilently)
{
    RuntimeHarness& h = makeStarted();
    // The older capture's request is held, so the newer one finishes first.
    const auto gate = service.holdNext(inboxPath);
    collect(h, "较早的");
    ASSERT_TRUE(gate->waitUntilHolding());
    const std::string older = h->pendingTextCapture()->id;
    collect(h, "较新的");
    ASSERT_TRUE(waitUntil([&] { return h->pendingTextCapture()->id != older; }));
    const std::string newer = h->pendingTextCapture()->id;
    // The newer capture's result is stored while the older request is still held at the gate.
    ASSERT_TRUE(waitUntil([&] { return h->textCaptureResult() && h->textCaptureResult()->captureID == newer; }));
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return h.requestsTo(inboxPath) == 2; }));
    // Two rounds of settle let the released older answer finish running before anything is
    // checked.
    settle();
    settle();
    EXPECT_EQ(h->textCaptureResult()->captureID, newer) << "the older result is not stored";
    EXPECT_TRUE(h.alerts->presented.empty());
    EXPECT_EQ(h.opener->opened.size(), 1u);
}

TEST_F(AppRuntimeCaptureTest, ALogoutBetweenCaptureAndSubmissionShowsNothing)
{
    RuntimeHarness& h = makeStarted();
    const auto gate = service.holdNext(inboxPath);
    collect(h, "登出之前");
    ASSERT_TRUE(gate->waitUntilHolding());
    const std::string before = sessionID(h);
    const KVTTextCapture capture = *h->pendingTextCapture();
    // The SharedTask from logout is wrapped in a coroutine so that awaitTask can wait for it.
    awaitTask([](support::SharedTask<void> logout) -> QCoro::Task<void> { co_await logout; }(h->logout()));
    // Logout replaced the session, so the held capture now belongs to a session that has ended.
    ASSERT_NE(sessionID(h), before);
    gate->open();
    settle();
    settle();
    ASSERT_TRUE(waitUntil([&] { return h.requestsTo(inboxPath) >= 1; }));
    settle();
    EXPECT_TRUE(h.alerts->presented.empty());
    EXPECT_TRUE(h.opener->opened.empty());
    EXPECT_FALSE(h->textCaptureResult());
    // The page's submit of the old capture ends the same way.
    const auto outcome = runTask(h->submitTextCapture(capture));
    // Resubmitting the old capture ends in OperationCancelled and sends no new inbox request.
    EXPECT_NE(outcome.errorAs<OperationCancelled>(), nullptr);
    EXPECT_EQ(h.requestsTo(inboxPath), 1u);
}

} // namespace
} // namespace tovrin::test
