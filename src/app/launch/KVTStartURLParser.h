#pragma once

#include <string_view>

namespace tovrin {

// The strict reader of learning-start links, "zentrovia://kvt/start" from the raw text. Pure.
struct KVTStartURLParser {
    // True when the link reads; scheme and host are "zentrovia" and "kvt" in any letter case; it
    // has no user part, port, query (not even an empty "?") or fragment; and its path is exactly
    // "/start".
    static bool accepts(std::string_view raw);
};

} // namespace tovrin
