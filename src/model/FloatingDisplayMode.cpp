/*
 * Converts display modes to their JSON texts and back; the reverse lookup scans
 * allFloatingDisplayModes, so a mode absent from that array never reads back.
 */
#include "model/FloatingDisplayMode.h"

namespace tovrin {

std::string_view rawValue(FloatingDisplayMode mode) noexcept
{
    switch (mode) {
    case FloatingDisplayMode::single:
        return "single";
    case FloatingDisplayMode::twoLine:
        return "two-line";
    case FloatingDisplayMode::split:
        return "split";
    }
    // Only an out-of-range value gets here; it writes as "two-line".
    return "two-line";
}

std::optional<FloatingDisplayMode> floatingDisplayModeFromRawValue(std::string_view text) noexcept
{
    for (const auto mode : allFloatingDisplayModes) {
        if (rawValue(mode) == text) {
            return mode;
        }
    }
    return std::nullopt;
}

} // namespace tovrin
