/*
 * Tests the colour helpers: parsing hex texts, relative luminance and contrast ratio, and two
 * choosers that pick a text or control colour legible on a background, stepping to fallbacks when
 * a colour is unreadable or lacks contrast.
 */
#include "model/DisplayColor.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

// No case parses to this colour, so getting it back from colorFromHex shows the text was refused.
const DisplayColor fallback = DisplayColor::rgb(0.5, 0.25, 0.125);
const DisplayColor ffd769 = DisplayColor::rgb(1.0, 215 / 255.0, 105 / 255.0);

// A text is accepted with or without '#', in any letter case, with surrounding whitespace (an
// ideographic space too) and a trailing semicolon. It must hold exactly six ASCII hex digits, and
// any other trailing character stays and makes the text fail.
TEST(DisplayColor, ReadsColourTexts)
{
    const struct {
        std::string text;
        std::optional<DisplayColor> expected;
    } cases[] = {
        {"#FFD769", ffd769},
        {"FFD769", ffd769},
        {"ffd769", ffd769},
        {"#fFd769", ffd769},
        {"  #FFD769  ", ffd769},
        {"\t#FFD769\n", ffd769},
        {"#FFD769;", ffd769},
        {"\xE3\x80\x80#FFD769", ffd769}, // ideographic space
        {"#000000", DisplayColor::black()},
        {"#FFFFFF", DisplayColor::white()},
        {"#010203", DisplayColor::rgb(1 / 255.0, 2 / 255.0, 3 / 255.0)},
        {"#FFD76", std::nullopt},
        {"#FFD7690", std::nullopt},
        {"#FF D769", std::nullopt},
        {"#GGGGGG", std::nullopt},
        {"#\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96",
            std::nullopt}, // full-width digits
        {"#FFD769\xC3\xA9", std::nullopt}, // a letter at the end is kept
        {"#FFD76\xCC\x81", std::nullopt}, // a mark at the end is kept
        {"0xFFD769", std::nullopt},
        {"#+FFD76", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseHexColor(c.text), c.expected) << c.text;
        EXPECT_EQ(colorFromHex(c.text, fallback), c.expected.value_or(fallback)) << c.text;
    }
}

TEST(DisplayColor, RelativeLuminance)
{
    EXPECT_DOUBLE_EQ(relativeLuminance(DisplayColor::white()), 1.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(DisplayColor::black()), 0.0);
    EXPECT_NEAR(relativeLuminance(*parseHexColor("#1C2026")), 0.014198, 1e-6);
    // Below the linear threshold the component is divided by 12.92.
    EXPECT_NEAR(relativeLuminance(*parseHexColor("#0A0000")), 0.2126 * (10 / 255.0) / 12.92, 1e-12);
    // The ratio is symmetric: (1.0 + 0.05) / (0.0 + 0.05) = 21 in either order.
    EXPECT_NEAR(contrastRatio(1.0, 0.0), 21.0, 1e-12);
    EXPECT_NEAR(contrastRatio(0.0, 1.0), 21.0, 1e-12);
}

// The hex colour is kept when its contrast with the background is high enough (about 2.23 passes,
// 2.19 does not). Otherwise the fallback is tried, and failing that, white is used on a dark
// background and black on a light one. With an unreadable background, the fallback is returned
// unchecked, or secondary() when it doesn't parse.
TEST(DisplayColor, ReadableTextNeedsAContrastOfTwoPointTwo)
{
    const auto white = DisplayColor::white();
    const auto black = DisplayColor::black();
    const struct {
        const char* hex;
        const char* background;
        const char* fallbackHex;
        DisplayColor expected;
    } cases[] = {
        {"#8BB4F8", "#1C2026", "#FFFFFF", *parseHexColor("#8BB4F8")}, // about 7.8
        {"#565656", "#1C2026", "#E8ECF1", *parseHexColor("#565656")}, // about 2.23
        {"#555555", "#1C2026", "#E8ECF1", *parseHexColor("#E8ECF1")}, // about 2.19: the second choice
        {"#2A2E34", "#1C2026", "#333333", white}, // neither: dark background
        {"#2A2E34", "#1C2026", "not a colour", white},
        {"#EEEEEE", "#F4F4F4", "#DDDDDD", black}, // neither: light background
        {"bad", "#1C2026", "#8BB4F8", *parseHexColor("#8BB4F8")},
        {"#8BB4F8", "unreadable", "#E8ECF1", *parseHexColor("#E8ECF1")},
        {"#8BB4F8", "unreadable", "#E8ECF", DisplayColor::secondary()},
        {"#8BB4F8", "", "", DisplayColor::secondary()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kvtReadableText(c.hex, c.background, c.fallbackHex), c.expected)
            << c.hex << " on " << c.background << " / " << c.fallbackHex;
    }
}

// The hex colour is kept at a contrast of about 4.55 but not 4.49. Otherwise, or when it doesn't
// parse, whichever of white or black contrasts more with the background is chosen. An unreadable
// background gives white.
TEST(DisplayColor, ControlForegroundNeedsAContrastOfFourPointFive)
{
    const auto white = DisplayColor::white();
    const auto black = DisplayColor::black();
    const struct {
        const char* hex;
        const char* background;
        DisplayColor expected;
    } cases[] = {
        {"#878787", "#1C2026", *parseHexColor("#878787")}, // about 4.55
        {"#868686", "#1C2026", white}, // about 4.49
        {"#FFD769", "#1C2026", *parseHexColor("#FFD769")},
        {"#000000", "#FFFFFF", black},
        {"not a colour", "#1C2026", white},
        {"not a colour", "#FFFFFF", black},
        {"#000000", "unreadable", white},
        // White and black tie at a background luminance of about 0.17913.
        {"#76766D", "#76766D", white}, // luminance just below the tie
        {"#79792B", "#79792B", black}, // just above it
        {"#757575", "#757575", white}, // about 0.178
        {"#767676", "#767676", black},
    };
    // The tie comes from 1.05 / (L + 0.05) = (L + 0.05) / 0.05, so (L + 0.05)^2 = 0.0525 and L is
    // about 0.17913.
    for (const auto& c : cases) {
        EXPECT_EQ(kvtControlForeground(c.hex, c.background), c.expected) << c.hex << " on " << c.background;
    }
}

} // namespace
