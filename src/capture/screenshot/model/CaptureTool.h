#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tovrin {

// The editor's tools. What a press inside the selection does: `selection` grabs an
// annotation or moves the selection; `arrow`, `rectangle` and `mosaic` draw one; `text`
// opens a text box. The text of each case is its name.
enum class CaptureTool { selection, arrow, text, rectangle, mosaic };

// Every tool, in the toolbar's order.
inline constexpr std::array<CaptureTool, 5> allCaptureTools{
    CaptureTool::selection, CaptureTool::arrow, CaptureTool::text, CaptureTool::rectangle, CaptureTool::mosaic};

// "selection", "arrow", "text", "rectangle" or "mosaic".
std::string_view rawValue(CaptureTool tool) noexcept;

// The tool whose text equals `text` exactly, none for any other text.
std::optional<CaptureTool> captureToolFromRawValue(std::string_view text) noexcept;

// What an export hands on: `recognize` gives the image to the session's caller, `save`
// writes it to a file the user picks, `copy` puts it on the clipboard.
enum class CaptureExportAction { recognize, save, copy };

} // namespace tovrin
