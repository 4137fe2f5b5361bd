/*
 * Converts between Qt global coordinates and bottom-up screen coordinates by storing only the
 * primary screen's left and bottom edges, read once at construction. A ScreenSpace keeps those
 * values if the screens change later, so a fresh one comes from current().
 */
#include "windows/ScreenSpace.h"

#include <QGuiApplication>
#include <QScreen>

namespace tovrin {

ScreenSpace::ScreenSpace(const QRect& primaryGeometry) noexcept
    : primaryLeft_(primaryGeometry.x())
    , primaryBottom_(static_cast<double>(primaryGeometry.y()) + primaryGeometry.height())
{ }

ScreenSpace ScreenSpace::current()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return ScreenSpace(primary ? primary->geometry() : QRect());
}

QPointF ScreenSpace::fromGlobal(const QPointF& global) const noexcept
{
    return {global.x() - primaryLeft_, primaryBottom_ - global.y()};
}

QPointF ScreenSpace::toGlobal(const QPointF& screen) const noexcept
{
    return {screen.x() + primaryLeft_, primaryBottom_ - screen.y()};
}

QRectF ScreenSpace::fromGlobal(const QRectF& global) const noexcept
{
    // For example, with a primary screen at 0,0 of 1920×1080, global rect (100, 200, 300×100) has
    // its bottom at global y 300, so its screen y is 1080 − 300 = 780.
    return {
        global.x() - primaryLeft_, primaryBottom_ - (global.y() + global.height()), global.width(), global.height()};
}

QRectF ScreenSpace::toGlobal(const QRectF& screen) const noexcept
{
    return {
        screen.x() + primaryLeft_, primaryBottom_ - (screen.y() + screen.height()), screen.width(), screen.height()};
}

} // namespace tovrin
