/*
 * Checks KVTHomeWindowLayout::initialFrame, which fits a window's frame to its home page, against
 * a table of cases. Each row gives the current frame, the visible area, the page's document and
 * viewport heights, an optional preferred width and the frame expected back. The rows cover a long
 * page, a short page, preferred widths, clamping to the visible area and chrome worked out from
 * the viewport. Unusable measures or an empty visible area leave the window as it was.
 */
#include "app/mainwindow/KVTHomeWindowLayout.h"

#include <gtest/gtest.h>

#include <limits>

namespace tovrin::test {
namespace {

// The rule's cases in Qt's coordinates (y grows downward): a visible area 1000 high from y 0,
// a window 800 x 900 at (100, 50) whose page viewport is 860 high (40 of chrome).
TEST(KVTHomeWindowLayoutTest, FitsTheHomePage)
{
    // Chrome is the window height less the viewport: 900 − 860 = 40, so a page 500 high asks for a
    // window 540 high.
    const QRectF visible(0, 0, 1920, 1000);
    const QRectF window(100, 50, 800, 900);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        QRectF current;
        QRectF visible;
        double document;
        double viewport;
        std::optional<double> preferred;
        QRectF expected;
    };
    // For the long page, 1200 + 40 = 1240 is more than 1000, so the height is capped at 1000 and
    // the top moves from 50 to 0. For the right edge, 1500 + 800 passes 1920, so x becomes 1920 −
    // 800 = 1120.
    const Case cases[] = {
        {"a long page fills the visible height, moved up to fit", window, visible, 1200, 860, std::nullopt,
            QRectF(100, 0, 800, 1000)},
        {"a short page shrinks the window, top edge kept", window, visible, 500, 860, std::nullopt,
            QRectF(100, 50, 800, 540)},
        {"a wider preferred width keeps the width", window, visible, 500, 860, 1200.0, QRectF(100, 50, 800, 540)},
        {"a narrower preferred width narrows the window", window, visible, 500, 860, 600.0, QRectF(100, 50, 600, 540)},
        {"an unusable preferred width is ignored", window, visible, 500, 860, -3.0, QRectF(100, 50, 800, 540)},
        {"a top edge above the visible area comes down to its top", QRectF(100, -30, 800, 400), visible, 300, 360,
            std::nullopt, QRectF(100, 0, 800, 340)},
        {"a window past the right edge is moved in", QRectF(1500, 50, 800, 900), visible, 500, 860, std::nullopt,
            QRectF(1120, 50, 800, 540)},
        {"a window left of the visible area is moved in", QRectF(-200, 50, 800, 900), QRectF(10, 0, 1900, 1000), 500,
            860, std::nullopt, QRectF(10, 50, 800, 540)},
        {"a viewport taller than the window counts as no chrome", QRectF(100, 50, 800, 400), visible, 500, 450,
            std::nullopt, QRectF(100, 50, 800, 500)},
        {"a document height that is not a number", window, visible, nan, 860, std::nullopt, window},
        {"a zero document height", window, visible, 0, 860, std::nullopt, window},
        {"an infinite viewport", window, visible, 500, std::numeric_limits<double>::infinity(), std::nullopt, window},
        {"an empty visible area", window, QRectF(0, 0, 0, 1000), 500, 860, std::nullopt, window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row goes through initialFrame on its own. The trace names the row that failed, and
        // the stream prints the frame that came back.
        const QRectF fitted
            = KVTHomeWindowLayout::initialFrame(c.current, c.visible, c.document, c.viewport, c.preferred);
        EXPECT_EQ(fitted, c.expected) << fitted.x() << "," << fitted.y() << " " << fitted.width() << "x"
                                      << fitted.height();
    }
}

} // namespace
} // namespace tovrin::test
