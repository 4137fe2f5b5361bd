#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// The strict reader of position requests, "zentrovia://kvt/sync-position?v=1&request_id=<uuid>"
// with an optional "activate=1", from the raw text of the link. Pure functions.
struct KVTSyncPositionURLParser {
    // True when the link reads, its scheme and host are "zentrovia" and "kvt" in any letter
    // case and its path is exactly "/sync-position" (as written).
    static bool targetsCommand(std::string_view raw);

    // The request id of a well-formed position request, else none: no user part, port or
    // fragment; a query of 2 or 3 "name=value" pieces named exactly "v" (value "1"),
    // "request_id" (a lower-case UUID) and optionally "activate" (value "1"), each once, in any
    // order; values compared as written.
    static std::optional<std::string> requestID(std::string_view raw);

    // True when the request is well formed and asks to bring the client forward ("activate=1").
    static bool activatesClient(std::string_view raw);
};

} // namespace tovrin
