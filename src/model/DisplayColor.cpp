/*
 * Reads six-digit hex colour texts and picks legible foreground colours by sRGB relative luminance
 * and contrast ratio. Each candidate is parsed and measured against the parsed background, and
 * kept only when it clears its threshold: 2.2 for text, 4.5 for controls. Otherwise the choice
 * falls back to another candidate, to white or black, or to the secondary colour.
 */
#include "model/DisplayColor.h"

#include "model/HexDigit.h"
#include "model/Unicode.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace tovrin {

namespace {

constexpr double readableTextContrast = 2.2;
constexpr double controlContrast = 4.5;

bool isLetterMarkOrNumber(char32_t c) noexcept
{
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// The text without the characters at either end that are not letters, marks or numbers.
std::string_view trimmedToAlphanumerics(std::string_view text)
{
    // begin starts at text.size() to mean no letter seen yet; end moves past each letter, mark or
    // number, so trailing punctuation stays outside.
    std::size_t begin = text.size();
    std::size_t end = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        // decodeUTF8 moves offset past the character it reads, so start to offset spans that
        // character's bytes.
        const char32_t c = decodeUTF8(text, offset);
        if (isLetterMarkOrNumber(c)) {
            if (begin == text.size()) {
                begin = start;
            }
            end = offset;
        }
    }
    // For "#FFD769 " this gives "FFD769"; a text with no letter, mark or number gives an empty
    // view.
    return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

double linearised(double component) noexcept
{
    // Undoes the sRGB curve: linear up to 0.04045, a 2.4 power above; 0.5 becomes about 0.214.
    return component <= 0.04045 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

} // namespace

std::optional<DisplayColor> parseHexColor(std::string_view text)
{
    const auto digits = trimmedToAlphanumerics(text);
    // Six ASCII digits are six bytes; anything else is either another length or not ASCII.
    if (digits.size() != 6) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : digits) {
        const int digit = hexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    // Example "#1C2026": value 0x1C2026, so red 28/255 ≈ 0.110, green 32/255 ≈ 0.125, blue 38/255
    // ≈ 0.149.
    return DisplayColor::rgb(((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0);
}

double relativeLuminance(const DisplayColor& color) noexcept
{
    return 0.2126 * linearised(color.red) + 0.7152 * linearised(color.green) + 0.0722 * linearised(color.blue);
}

double contrastRatio(double luminanceA, double luminanceB) noexcept
{
    const double lighter = std::max(luminanceA, luminanceB);
    const double darker = std::min(luminanceA, luminanceB);
    return (lighter + 0.05) / (darker + 0.05);
}

DisplayColor colorFromHex(std::string_view text, const DisplayColor& fallback)
{
    return parseHexColor(text).value_or(fallback);
}

DisplayColor kvtReadableText(std::string_view hex, std::string_view against, std::string_view fallbackHex)
{
    const auto background = parseHexColor(against);
    if (!background) {
        return colorFromHex(fallbackHex, DisplayColor::secondary());
    }
    const double backgroundLuminance = relativeLuminance(*background);
    for (const auto candidateText : {hex, fallbackHex}) {
        const auto candidate = parseHexColor(candidateText);
        if (candidate && contrastRatio(relativeLuminance(*candidate), backgroundLuminance) >= readableTextContrast) {
            return *candidate;
        }
    }
    // Neither candidate reaches 2.2; a luminance below 0.5 counts as a dark background.
    return backgroundLuminance < 0.5 ? DisplayColor::white() : DisplayColor::black();
}

DisplayColor kvtControlForeground(std::string_view hex, std::string_view against)
{
    const auto background = parseHexColor(against);
    if (!background) {
        return DisplayColor::white();
    }
    const double backgroundLuminance = relativeLuminance(*background);
    const auto color = parseHexColor(hex);
    if (color && contrastRatio(relativeLuminance(*color), backgroundLuminance) >= controlContrast) {
        return *color;
    }
    // These are contrastRatio against white (luminance 1) and black (0). On a tie the comparison
    // is false and white is returned. Example: background luminance 0.2 gives white 4.2 and black
    // 5.0, so black.
    const double whiteContrast = 1.05 / (backgroundLuminance + 0.05);
    const double blackContrast = (backgroundLuminance + 0.05) / 0.05;
    return whiteContrast < blackContrast ? DisplayColor::black() : DisplayColor::white();
}

} // namespace tovrin
