#pragma once

#include "RuntimeHarness.h"

#include "app/AppRuntime.h"
#include "model/WebBridgeRequest.h"
#include "model/WebBridgeResponse.h"

#include <optional>
#include <string>

namespace tovrin::test {

// A JSON object of `members`.
inline JSONValue object(JSONValue::Object members)
{
    return JSONValue(std::move(members));
}

// The runtime's private fields the bridge reads, for tests that set them directly.
class AppRuntimeBridgeProbe {
public:
    explicit AppRuntimeBridgeProbe(AppRuntime& runtime)
        : runtime_(runtime)
    { }

    void setPendingTextCapture(std::optional<KVTTextCapture> capture)
    {
        runtime_.pendingTextCapture_ = std::move(capture);
    }
    void setManualNavigationInFlight(bool inFlight) { runtime_.isManualNavigationInFlight_ = inFlight; }
    void setContentReady(bool ready) { runtime_.contentReady_ = ready; }
    void setLibraryTitle(const QString& title) { runtime_.libraryTitle_ = title; }
    void setAllWindowsHidden(bool hidden) { runtime_.allWindowsHidden_ = hidden; }
    std::string feedSessionID() const { return runtime_.feedSessionID(); }

private:
    AppRuntime& runtime_;
};

// A page request of a command with an optional payload, under the request id "r-1".
inline WebBridgeRequest pageRequest(std::string type, std::optional<JSONValue> payload = std::nullopt)
{
    WebBridgeRequest request;
    request.type = std::move(type);
    request.requestID = "r-1";
    request.payload = std::move(payload);
    return request;
}

// Asks the runtime's bridge and waits for the one reply.
inline WebBridgeResponse ask(AppRuntime& runtime, std::string type, std::optional<JSONValue> payload = std::nullopt)
{
    return awaitTask(runtime.handleWebBridge(pageRequest(std::move(type), std::move(payload))));
}

// The failure form {"ok": false, "message"}.
inline JSONValue refusal(const std::string& message)
{
    return JSONValue(JSONValue::Object{{"ok", false}, {"message", message}});
}

// The success form with an optional message and data.
inline JSONValue success(const std::string& message = {}, std::optional<JSONValue> data = std::nullopt)
{
    JSONValue::Object payload{{"ok", true}};
    if (!message.empty()) {
        payload.emplace("message", message);
    }
    if (data) {
        payload.emplace("data", std::move(*data));
    }
    return JSONValue(std::move(payload));
}

} // namespace tovrin::test
