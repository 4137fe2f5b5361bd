// The bridge's answers on the roads that end in a failure text or in the settings page's
// opening: a replay whose fetch fails, a capture of another account, a submission that fails
// or is overtaken, and the client settings opened.

#include "BridgeHarness.h"

#include "capture/KVTTextCapture.h"
#include "model/Identifiers.h"

namespace tovrin::test {
namespace {

// A capture of the given learning session with a fresh id.
KVTTextCapture captureOf(const std::string& sessionID)
{
    KVTTextCapture capture;
    capture.id = makeLowercaseUUID();
    capture.text = "serendipity";
    capture.capturedAt = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + std::chrono::hours{21};
    capture.sessionID = sessionID;
    capture.timeZone = "Asia/Shanghai";
    return capture;
}

using AppRuntimeBridgeFailureTextsTest = RuntimeTest;

TEST_F(AppRuntimeBridgeFailureTextsTest, AReplayWhoseFetchFailsAsksForARetry)
{
    RuntimeHarness& h = makeStarted();
    ASSERT_TRUE(h->contentReady());
    const std::string shown = *h.probe().currentItemID();
    service.failNext(StatefulZentroviaService::batchPath, {});
    EXPECT_EQ(ask(*h, "replayRecentWord", object({{"item_id", shown}})).payload, refusal("暂时无法回放，请重试。"));
    EXPECT_FALSE(h.probe().isManualNavigationInFlight());
    EXPECT_EQ(h.probe().currentItemID(), shown);
}

TEST_F(AppRuntimeBridgeFailureTextsTest, ACaptureOfAnotherAccountIsNeitherShownNorSent)
{
    RuntimeHarness& h = makeStarted();
    const KVTTextCapture capture = captureOf("another-session");
    AppRuntimeBridgeProbe(*h).setPendingTextCapture(capture);
    for (const char* command : {"getKVTQuickCapture", "submitKVTQuickCapture"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(ask(*h, command, object({{"id", capture.id}})).payload, refusal("账号已变化，请重新选择文字。"));
    }
    EXPECT_EQ(h.requestsTo(StatefulZentroviaService::inboxPath), 0U);
}

TEST_F(AppRuntimeBridgeFailureTextsTest, ASubmissionThatFailsOrIsOvertakenSaysWhich)
{
    RuntimeHarness& h = makeStarted();
    AppRuntimeBridgeProbe bridge(*h);

    // The service refuses it: a retry is offered, and the retry sends the same capture.
    const KVTTextCapture refused = captureOf(bridge.feedSessionID());
    bridge.setPendingTextCapture(refused);
    service.failNext(StatefulZentroviaService::inboxPath, {});
    EXPECT_EQ(ask(*h, "submitKVTQuickCapture", object({{"id", refused.id}})).payload,
        refusal("暂未确认收集成功，请确认已登录后重试；重试不会重复创建。"));
    EXPECT_TRUE(ask(*h, "submitKVTQuickCapture", object({{"id", refused.id}})).payload.find("data"));

    // Another capture takes its place while it is on its way.
    const KVTTextCapture overtaken = captureOf(bridge.feedSessionID());
    bridge.setPendingTextCapture(overtaken);
    const auto gate = service.holdNext(StatefulZentroviaService::inboxPath);
    std::optional<WebBridgeResponse> reply;
    auto collect = [](QCoro::Task<WebBridgeResponse> task, std::optional<WebBridgeResponse>& out) -> QCoro::Task<void> {
        out = co_await std::move(task);
    };
    auto task
        = collect(h->handleWebBridge(pageRequest("submitKVTQuickCapture", object({{"id", overtaken.id}}))), reply);
    ASSERT_TRUE(gate->waitUntilHolding());
    bridge.setPendingTextCapture(captureOf(bridge.feedSessionID()));
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->payload, refusal("已切换到另一条收集或账号。"));
}

TEST_F(AppRuntimeBridgeFailureTextsTest, TheClientSettingsOpenThroughTheInstalledAction)
{
    RuntimeHarness& h = makeStarted();
    int opened = 0;
    h->setOpenKVTClientSettingsAction([&opened] { ++opened; });
    EXPECT_EQ(ask(*h, "openClientSettings").payload, success("已打开澄屿网页设置。"));
    EXPECT_EQ(opened, 1);
}

} // namespace
} // namespace tovrin::test
