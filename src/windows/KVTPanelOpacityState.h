#pragma once

#include <cstdint>
#include <optional>

namespace tovrin {

// The see-through state of one word window: its transparency, whether the pointer is over it or
// the left button went down on it (either makes it fully opaque: emphasis), and the flash factor.
struct KVTPanelOpacityState {
    // The highest transparency a window takes.
    static constexpr std::int64_t maximumTransparencyPercent = 80;

    std::int64_t transparencyPercent = 0;
    bool pointerInside = false;
    bool isInteracting = false;
    double flashMultiplier = 1.0;

    // 1 while emphasized; otherwise (1 − transparency / 100) × the multiplier, with the
    // transparency clamped to 0...80 and the multiplier to 0...1 (infinite or NaN count as 1).
    double alpha() const noexcept;

    bool isEmphasized() const noexcept { return pointerInside || isInteracting; }

    // Sets both flags; true when that begins emphasis (from neither hovered nor pressed to either).
    bool setEmphasis(bool newPointerInside, bool newIsInteracting) noexcept
    {
        const bool begins = !isEmphasized() && (newPointerInside || newIsInteracting);
        pointerInside = newPointerInside;
        isInteracting = newIsInteracting;
        return begins;
    }

    // Stores a user transparency: none as 0, clamped to 0...80.
    void setTransparencyPercent(std::optional<std::int64_t> percent) noexcept;

    friend bool operator==(const KVTPanelOpacityState&, const KVTPanelOpacityState&) = default;
};

} // namespace tovrin
