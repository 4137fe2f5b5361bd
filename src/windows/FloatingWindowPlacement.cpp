/*
 * Copies a placement into the settings. The origin, screen and relative fields are always
 * overwritten, but only the size pair of the placement's own layout is written, so the other
 * layout's saved size survives.
 */
#include "windows/FloatingWindowPlacement.h"

namespace tovrin {

void FloatingWindowPlacement::writeInto(AppSettings& settings) const
{
    settings.meaningWindowX = origin.x;
    settings.meaningWindowY = origin.y;
    settings.meaningWindowScreenID = screenID;
    settings.meaningWindowRelativeX = relativeX;
    settings.meaningWindowRelativeY = relativeY;
    if (isExpanded) {
        settings.floatingWindowExpandedWidth = size.width;
        settings.floatingWindowExpandedHeight = size.height;
    } else {
        settings.floatingWindowCompactWidth = size.width;
        settings.floatingWindowCompactHeight = size.height;
    }
}

} // namespace tovrin
