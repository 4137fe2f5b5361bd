#pragma once

#include <optional>
#include <string_view>

namespace tovrin {

// A colour to draw with, independent of any toolkit: an opaque sRGB colour, or the
// platform's colour for secondary content (whose components are then unused). The windows
// turn it into their toolkit's colour.
struct DisplayColor {
    enum class Kind { rgb, secondary };

    Kind kind = Kind::rgb;
    // Components from 0 to 1.
    double red = 0;
    double green = 0;
    double blue = 0;

    static constexpr DisplayColor rgb(double r, double g, double b) { return {Kind::rgb, r, g, b}; }
    static constexpr DisplayColor white() { return rgb(1, 1, 1); }
    static constexpr DisplayColor black() { return rgb(0, 0, 0); }
    static constexpr DisplayColor secondary() { return {Kind::secondary, 0, 0, 0}; }

    bool isSecondary() const noexcept { return kind == Kind::secondary; }

    friend bool operator==(const DisplayColor&, const DisplayColor&) = default;
};

// Reads a colour text: characters that are not letters, marks or digits are trimmed from
// both ends (the number sign, surrounding spaces), and exactly six ASCII hexadecimal digits
// (red, green, blue) must remain. None when the text cannot be read.
std::optional<DisplayColor> parseHexColor(std::string_view text);

// sRGB relative luminance, 0 to 1.
double relativeLuminance(const DisplayColor& color) noexcept;
// (the larger + 0.05) / (the smaller + 0.05).
double contrastRatio(double luminanceA, double luminanceB) noexcept;

// The colour of the text, or `fallback` when it cannot be read.
DisplayColor colorFromHex(std::string_view text, const DisplayColor& fallback);

// Colour for text of the colour `hex` on the background `against`: `hex` when it reaches
// a contrast of 2.2, else `fallbackHex` when that does, else white on a dark and black on
// a light background. With an unreadable background: `fallbackHex`, or the secondary colour.
DisplayColor kvtReadableText(std::string_view hex, std::string_view against, std::string_view fallbackHex);

// Colour for a control drawn in `hex` on the background `against`: `hex` when it reaches
// a contrast of 4.5, else whichever of white and black contrasts more (white on a tie).
// White when the background cannot be read.
DisplayColor kvtControlForeground(std::string_view hex, std::string_view against);

} // namespace tovrin
