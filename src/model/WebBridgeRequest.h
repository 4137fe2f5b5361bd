#pragma once

#include "model/JSONValue.h"

#include <optional>
#include <string>

namespace tovrin {

// One message from a hosted page: the command, the page's id for the reply and the
// command's argument. Only ever read.
struct WebBridgeRequest {
    // Read from "type", else from "command"; taken unchanged.
    std::string type;
    // "requestId".
    std::optional<std::string> requestID;
    // "payload"; a null payload reads as none.
    std::optional<JSONValue> payload;

    // DecodingError when the message is not an object, has no command text, or has a
    // "type" or "requestId" of the wrong JSON type.
    static WebBridgeRequest decodeOrThrow(const JSONValue& value);
    static std::optional<WebBridgeRequest> decode(const JSONValue& value);

    friend bool operator==(const WebBridgeRequest& lhs, const WebBridgeRequest& rhs);
};

} // namespace tovrin
