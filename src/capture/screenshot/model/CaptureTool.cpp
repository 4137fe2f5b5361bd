/*
 * Maps each tool to its fixed text and back.
 */
#include "capture/screenshot/model/CaptureTool.h"

namespace tovrin {

std::string_view rawValue(CaptureTool tool) noexcept
{
    switch (tool) {
    case CaptureTool::selection:
        return "selection";
    case CaptureTool::arrow:
        return "arrow";
    case CaptureTool::text:
        return "text";
    case CaptureTool::rectangle:
        return "rectangle";
    case CaptureTool::mosaic:
        return "mosaic";
    }
    // Reached only for a value outside the enumerators.
    return "selection";
}

std::optional<CaptureTool> captureToolFromRawValue(std::string_view text) noexcept
{
    // A linear search over the five tools through `rawValue`; matching is exact and
    // case-sensitive, so "Arrow" gives none.
    for (const CaptureTool tool : allCaptureTools) {
        if (rawValue(tool) == text) {
            return tool;
        }
    }
    return std::nullopt;
}

} // namespace tovrin
