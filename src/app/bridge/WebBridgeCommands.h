#pragma once

// The command table of the bridge and its handlers; private to the runtime's bridge files.

#include "app/AppRuntime.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace tovrin {

struct AppRuntime::WebBridgeCommands {
    // A handler answers its command; it may wait, and holds the runtime weakly across waits.
    using Handler = QCoro::Task<WebBridgeResponse> (*)(QPointer<AppRuntime> self, WebBridgeRequest request);

    // How the dispatcher treats a command's payload before the handler runs.
    enum class PayloadRule {
        // Not examined.
        any,
        // Must be empty (absent, null or {}); anything else is refused with the row's text.
        empty,
        // Examined by the handler itself.
        examined,
    };

    struct Row {
        std::string_view name;
        PayloadRule payload;
        // The refusal of a non-empty payload under `empty`; for every rule also the failure
        // answered should the handler fail unexpectedly.
        std::string_view refusal;
        Handler handler;
    };

    static constexpr std::size_t commandCount = 34;

    // The commands in their fixed order.
    static const std::array<Row, commandCount>& rows();
    // The row of a command name (compared exactly); none for any other name.
    static const Row* find(std::string_view name);
    // Absent, null, or an object without members.
    static bool isEmptyPayload(const std::optional<JSONValue>& payload);

    // --- State and settings (AppRuntimeBridge.cpp) ---
    static QCoro::Task<WebBridgeResponse> desktopContext(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> getClientSettings(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> applyClientSettings(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> updateCommand(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> applyFloatingSettingsLocal(
        QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> saveFloatingSettings(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> playbackControl(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> getPlaybackState(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> getRecentPlayback(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> getWindowVisibility(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> setWindowVisibility(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> getPathTitles(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> continueLearning(QPointer<AppRuntime> self, WebBridgeRequest request);

    // --- Roads that wait or leave the page (AppRuntimeBridgeRoads.cpp) ---
    static QCoro::Task<WebBridgeResponse> getHomeData(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> quickCapture(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> desktopAPI(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> syncNow(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> replayRecentWord(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> openClientSettings(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> logout(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> quit(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> openExternal(QPointer<AppRuntime> self, WebBridgeRequest request);
    static QCoro::Task<WebBridgeResponse> openServicePage(QPointer<AppRuntime> self, WebBridgeRequest request);

    // The ready operation of a service page: its address from the word feed (or the connect
    // page), opened in the browser.
    static QCoro::Task<void> runOpenServicePage(
        QPointer<AppRuntime> self, std::string target, std::optional<ZentroviaWorkbenchDestination> destination);
    // The operation "syncNow" queues: refreshes the scope unless a newer scope change began.
    static QCoro::Task<void> runSyncNow(
        QPointer<AppRuntime> self, std::optional<std::string> selection, CancelToken cancel);
};

} // namespace tovrin
