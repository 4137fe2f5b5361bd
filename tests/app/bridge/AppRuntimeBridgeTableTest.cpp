// One table over every command of the bridge and the payload shapes a page may send: the exact
// reply of each, on a started runtime with content (the real word feed against the stateful
// fake service). Each command gets a runtime of its own, so that a command that changes the
// runtime (logout, quit, the step buttons) cannot colour the rows of another.

#include "BridgeHarness.h"

#include "feed/WordFeedService.h"
#include "model/KVTClientSettingsSnapshot.h"

#include <array>
#include <functional>
#include <map>

namespace tovrin::test {
namespace {

// The payload shapes of the table.
struct Shape {
    const char* name;
    std::optional<JSONValue> payload;
    // Absent, null or an object without members.
    bool empty;
};

std::vector<Shape> shapes()
{
    return {
        {"absent", std::nullopt, true},
        {"null", JSONValue(nullptr), true},
        {"{}", JSONValue(JSONValue::Object{}), true},
        {"{\"x\":1}", JSONValue(JSONValue::Object{{"x", 1}}), false},
        {"[]", JSONValue(JSONValue::Array{}), false},
        {"\"\"", JSONValue(std::string()), false},
        {"1", JSONValue(1), false},
    };
}

// The reply payload a row expects, read from the runtime after the request was answered; a
// row may instead check the payload itself (for answers the service composes).
using Expected = std::function<JSONValue(AppRuntime&)>;

struct BridgeCase {
    const char* command;
    // Empty payloads get `accepted`; the others get `other` (when unset: `accepted` too).
    Expected accepted;
    std::optional<std::string> refusalOfOthers;
    // Answers of particular shapes (by name) that differ from the rule above.
    std::map<std::string, Expected> byShape;
};

Expected withData(std::function<JSONValue(AppRuntime&)> data)
{
    return [data](AppRuntime& runtime) { return success({}, data(runtime)); };
}
Expected withMessage(std::string message)
{
    return [message](AppRuntime&) { return success(message); };
}
Expected withStatus()
{
    return [](AppRuntime& runtime) { return success(runtime.statusText().toStdString()); };
}
Expected refused(std::string message)
{
    return [message](AppRuntime&) { return refusal(message); };
}

std::vector<BridgeCase> table()
{
    const auto playback = withData([](AppRuntime& r) { return r.playbackState(); });
    const auto update = withData([](AppRuntime&) { return JSONValue(JSONValue::Object{{"state", "idle"}}); });
    const auto desktop = withData([](AppRuntime& r) { return r.desktopContext(); });
    const auto opened = withMessage("已打开 Zentrovia 网站。");
    const auto localFloating = withMessage("浮窗设置已本地生效。");
    const auto savedFloating = withData([](AppRuntime& r) {
        return JSONValue(JSONValue::Object{{"saved", r.floatingSettingsPayload()}});
    });
    return {
        {"ready", desktop, std::nullopt, {}},
        {"getDesktopContext", desktop, std::nullopt, {}},
        // The word feed's home data, asked again, with the client overlay of the moment.
        {"getHomeData", withData([](AppRuntime& r) {
             JSONValue home = awaitTask(r.wordFeed().getHomeData());
             (*home.asObject())["client"] = r.clientOverlay();
             return home;
         }),
            "首页数据请求不接受参数。", {}},
        {"getKVTQuickCapture", refused("这次收集已结束，请重新选择文字。"), "这次收集已结束，请重新选择文字。", {}},
        {"submitKVTQuickCapture", refused("这次收集已结束，请重新选择文字。"), "这次收集已结束，请重新选择文字。", {}},
        {"getKVTClientSettings",
            withData([](AppRuntime& r) { return KVTClientSettingsSnapshot(r.settings()).payload(8); }),
            "客户端设置读取版本无效。", {}},
        {"applyKVTClientSettings", refused("客户端设置格式无效。"), "客户端设置格式无效。", {}},
        {"getClientUpdateState", update, "更新操作不接受参数。", {}},
        {"checkClientUpdate", update, "更新操作不接受参数。", {}},
        {"downloadClientUpdate", update, "更新操作不接受参数。", {}},
        {"dismissClientUpdate", update, "更新操作不接受参数。", {}},
        {"desktopApi", refused("只允许读取 Zentrovia 桌面设置。"), "只允许读取 Zentrovia 桌面设置。", {}},
        // Any object is a floating settings object: its known members are merged, the others
        // ignored; the service echoes what it was sent.
        {"applyFloatingSettingsLocal", refused("浮窗设置格式无效。"), "浮窗设置格式无效。",
            {{"{}", localFloating}, {"{\"x\":1}", localFloating}}},
        {"saveFloatingSettings", refused("浮窗设置格式无效。"), "浮窗设置格式无效。",
            {{"{}", savedFloating}, {"{\"x\":1}", savedFloating}}},
        {"syncNow", withStatus(), std::nullopt, {}},
        {"showNext", playback, "播放操作不接受参数。", {}},
        {"showPrevious", playback, "播放操作不接受参数。", {}},
        {"getPlaybackState", playback, "播放状态读取不接受参数。", {}},
        {"getRecentPlayback", withData([](AppRuntime& r) { return r.wordFeed().recentPlaybackPayload(); }),
            "最近播放读取不接受参数。", {}},
        {"replayRecentWord", refused("当前无法回放该单词。"), "当前无法回放该单词。", {}},
        {"getWindowVisibilityState", withData([](AppRuntime& r) { return r.windowVisibilityState(); }),
            "窗口状态读取不接受参数。", {}},
        {"setWindowVisibility", refused("窗口显隐参数无效。"), "窗口显隐参数无效。", {}},
        {"getKVTPathTitles", withData([](AppRuntime& r) { return r.pathTitles(); }), "学习路径读取不接受参数。", {}},
        {"togglePause", playback, "播放操作不接受参数。", {}},
        {"toggleFloatingWindow", playback, "播放操作不接受参数。", {}},
        {"continueLearning", withStatus(), std::nullopt, {}},
        {"openClientSettings", refused("客户端设置暂时无法打开。"), std::nullopt, {}},
        {"logoutZentrovia", withStatus(), std::nullopt, {}},
        {"quitZentrovia", withMessage({}), "退出客户端不接受参数。", {}},
        {"openExternal", refused("只允许打开 Zentrovia 网站链接。"), "只允许打开 Zentrovia 网站链接。", {}},
        {"openZentroviaHome", opened, std::nullopt, {}},
        {"openZentroviaWorkbench", opened, "词库入口格式无效。", {}},
        {"openZentroviaPlayback", opened, std::nullopt, {}},
        {"openZentroviaSettings", opened, std::nullopt, {}},
    };
}

class AppRuntimeBridgeTableTest : public RuntimeTest { };

TEST_F(AppRuntimeBridgeTableTest, EveryCommandAnswersEveryPayloadShapeExactly)
{
    const std::vector<BridgeCase> cases = table();
    ASSERT_EQ(cases.size(), AppRuntime::allowedWebCommands().size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const BridgeCase& row = cases[index];
        SCOPED_TRACE(row.command);
        ASSERT_EQ(AppRuntime::allowedWebCommands()[index], row.command) << "the table follows the fixed order";

        HarnessOptions options;
        options.recordingSleep = true;
        options.settingsFile = slowRotation();
        options.withUpdateService = true;
        RuntimeHarness& h = make(options);
        h.startAndSettle();
        ASSERT_TRUE(h->contentReady());

        for (const Shape& shape : shapes()) {
            SCOPED_TRACE(shape.name);
            const WebBridgeResponse reply = ask(*h, row.command, shape.payload);
            EXPECT_EQ(reply.type, "result");
            EXPECT_EQ(reply.requestID, std::optional<std::string>("r-1"));
            const auto special = row.byShape.find(shape.name);
            if (special != row.byShape.end()) {
                EXPECT_EQ(reply.payload, special->second(*h)) << reply.payload.dump();
            } else if (!shape.empty && row.refusalOfOthers) {
                EXPECT_EQ(reply.payload, refusal(*row.refusalOfOthers)) << reply.payload.dump();
            } else {
                EXPECT_EQ(reply.payload, row.accepted(*h)) << reply.payload.dump();
            }
        }
    }
}

} // namespace
} // namespace tovrin::test
