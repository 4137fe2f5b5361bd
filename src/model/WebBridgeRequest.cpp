/*
 * Reads a page message into a WebBridgeRequest through JSONReader; decode passes decodeOrThrow to
 * decodeOrNone to get an optional instead of an exception, and equality compares command and id
 * after NFC and the payload by its own equality.
 */
#include "model/WebBridgeRequest.h"

#include "model/JSONReader.h"
#include "model/Unicode.h"

namespace tovrin {

WebBridgeRequest WebBridgeRequest::decodeOrThrow(const JSONValue& value)
{
    const JSONReader reader(value, "WebBridgeRequest");
    WebBridgeRequest request;
    // "type" wins over "command" whenever it holds a value; a null "type" falls back.
    if (auto type = reader.optionalString("type")) {
        request.type = std::move(*type);
    } else {
        // Reached only when "type" is absent or null; a missing "command" then fails the whole
        // message.
        request.type = reader.requiredString("command");
    }
    request.requestID = reader.optionalString("requestId");
    request.payload = reader.optionalValue("payload");
    return request;
}

std::optional<WebBridgeRequest> WebBridgeRequest::decode(const JSONValue& value)
{
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

bool operator==(const WebBridgeRequest& lhs, const WebBridgeRequest& rhs)
{
    return canonicallyEqual(lhs.type, rhs.type) && canonicallyEqualOptional(lhs.requestID, rhs.requestID)
        && lhs.payload == rhs.payload;
}

} // namespace tovrin
