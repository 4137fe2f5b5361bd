#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// The form check of login links, "zentrovia://auth-callback?code=…[&position_request_id=<uuid>]",
// from the raw text. Pure functions; the one-time code they read is never logged.
struct KVTLoginURLParser {
    // What a well-formed login link carries.
    struct Form {
        // The one-time code as decoded and trimmed of white space and line breaks; possibly
        // empty (the caller tells the user).
        std::string code;
        // The position request id, a lower-case UUID, when the link carries one.
        std::optional<std::string> positionRequestID;
    };

    // The link's contents when its form is right, else none: no user part, port or fragment; the
    // path empty or "/"; exactly one item named "code" and at most one named
    // "position_request_id" (names compared exactly, no other item); a present position request
    // id, trimmed as the code is, is a lower-case UUID. The scheme and host are the caller's to check.
    static std::optional<Form> read(std::string_view raw);
};

} // namespace tovrin
