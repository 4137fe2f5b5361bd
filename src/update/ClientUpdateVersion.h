#pragma once

#include <string_view>

namespace tovrin {

// Version texts of the client: three dot-separated decimal parts, each an unsigned 64-bit
// number ("6.20250315.2").
class ClientUpdateVersion {
public:
    ClientUpdateVersion() = delete;

    // A version the service may offer: the first part 6, the second written with exactly
    // eight digits, the third not 0.
    static bool isValidTarget(std::string_view version) noexcept;

    // True when `candidate` is a valid target and greater than `current` (which need only
    // read as three parts), comparing part by part.
    static bool isNewer(std::string_view candidate, std::string_view current) noexcept;
};

} // namespace tovrin
