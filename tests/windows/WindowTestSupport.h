#pragma once

#include "model/AppSettings.h"

#include <QColor>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace tovrin::test {

// Whether a font for Simplified Chinese is installed (without one, Chinese draws as boxes).
inline bool hasSimplifiedChineseFont()
{
    return !QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty();
}

inline constexpr const char* missingChineseFontMessage
    = "no Simplified Chinese font is installed; install fonts-wqy-microhei (scripts/setup does)";

// Grabs `widget` into a PNG named `name` in the build folder's screenshots/ and names the file
// in the log; returns the image (physical pixels).
inline QImage saveScreenshot(QWidget& widget, const std::string& name)
{
    QDir().mkpath(QStringLiteral(TOVRIN_SCREENSHOT_DIR));
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QString path = QStringLiteral(TOVRIN_SCREENSHOT_DIR "/") + QString::fromStdString(name) + ".png";
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    std::cout << "screenshot: " << path.toStdString() << std::endl;
    return image;
}

// The colour of a pixel, alpha included.
inline QColor pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

// Whether two colours are equal within `tolerance` per channel (alpha included).
inline bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// How many pixels of `image` inside `area` are within `tolerance` of `color`.
inline int countPixels(const QImage& image, const QRect& area, const QColor& color, int tolerance = 40)
{
    int count = 0;
    const QRect bounded = area & image.rect();
    for (int y = bounded.top(); y <= bounded.bottom(); ++y) {
        for (int x = bounded.left(); x <= bounded.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && std::abs(c.red() - color.red()) <= tolerance
                && std::abs(c.green() - color.green()) <= tolerance && std::abs(c.blue() - color.blue()) <= tolerance) {
                ++count;
            }
        }
    }
    return count;
}

// The default (dark) settings in a layout.
inline AppSettings darkSettings(FloatingDisplayMode mode = FloatingDisplayMode::twoLine)
{
    AppSettings settings;
    settings.displayMode = mode;
    return settings;
}

// Light colours in a layout.
inline AppSettings lightSettings(FloatingDisplayMode mode = FloatingDisplayMode::twoLine)
{
    AppSettings settings;
    settings.displayMode = mode;
    settings.wordColor = "#9A3B00";
    settings.phoneticColor = "#2457B8";
    settings.meaningColor = "#1F2328";
    settings.backgroundColor = "#F7F4EC";
    return settings;
}

} // namespace tovrin::test
