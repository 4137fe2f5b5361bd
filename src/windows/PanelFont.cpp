/*
 * Builds the QFont used for the word windows' texts from a settings family and size, falling back
 * to the system font, and derives the smaller sizes of meaning texts and phonetic labels from a
 * word size. Every font passes its size through usablePixelSize, so no value from the settings
 * reaches Qt unclamped.
 */
#include "windows/PanelFont.h"

#include <QFontDatabase>
#include <QString>

#include <algorithm>
#include <limits>

namespace tovrin {

namespace {

// A pixel size Qt can use: a font size from the settings file may be anything, and Qt ignores
// sizes below 1 and allocates glyph caches for absurd ones.
int usablePixelSize(std::int64_t size) noexcept
{
    constexpr std::int64_t largest = 1024;
    return static_cast<int>(std::clamp<std::int64_t>(size, 1, largest));
}

} // namespace

QFont systemPanelFont(std::int64_t size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(QFont::Normal);
    font.setPixelSize(usablePixelSize(size));
    return font;
}

QFont panelFont(std::string_view fontFamily, std::int64_t size)
{
    // A blank or uninstalled family also falls back to the system font below, rather than leaving
    // the choice to Qt's own family substitution.
    if (fontFamily == systemFontFamilyName) {
        return systemPanelFont(size);
    }
    const QString family = QString::fromUtf8(fontFamily.data(), static_cast<qsizetype>(fontFamily.size()));
    if (family.trimmed().isEmpty() || !QFontDatabase::hasFamily(family)) {
        return systemPanelFont(size);
    }
    QFont font(family);
    font.setWeight(QFont::Normal);
    font.setPixelSize(usablePixelSize(size));
    return font;
}

std::int64_t meaningFontSize(const AppSettings& settings) noexcept
{
    // The guard keeps fontSize − 3 from overflowing below the smallest int64; for example,
    // fontSize 14 gives 11 and fontSize 9 gives 8, unless meaningFontSize is set.
    const std::int64_t derived = settings.fontSize > std::numeric_limits<std::int64_t>::min() + 3
        ? std::max<std::int64_t>(settings.fontSize - 3, 8)
        : 8;
    return std::clamp<std::int64_t>(settings.meaningFontSize.value_or(derived), 8, 42);
}

std::int64_t phoneticFontSize(std::int64_t fontSize) noexcept
{
    if (fontSize < std::numeric_limits<std::int64_t>::min() + 3) {
        return 8;
    }
    return std::max<std::int64_t>(fontSize - 3, 8);
}

} // namespace tovrin
