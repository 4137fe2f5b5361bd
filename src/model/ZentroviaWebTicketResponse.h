#pragma once

#include "model/JSONValue.h"

#include <optional>
#include <string>

namespace tovrin {

// The answer of the web-ticket call: a one-time ticket for opening a service page. The
// expiry and target are carried in the service's own notation, not interpreted.
struct ZentroviaWebTicketResponse {
    std::string ticket;
    std::optional<std::string> expiresAt;
    std::optional<std::string> target;

    // "ticket" a required string (an empty one decodes); "expires_at" and "target"
    // optional strings.
    static ZentroviaWebTicketResponse decodeOrThrow(const JSONValue& value);
    static std::optional<ZentroviaWebTicketResponse> decode(const JSONValue& value);
    JSONValue encode() const;

    friend bool operator==(const ZentroviaWebTicketResponse& lhs, const ZentroviaWebTicketResponse& rhs);
};

} // namespace tovrin
