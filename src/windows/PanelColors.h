#pragma once

#include "model/AppSettings.h"
#include "model/DisplayColor.h"

#include <QColor>
#include <QPalette>

#include <string_view>

namespace tovrin {

// The one conversion of a DisplayColor into Qt: an sRGB colour as it is, the secondary kind as
// the palette's placeholder-text colour.
QColor toQColor(const DisplayColor& color, const QPalette& palette);

// The colour a hex text of the settings gives, or `fallback` when the text does not read as six
// hexadecimal digits.
QColor settingsColor(std::string_view hex, const QColor& fallback);

// The platform's standard colours that stand in for unreadable settings.
QColor primaryLabelColor(const QPalette& palette);
QColor fallbackYellow();
QColor fallbackBlue();
QColor fallbackBlack();

// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);

// The colours of the follow card, derived from the settings.
struct FollowCardColors {
    QColor word; // wordColor, else yellow
    QColor meaning; // meaningColor, else the primary label colour
    QColor background; // backgroundColor, else black
    QColor outline; // phoneticColor (else blue) at 0.45
    QColor phonetic; // readable phoneticColor against the background, at 0.72

    static FollowCardColors from(const AppSettings& settings, const QPalette& palette);
};

// The colours of the floating control window, derived from the settings.
struct FloatingControlColors {
    QColor control; // kvtControlForeground of meaningColor against backgroundColor
    QColor text; // meaningColor, else the primary label colour
    QColor background; // backgroundColor, else black
    QColor phonetic; // readable phoneticColor against the background (the label fades it)

    static FloatingControlColors from(const AppSettings& settings, const QPalette& palette);
};

} // namespace tovrin
