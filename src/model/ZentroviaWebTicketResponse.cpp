/*
 * Decodes and encodes the web-ticket answer: one required ticket and two optional texts, all kept
 * as sent. Encoding always writes the ticket and adds each optional key only when it is set.
 */
#include "model/ZentroviaWebTicketResponse.h"

#include "model/JSONReader.h"
#include "model/Unicode.h"

namespace tovrin {

ZentroviaWebTicketResponse ZentroviaWebTicketResponse::decodeOrThrow(const JSONValue& value)
{
    const JSONReader reader(value, "web_ticket_response");
    ZentroviaWebTicketResponse response;
    // An absent, null or non-string ticket throws here, while the two keys below allow absence and
    // null.
    response.ticket = reader.requiredString("ticket");
    response.expiresAt = reader.optionalString("expires_at");
    response.target = reader.optionalString("target");
    return response;
}

std::optional<ZentroviaWebTicketResponse> ZentroviaWebTicketResponse::decode(const JSONValue& value)
{
    return decodeOrNone([&] { return decodeOrThrow(value); });
}

JSONValue ZentroviaWebTicketResponse::encode() const
{
    JSONValue::Object out{{"ticket", ticket}};
    if (expiresAt) {
        out.emplace("expires_at", *expiresAt);
    }
    if (target) {
        out.emplace("target", *target);
    }
    return out;
}

bool operator==(const ZentroviaWebTicketResponse& lhs, const ZentroviaWebTicketResponse& rhs)
{
    return canonicallyEqual(lhs.ticket, rhs.ticket) && canonicallyEqualOptional(lhs.expiresAt, rhs.expiresAt)
        && canonicallyEqualOptional(lhs.target, rhs.target);
}

} // namespace tovrin
