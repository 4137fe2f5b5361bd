/*
 * Checks the opacity rules of a panel state. A transparency percent kept within 0...80 and a flash
 * multiplier combine into alpha, and the pointer-inside and interacting flags override it.
 * setEmphasis stores both flags and tells whether emphasis has just begun.
 */
#include "windows/KVTPanelOpacityState.h"

#include "testsupport/NonFinite.h"

#include <gtest/gtest.h>

#include <limits>

namespace tovrin {
namespace {

using test::infinity;
using test::nan;

TEST(KVTPanelOpacityState, Alpha)
{
    // Alpha is (1 − transparency / 100) × multiplier. The multiplier is bounded to 0...1, and
    // non-finite values count as 1; for example 30 at 0.55 gives 0.7 × 0.55 = 0.385. Hovering or
    // pressing gives 1 whatever the rest.
    const struct {
        const char* name;
        std::optional<std::int64_t> transparency;
        double multiplier;
        bool pointerInside;
        bool isInteracting;
        double alpha;
    } cases[] = {
        {"transparency 30", 30, 1, false, false, 0.7},
        {"transparency 80", 80, 1, false, false, 0.2},
        {"transparency 95 is stored as 80", 95, 1, false, false, 0.2},
        {"transparency -10 is stored as 0", -10, 1, false, false, 1},
        {"no transparency", std::nullopt, 1, false, false, 1},
        {"dim phase of a flash", 30, 0.55, false, false, 0.385},
        {"hovered", 80, 0.55, true, false, 1},
        {"pressed", 80, 0.55, false, true, 1},
        {"multiplier 1.5 counts as 1", 0, 1.5, false, false, 1},
        {"multiplier -0.2 counts as 0", 30, -0.2, false, false, 0},
        {"multiplier NaN counts as 1", 30, nan, false, false, 0.7},
        {"multiplier infinite counts as 1", 30, infinity, false, false, 0.7},
    };
    for (const auto& c : cases) {
        KVTPanelOpacityState state;
        state.setTransparencyPercent(c.transparency);
        state.flashMultiplier = c.multiplier;
        state.pointerInside = c.pointerInside;
        state.isInteracting = c.isInteracting;
        EXPECT_NEAR(state.alpha(), c.alpha, 1e-12) << c.name;
    }
}

TEST(KVTPanelOpacityState, StoredTransparency)
{
    KVTPanelOpacityState state;
    state.setTransparencyPercent(95);
    EXPECT_EQ(state.transparencyPercent, 80);
    state.setTransparencyPercent(-5);
    EXPECT_EQ(state.transparencyPercent, 0);
    state.setTransparencyPercent(45);
    state.setTransparencyPercent(std::nullopt);
    // Clearing the transparency stores 0 rather than keeping the earlier 45.
    EXPECT_EQ(state.transparencyPercent, 0);
    // A value set directly is bounded where it is used.
    state.transparencyPercent = 200;
    EXPECT_DOUBLE_EQ(state.alpha(), 0.2);
}

TEST(KVTPanelOpacityState, EmphasisBeginsOnlyFromNeither)
{
    // setEmphasis returns true only when both flags were false before and at least one is true
    // after; it stores the new flags in every case.
    const struct {
        const char* name;
        bool inside;
        bool interacting;
        bool newInside;
        bool newInteracting;
        bool begins;
    } cases[] = {
        {"hover begins", false, false, true, false, true},
        {"press begins", false, false, false, true, true},
        {"both at once", false, false, true, true, true},
        {"press while hovered", true, false, true, true, false},
        {"hover while pressed", false, true, true, true, false},
        {"staying hovered", true, false, true, false, false},
        {"ending", true, true, false, false, false},
        {"staying neither", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        KVTPanelOpacityState state;
        state.pointerInside = c.inside;
        state.isInteracting = c.interacting;
        EXPECT_EQ(state.setEmphasis(c.newInside, c.newInteracting), c.begins) << c.name;
        EXPECT_EQ(state.pointerInside, c.newInside) << c.name;
        EXPECT_EQ(state.isInteracting, c.newInteracting) << c.name;
    }
}

} // namespace
} // namespace tovrin
