/*
 * Derives a window's alpha from its transparency, emphasis flags and flash multiplier, clamping
 * each field again when it is read.
 */
#include "windows/KVTPanelOpacityState.h"

#include <algorithm>
#include <cmath>

namespace tovrin {

double KVTPanelOpacityState::alpha() const noexcept
{
    if (isEmphasized()) {
        return 1.0;
    }
    const double transparency
        = static_cast<double>(std::clamp<std::int64_t>(transparencyPercent, 0, maximumTransparencyPercent));
    const double multiplier = std::isfinite(flashMultiplier) ? std::clamp(flashMultiplier, 0.0, 1.0) : 1.0;
    // Transparency 95 is read as 80, and with multiplier 0.5 this gives (1 − 0.8) × 0.5 = 0.1.
    return (1.0 - transparency / 100.0) * multiplier;
}

void KVTPanelOpacityState::setTransparencyPercent(std::optional<std::int64_t> percent) noexcept
{
    transparencyPercent = std::clamp<std::int64_t>(percent.value_or(0), 0, maximumTransparencyPercent);
}

} // namespace tovrin
