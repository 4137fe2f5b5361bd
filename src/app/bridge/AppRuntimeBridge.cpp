// The bridge dispatcher: the command table, the dispatch of one page message, and the commands
// that read or change the runtime's own state.

#include "app/bridge/WebBridgeCommands.h"

#include "app/bridge/BridgePayloadReaders.h"
#include "client/BuildConfiguration.h"
#include "feed/WordFeedService.h"
#include "model/KVTClientSettingsSnapshot.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace tovrin {

namespace {

using Commands = AppRuntime::WebBridgeCommands;
using Rule = Commands::PayloadRule;

// Answered should a handler fail in a way no row describes (it never should).
constexpr std::string_view unexpectedFailure = "网页请求暂时无法完成，请重试。";

// The update state while the program has no update service: idle, nothing offered.
JSONValue idleUpdateSnapshot()
{
    // Built fresh on each call: the build's version is the current version, there is no target,
    // and every progress field is zero or empty. This gives the page an update state even when
    // there is no update service.
    return JSONValue(JSONValue::Object{
        {"current_version", BuildConfiguration::appVersion()},
        {"target_version", ""},
        {"state", "idle"},
        {"message", ""},
        {"downloaded_bytes", 0},
        {"total_bytes", 0},
        {"ignored", false},
    });
}

} // namespace

// Holds one row per page command: its name, its payload rule, its refusal and its handler
// coroutine. The dispatcher sends the refusal only for a Rule::empty command that carries a
// payload; examined handlers send their own messages. Several names share one handler that
// branches on `request.type`; for example, all four update commands go to `updateCommand`. The
// table is built once on first use, and its order is also the order of `allowedWebCommands`.
const std::array<Commands::Row, Commands::commandCount>& Commands::rows()
{
    // Rule::any passes the payload on unchecked, while Rule::examined leaves reading and checking
    // it to the handler. `ready` and `getDesktopContext` give the same answer.
    static const std::array<Row, commandCount> table{{
        {"ready", Rule::any, unexpectedFailure, &desktopContext},
        {"getDesktopContext", Rule::any, unexpectedFailure, &desktopContext},
        {"getHomeData", Rule::empty, "首页数据请求不接受参数。", &getHomeData},
        {"getKVTQuickCapture", Rule::examined, "这次收集已结束，请重新选择文字。", &quickCapture},
        {"submitKVTQuickCapture", Rule::examined, "这次收集已结束，请重新选择文字。", &quickCapture},
        {"getKVTClientSettings", Rule::examined, "客户端设置读取版本无效。", &getClientSettings},
        {"applyKVTClientSettings", Rule::examined, "客户端设置格式无效。", &applyClientSettings},
        {"getClientUpdateState", Rule::empty, "更新操作不接受参数。", &updateCommand},
        {"checkClientUpdate", Rule::empty, "更新操作不接受参数。", &updateCommand},
        {"downloadClientUpdate", Rule::empty, "更新操作不接受参数。", &updateCommand},
        {"dismissClientUpdate", Rule::empty, "更新操作不接受参数。", &updateCommand},
        {"desktopApi", Rule::examined, "只允许读取 Zentrovia 桌面设置。", &desktopAPI},
        {"applyFloatingSettingsLocal", Rule::examined, "浮窗设置格式无效。", &applyFloatingSettingsLocal},
        {"saveFloatingSettings", Rule::examined, "浮窗设置格式无效。", &saveFloatingSettings},
        {"syncNow", Rule::any, unexpectedFailure, &syncNow},
        {"showNext", Rule::empty, "播放操作不接受参数。", &playbackControl},
        {"showPrevious", Rule::empty, "播放操作不接受参数。", &playbackControl},
        {"getPlaybackState", Rule::empty, "播放状态读取不接受参数。", &getPlaybackState},
        {"getRecentPlayback", Rule::empty, "最近播放读取不接受参数。", &getRecentPlayback},
        {"replayRecentWord", Rule::examined, "当前无法回放该单词。", &replayRecentWord},
        {"getWindowVisibilityState", Rule::empty, "窗口状态读取不接受参数。", &getWindowVisibility},
        {"setWindowVisibility", Rule::examined, "窗口显隐参数无效。", &setWindowVisibility},
        {"getKVTPathTitles", Rule::empty, "学习路径读取不接受参数。", &getPathTitles},
        {"togglePause", Rule::empty, "播放操作不接受参数。", &playbackControl},
        {"toggleFloatingWindow", Rule::empty, "播放操作不接受参数。", &playbackControl},
        {"continueLearning", Rule::any, "还没有可继续的内容，请登录并选择学习范围。", &continueLearning},
        {"openClientSettings", Rule::any, "客户端设置暂时无法打开。", &openClientSettings},
        {"logoutZentrovia", Rule::any, unexpectedFailure, &logout},
        {"quitZentrovia", Rule::empty, "退出客户端不接受参数。", &quit},
        {"openExternal", Rule::examined, "只允许打开 Zentrovia 网站链接。", &openExternal},
        {"openZentroviaHome", Rule::any, unexpectedFailure, &openServicePage},
        {"openZentroviaWorkbench", Rule::examined, "词库入口格式无效。", &openServicePage},
        {"openZentroviaPlayback", Rule::any, unexpectedFailure, &openServicePage},
        {"openZentroviaSettings", Rule::any, unexpectedFailure, &openServicePage},
    }};
    return table;
}

// Linear search by exact name, so the first matching row is returned. Returns nullptr for an
// unknown name, which the dispatcher answers with its unsupported-request error.
const Commands::Row* Commands::find(std::string_view name)
{
    const auto& table = rows();
    const auto found = std::find_if(table.begin(), table.end(), [name](const Row& row) { return row.name == name; });
    return found == table.end() ? nullptr : &*found;
}

bool Commands::isEmptyPayload(const std::optional<JSONValue>& payload)
{
    return BridgePayloadReaders::isEmptyPayload(payload);
}

// The names are copied from the table once, in table order, into a static list; every later call
// returns that same vector.
const std::vector<std::string>& AppRuntime::allowedWebCommands()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const auto& row : WebBridgeCommands::rows()) {
            list.emplace_back(row.name);
        }
        return list;
    }();
    return names;
}

// Success shape: {"ok": true}, plus "message" only when it is non-empty and "data" only when it is
// given. For example, bridgeResult(r, {}, x) yields {"ok": true, "data": x}. Both this and
// bridgeError reply with type "result" and the request's id, so the page can match each reply to
// its request.
WebBridgeResponse AppRuntime::bridgeResult(
    const WebBridgeRequest& request, std::string_view message, std::optional<JSONValue> data)
{
    JSONValue::Object payload{{"ok", true}};
    if (!message.empty()) {
        payload.emplace("message", std::string(message));
    }
    if (data) {
        payload.emplace("data", std::move(*data));
    }
    return WebBridgeResponse{"result", request.requestID, JSONValue(std::move(payload))};
}

WebBridgeResponse AppRuntime::bridgeError(const WebBridgeRequest& request, std::string_view message)
{
    return WebBridgeResponse{
        "result", request.requestID, JSONValue(JSONValue::Object{{"ok", false}, {"message", std::string(message)}})};
}

// The runtime is wrapped in a QPointer before the coroutine starts, so each step after a
// suspension can check whether the runtime still exists.
QCoro::Task<WebBridgeResponse> AppRuntime::handleWebBridge(WebBridgeRequest request)
{
    return runWebBridge(QPointer<AppRuntime>(this), std::move(request));
}

QCoro::Task<WebBridgeResponse> AppRuntime::runWebBridge(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    // The checks run in this order: unknown name, then a payload on a Rule::empty command, then a
    // destroyed runtime. A handler runs only after all three pass.
    const WebBridgeCommands::Row* row = WebBridgeCommands::find(request.type);
    if (!row) {
        co_return bridgeError(request, "不支持的网页请求。");
    }
    if (row->payload == Rule::empty && !WebBridgeCommands::isEmptyPayload(request.payload)) {
        co_return bridgeError(request, row->refusal);
    }
    // Handlers dereference `self` at their start without checking it, so a destroyed runtime is
    // refused here.
    if (!self) {
        co_return bridgeError(request, unexpectedFailure);
    }
    std::optional<WebBridgeResponse> reply;
    try {
        reply = co_await row->handler(self, request);
    } catch (...) {
        // Every known failure is a reply of its own; this only keeps the promise of one reply.
        reply.reset();
    }
    // An empty reply here can only come from the catch above.
    if (!reply) {
        co_return bridgeError(request, unexpectedFailure);
    }
    co_return std::move(*reply);
}

// --- State and settings ---

QCoro::Task<WebBridgeResponse> Commands::desktopContext(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    // Also answers `ready`, so the page's first message receives the same context as an explicit
    // request.
    co_return bridgeResult(request, {}, self->desktopContext());
}

QCoro::Task<WebBridgeResponse> Commands::getClientSettings(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    // Without a valid schema version in the payload, no snapshot is built. With one, the runtime's
    // settings are rendered in that version's shape.
    const std::optional<std::int64_t> schema = KVTClientSettingsSnapshot::requestedSchema(request.payload);
    if (!schema) {
        co_return bridgeError(request, "客户端设置读取版本无效。");
    }
    co_return bridgeResult(request, {}, KVTClientSettingsSnapshot(self->settings_).payload(*schema));
}

QCoro::Task<WebBridgeResponse> Commands::applyClientSettings(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    // The outcome carries a message on both paths. On success, that message and the outcome's data
    // both go into the result.
    const ClientSettingsOutcome outcome = co_await self->applyClientSettings(request.payload);
    if (!outcome.ok) {
        co_return bridgeError(request, outcome.message);
    }
    co_return bridgeResult(request, outcome.message, outcome.data);
}

QCoro::Task<WebBridgeResponse> Commands::updateCommand(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    // The runtime relays the command and reads the snapshot right after the call, so a check
    // or download that began shows its new state; without an update service the state is idle.
    std::optional<JSONValue> snapshot = self->relayClientUpdateCommand(request.type);
    co_return bridgeResult(request, {}, snapshot ? std::move(*snapshot) : idleUpdateSnapshot());
}

QCoro::Task<WebBridgeResponse> Commands::applyFloatingSettingsLocal(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    // Applies the settings locally only; unlike `saveFloatingSettings`, nothing is sent to the
    // server.
    if (!self->applyFloatingSettings(request.payload)) {
        co_return bridgeError(request, "浮窗设置格式无效。");
    }
    co_return bridgeResult(request, "浮窗设置已本地生效。");
}

QCoro::Task<WebBridgeResponse> Commands::saveFloatingSettings(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    // The settings are applied locally first. A refused payload sends nothing, and a later server
    // failure leaves the local change in place.
    if (!self->applyFloatingSettings(request.payload)) {
        co_return bridgeError(request, "浮窗设置格式无效。");
    }
    JSONValue answer;
    bool saved = false;
    try {
        // Sends the runtime's floating-settings payload as it stands after the local apply, not
        // the raw request payload.
        answer = co_await self->wordFeed_->saveFloatingSettings(self->floatingSettingsPayload());
        saved = true;
    } catch (...) {
        saved = false;
    }
    if (saved) {
        co_return bridgeResult(request, {}, std::move(answer));
    }
    static constexpr std::string_view keptLocally = "浮窗设置已本地生效，服务器同步暂时失败。";
    // The runtime may have been destroyed during the wait. The reply is still a success, carrying
    // the kept-locally message, and the status text is set only if the runtime still exists.
    if (self) {
        self->setStatusText(keptLocally);
    }
    co_return bridgeResult(request, keptLocally);
}

QCoro::Task<WebBridgeResponse> Commands::playbackControl(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    const std::string& command = request.type;
    // Without ready content only two cases go on: toggling the floating window, and `togglePause`
    // while a web selection is pending. For example, `showNext` before content is ready is
    // refused, and nothing changes.
    if (!self->contentReady_) {
        const bool goesOn
            = command == "toggleFloatingWindow" || (command == "togglePause" && self->pendingWebSelection_.has_value());
        if (!goesOn) {
            co_return bridgeError(request, "当前暂无可学习内容。");
        }
    }
    // The two manual moves are awaited; the two toggles return at once.
    if (command == "showPrevious") {
        co_await self->performManualPrevious();
    } else if (command == "showNext") {
        co_await self->performManualNext();
    } else if (command == "togglePause") {
        self->togglePause();
    } else {
        self->toggleFloatingWindow();
    }
    // Checked again because the runtime may be destroyed while a manual move is awaited.
    if (!self) {
        co_return bridgeError(request, unexpectedFailure);
    }
    co_return bridgeResult(request, {}, self->playbackState());
}

QCoro::Task<WebBridgeResponse> Commands::getPlaybackState(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    co_return bridgeResult(request, {}, self->playbackState());
}

QCoro::Task<WebBridgeResponse> Commands::getRecentPlayback(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    // Sources are tried in order: the local experience's history when it is on screen, else the
    // word feed's history when content is ready and no explicit login is required. Otherwise the
    // reply is a new, empty history's payload.
    if (self->contentReady_ && self->isShowingLocalExperience_) {
        co_return bridgeResult(request, {}, self->localExperienceRecentPlayback_.payload());
    }
    if (self->contentReady_ && !self->settings_.resolvedRequiresExplicitLogin()) {
        co_return bridgeResult(request, {}, self->wordFeed_->recentPlaybackPayload());
    }
    co_return bridgeResult(request, {}, RecentPlaybackHistory().payload());
}

QCoro::Task<WebBridgeResponse> Commands::getWindowVisibility(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    co_return bridgeResult(request, {}, self->windowVisibilityState());
}

QCoro::Task<WebBridgeResponse> Commands::setWindowVisibility(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    using Target = BridgePayloadReaders::WindowVisibilityRequest::Target;
    // Yields the target and the wanted visibility, or nothing for a malformed payload.
    const auto asked = BridgePayloadReaders::windowVisibility(request.payload);
    if (!asked) {
        co_return bridgeError(request, "窗口显隐参数无效。");
    }
    if (asked->target == Target::all) {
        // Hidden but asked visible, or shown but asked hidden.
        if (self->allWindowsHidden_ == asked->visible) {
            self->toggleAllWindowsVisibility();
        }
    } else if (asked->visible) {
        // Making the card visible first restores any hidden windows, then enables the card only if
        // it is off.
        if (self->allWindowsHidden_) {
            self->restoreAllWindows();
        }
        if (!self->settings_.floatingWindowEnabled) {
            self->toggleFloatingWindow();
        }
    } else if (self->settings_.floatingWindowEnabled && !self->allWindowsHidden_) {
        // Hidden windows stay hidden, and the card stays enabled for when they come back.
        self->toggleFloatingWindow();
    }
    // The reply reports the state after any changes, read from the runtime, not an echo of the
    // request.
    co_return bridgeResult(request, {}, self->windowVisibilityState());
}

QCoro::Task<WebBridgeResponse> Commands::getPathTitles(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    co_return bridgeResult(request, {}, self->pathTitles());
}

QCoro::Task<WebBridgeResponse> Commands::continueLearning(QPointer<AppRuntime> self, WebBridgeRequest request)
{
    // Refused before any change while no content is ready. On success, the reply carries the
    // status text that `continueLearning` leaves.
    if (!self->contentReady_) {
        co_return bridgeError(request, "还没有可继续的内容，请登录并选择学习范围。");
    }
    self->continueLearning();
    co_return bridgeResult(request, self->statusText_.toStdString());
}

} // namespace tovrin
