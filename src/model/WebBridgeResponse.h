#pragma once

#include "model/JSONValue.h"

#include <optional>
#include <string>

namespace tovrin {

// The reply to a page's message. Only ever written.
struct WebBridgeResponse {
    // The kind of reply; the runtime writes "result".
    std::string type;
    // The id of the request answered, under "requestId".
    std::optional<std::string> requestID;
    JSONValue payload;

    // {"type", "requestId" only when present, "payload" always (also when null)}.
    JSONValue encode() const;

    friend bool operator==(const WebBridgeResponse& lhs, const WebBridgeResponse& rhs);
};

} // namespace tovrin
