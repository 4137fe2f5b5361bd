#pragma once

#include <QColor>

#include <array>

namespace tovrin {

// The editor's six drawing colours, fixed sRGB values in the toolbar's order: red, yellow,
// green, blue, white, black. Red is also the colour of a new editor.
struct CapturePalette {
    static QColor red() { return QColor::fromRgb(0xF0, 0x3E, 0x3E); }
    static QColor yellow() { return QColor::fromRgb(0xFA, 0xC8, 0x1E); }
    static QColor green() { return QColor::fromRgb(0x2F, 0xB4, 0x5A); }
    static QColor blue() { return QColor::fromRgb(0x1E, 0x7C, 0xF2); }
    static QColor white() { return QColor::fromRgb(0xFF, 0xFF, 0xFF); }
    static QColor black() { return QColor::fromRgb(0x00, 0x00, 0x00); }

    static std::array<QColor, 6> swatches() { return {red(), yellow(), green(), blue(), white(), black()}; }
};

} // namespace tovrin
