#pragma once

#include "model/AppSettings.h"

#include <QFont>

#include <cstdint>
#include <string_view>

namespace tovrin {

// Fonts of the word windows. Every size is in device-independent pixels (a pixel size, never a
// point size), so that the windows' geometry matches their layout numbers on every screen.

// The family name that stands for the system font.
inline constexpr std::string_view systemFontFamilyName = ".AppleSystemUIFont";

// The font of the word windows' texts at `size`: the system font when `fontFamily` is
// ".AppleSystemUIFont" or names no installed family, otherwise that family; default weight.
// Drawing and every measurement of these texts use this one function.
QFont panelFont(std::string_view fontFamily, std::int64_t size);

// The system font at `size` whatever the settings say (the phonetic label, captions).
QFont systemPanelFont(std::int64_t size);

// Size of the meaning texts: `meaningFontSize` when set, else `fontSize` − 3 but at least 8;
// then clamped to 8...42.
std::int64_t meaningFontSize(const AppSettings& settings) noexcept;

// Size of the phonetic label for a word size: `fontSize` − 3 but at least 8, no upper bound.
std::int64_t phoneticFontSize(std::int64_t fontSize) noexcept;

} // namespace tovrin
