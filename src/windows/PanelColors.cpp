/*
 * Turns the hex colour texts of the settings into `QColor`s for the follow card and the floating
 * control. `settingsColor` parses a hex text and falls back to a fixed or palette colour.
 * `toQColor` maps the secondary kind to the palette. Both `from` builders combine these and get
 * the phonetic colour from `kvtReadableText` with a fixed fallback text.
 */
#include "windows/PanelColors.h"

namespace tovrin {

namespace {

// Passed to `kvtReadableText` as the fallback text for the phonetic colour.
constexpr std::string_view phoneticFallbackHex = "#8BB4F8";

} // namespace

QColor toQColor(const DisplayColor& color, const QPalette& palette)
{
    if (color.isSecondary()) {
        // The secondary kind ignores the colour's components and takes the Active group's
        // placeholder-text colour.
        return palette.color(QPalette::Active, QPalette::PlaceholderText);
    }
    return QColor::fromRgbF(
        static_cast<float>(color.red), static_cast<float>(color.green), static_cast<float>(color.blue));
}

QColor settingsColor(std::string_view hex, const QColor& fallback)
{
    if (const auto parsed = parseHexColor(hex)) {
        // A default `QPalette` is passed here, so the caller's palette plays no part in a parsed
        // settings colour.
        return toQColor(*parsed, QPalette());
    }
    return fallback;
}

QColor primaryLabelColor(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QColor fallbackYellow()
{
    return QColor(Qt::yellow);
}

QColor fallbackBlue()
{
    return QColor(Qt::blue);
}

QColor fallbackBlack()
{
    return QColor(Qt::black);
}

QColor withOpacity(QColor color, double opacity)
{
    // Multiplies the existing alpha, for example 0.8 × 0.45 gives 0.36.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

FollowCardColors FollowCardColors::from(const AppSettings& settings, const QPalette& palette)
{
    // The initialiser order must follow the struct's fields: word, meaning, background, outline,
    // phonetic.
    return {
        settingsColor(settings.wordColor, fallbackYellow()),
        settingsColor(settings.meaningColor, primaryLabelColor(palette)),
        settingsColor(settings.backgroundColor, fallbackBlack()),
        withOpacity(settingsColor(settings.phoneticColor, fallbackBlue()), 0.45),
        withOpacity(
            toQColor(kvtReadableText(settings.phoneticColor, settings.backgroundColor, phoneticFallbackHex), palette),
            0.72),
    };
}

FloatingControlColors FloatingControlColors::from(const AppSettings& settings, const QPalette& palette)
{
    // The control colour comes from `kvtControlForeground` of the meaning and background texts,
    // converted with the caller's palette.
    return {
        toQColor(kvtControlForeground(settings.meaningColor, settings.backgroundColor), palette),
        settingsColor(settings.meaningColor, primaryLabelColor(palette)),
        settingsColor(settings.backgroundColor, fallbackBlack()),
        toQColor(kvtReadableText(settings.phoneticColor, settings.backgroundColor, phoneticFallbackHex), palette),
    };
}

} // namespace tovrin
