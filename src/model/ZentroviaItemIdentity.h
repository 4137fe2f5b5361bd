#pragma once

#include <string_view>

namespace tovrin {

// The one rule for item ids: exactly 20 bytes, each an ASCII digit or lower-case letter.
struct ZentroviaItemIdentity {
    static bool isValid(std::string_view text) noexcept;
};

} // namespace tovrin
