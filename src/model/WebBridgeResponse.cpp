/*
 * Builds the JSON reply to a page message; encode leaves out requestId when absent but always
 * writes payload, and equality compares the texts after NFC.
 */
#include "model/WebBridgeResponse.h"

#include "model/Unicode.h"

namespace tovrin {

JSONValue WebBridgeResponse::encode() const
{
    JSONValue::Object object;
    object.emplace("type", type);
    if (requestID) {
        object.emplace("requestId", *requestID);
    }
    object.emplace("payload", payload);
    return object;
}

bool operator==(const WebBridgeResponse& lhs, const WebBridgeResponse& rhs)
{
    return canonicallyEqual(lhs.type, rhs.type) && canonicallyEqualOptional(lhs.requestID, rhs.requestID)
        && lhs.payload == rhs.payload;
}

} // namespace tovrin
