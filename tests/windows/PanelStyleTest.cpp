// Fonts and colours of the word windows, from the settings.
#include "windows/KVTPhoneticLabel.h"
#include "windows/PanelColors.h"
#include "windows/PanelFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

TEST(PanelFont, MeaningAndPhoneticSizes)
{
    // A set meaning size is bounded to 8...42. An unset one is the font size minus 3 under the
    // same bounds, so 22 gives 19, 10 gives 8 and 60 gives 42.
    const struct {
        const char* name;
        std::int64_t fontSize;
        std::optional<std::int64_t> meaningSize;
        std::int64_t meaning;
    } meaningCases[] = {
        {"meaning size 50 is clamped", 22, 50, 42},
        {"meaning size 5 is raised", 22, 5, 8},
        {"meaning size 30 is kept", 22, 30, 30},
        {"unset, font 10: at least 8", 10, std::nullopt, 8},
        {"unset, font 22: 19", 22, std::nullopt, 19},
        {"unset, font 60: clamped to 42", 60, std::nullopt, 42},
        {"unset, negative font", -5, std::nullopt, 8},
    };
    for (const auto& c : meaningCases) {
        AppSettings settings;
        settings.fontSize = c.fontSize;
        settings.meaningFontSize = c.meaningSize;
        EXPECT_EQ(meaningFontSize(settings), c.meaning) << c.name;
    }

    // The phonetic size is the font size minus 3 with a floor of 8 and no cap of 42: 60 gives 57,
    // and even the smallest int64 gives 8.
    const struct {
        std::int64_t fontSize;
        std::int64_t phonetic;
    } phoneticCases[] = {{60, 57}, {22, 19}, {11, 8}, {9, 8}, {0, 8}, {std::numeric_limits<std::int64_t>::min(), 8}};
    for (const auto& c : phoneticCases) {
        EXPECT_EQ(phoneticFontSize(c.fontSize), c.phonetic) << c.fontSize;
        EXPECT_EQ(KVTPhoneticLabel::font(c.fontSize).pixelSize(), c.phonetic) << c.fontSize;
    }
}

TEST(PanelFont, FamilyResolution)
{
    const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    // Any installed family other than the system one will do, so the installed case cannot pass by
    // falling back.
    QString installed = QStringLiteral("DejaVu Serif");
    if (!QFontDatabase::hasFamily(installed)) {
        for (const QString& family : QFontDatabase::families()) {
            if (family != system) {
                installed = family;
                break;
            }
        }
    }
    ASSERT_TRUE(QFontDatabase::hasFamily(installed));

    // The name ".AppleSystemUIFont", an unknown family and an empty name all resolve to the system
    // font's family, always at a pixel size and normal weight.
    const struct {
        const char* name;
        std::string family;
        QString expected;
    } cases[] = {
        {"the system font's name", ".AppleSystemUIFont", system},
        {"an installed family", installed.toStdString(), installed},
        {"a family no font has: the system font", "No Such Family Tovrin", system},
        {"an empty name: the system font", "", system},
    };
    for (const auto& c : cases) {
        const QFont font = panelFont(c.family, 22);
        EXPECT_EQ(font.family(), c.expected) << c.name;
        EXPECT_EQ(font.pixelSize(), 22) << c.name;
        EXPECT_EQ(font.pointSize(), -1) << c.name << ": pixel sizes only";
        EXPECT_EQ(font.weight(), QFont::Normal) << c.name;
    }
    // The phonetic label is the system font whatever the family.
    EXPECT_EQ(KVTPhoneticLabel::font(22).family(), system);
    // Unusable sizes still give a font of at least one pixel.
    EXPECT_EQ(panelFont(".AppleSystemUIFont", 0).pixelSize(), 1);
    // Pixel sizes are bounded to 1...1024.
    EXPECT_EQ(panelFont(".AppleSystemUIFont", 1'000'000).pixelSize(), 1024);
}

TEST(PanelColors, SettingsColoursAndFallbacks)
{
    const QPalette palette = QApplication::palette();
    // Spellings of the same colour give the same colour.
    for (const char* text : {"#FFD769", "FFD769", "ffd769", "  #ffD769 ", "#FFD769\n"}) {
        // Magenta is the fallback, so any spelling that fails to parse fails the check; a leading
        // #, letter case and surrounding whitespace make no difference.
        EXPECT_EQ(settingsColor(text, Qt::magenta), QColor(0xFF, 0xD7, 0x69)) << text;
    }

    // Each bad text is set on all four colours at once, so every fallback shows in one pass: a
    // yellow word, palette text for the meaning, a black background and a blue outline at 0.45.
    const struct {
        const char* name;
        std::string text;
    } badTexts[] = {{"empty", ""}, {"five digits", "#FFD76"}, {"seven digits", "#FFD7690"}, {"not hex", "#GGHHII"},
        {"a name", "yellow"}, {"inner blank", "#FF D769"}};
    for (const auto& c : badTexts) {
        AppSettings settings;
        settings.wordColor = settings.meaningColor = settings.backgroundColor = settings.phoneticColor = c.text;
        const FollowCardColors card = FollowCardColors::from(settings, palette);
        EXPECT_EQ(card.word, QColor(Qt::yellow)) << c.name;
        EXPECT_EQ(card.meaning, palette.color(QPalette::Active, QPalette::WindowText)) << c.name;
        EXPECT_EQ(card.background, QColor(Qt::black)) << c.name;
        QColor outline(Qt::blue);
        outline.setAlphaF(0.45F);
        EXPECT_EQ(card.outline, outline) << c.name;
        // The background does not read: the phonetic takes "#8BB4F8", at 0.72.
        QColor phonetic(0x8B, 0xB4, 0xF8);
        phonetic.setAlphaF(0.72F);
        EXPECT_EQ(card.phonetic, phonetic) << c.name;

        const FloatingControlColors window = FloatingControlColors::from(settings, palette);
        EXPECT_EQ(window.control, QColor(Qt::white)) << c.name << ": unreadable background gives white controls";
        EXPECT_EQ(window.text, palette.color(QPalette::Active, QPalette::WindowText)) << c.name;
        EXPECT_EQ(window.background, QColor(Qt::black)) << c.name;
    }
}

TEST(PanelColors, ControlsStayReadable)
{
    const QPalette palette = QApplication::palette();
    // Controls take the meaning colour unless it is too close to the background, and then take
    // white on dark and black on light; an unreadable meaning on white also gives black.
    const struct {
        const char* name;
        std::string meaning;
        std::string background;
        QColor control;
    } cases[] = {
        {"default colours: the meaning colour", "#E8ECF1", "#1C2026", QColor(0xE8, 0xEC, 0xF1)},
        {"meaning near a dark background: white", "#23272E", "#1C2026", Qt::white},
        {"meaning near a light background: black", "#F0F0F0", "#F7F4EC", Qt::black},
        {"unreadable meaning on a light background: black", "nope", "#FFFFFF", Qt::black},
    };
    for (const auto& c : cases) {
        AppSettings settings;
        settings.meaningColor = c.meaning;
        settings.backgroundColor = c.background;
        EXPECT_EQ(FloatingControlColors::from(settings, palette).control, c.control) << c.name;
    }
}

TEST(PanelColors, SecondaryIsThePlaceholderColour)
{
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::PlaceholderText, QColor(10, 20, 30));
    // secondary takes the palette's active placeholder colour; rgb takes components in 0...1, so 1
    // maps to 255.
    EXPECT_EQ(toQColor(DisplayColor::secondary(), palette), QColor(10, 20, 30));
    EXPECT_EQ(toQColor(DisplayColor::rgb(1, 0, 0), palette), QColor(255, 0, 0));
}

} // namespace
