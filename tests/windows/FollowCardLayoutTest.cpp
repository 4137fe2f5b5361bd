/*
 * Unit tests for FollowCardLayout::compute. It turns an Input of texts, display mode, optional
 * fixed width and fonts into text rectangles, line lists and a card size, without creating any
 * widget. The tests check the 8 gaps in row one, which rows each mode shows, the 80 to 640 width
 * clamp, the two-line cap on the second row, and the order in which row one's parts give way.
 * Expected numbers assume 12 of horizontal padding on each side and 8 above and below.
 */
#include "windows/FollowCardLayout.h"
#include "windows/KVTPhoneticLabel.h"
#include "windows/PanelFont.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

// U+2026, the single-character ellipsis that eliding appends.
const QString ellipsis = QString(QChar(0x2026));

// Fonts come from default-constructed AppSettings. The phonetic goes through
// KVTPhoneticLabel::text, so Input carries its bracketed form, which can be empty.
FollowCardLayout::Input input(const QString& word, const QString& phonetic, const QString& meaning,
    FloatingDisplayMode mode, std::optional<double> multilineWidth = std::nullopt)
{
    const AppSettings settings;
    FollowCardLayout::Input in;
    in.word = word;
    in.bracketedPhonetic = KVTPhoneticLabel::text(phonetic);
    in.meaning = meaning;
    in.mode = mode;
    in.multilineWidth = multilineWidth;
    in.wordFont = panelFont(settings.fontFamily, settings.fontSize);
    in.phoneticFont = KVTPhoneticLabel::font(settings.fontSize);
    in.meaningFont = panelFont(settings.fontFamily, meaningFontSize(settings));
    return in;
}

// Fractional advance, matching the layout's double-precision rectangles.
double advance(const QString& text, const QFont& font)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

TEST(FollowCardLayout, RowOneStandsEightApart)
{
    const auto withPhonetic
        = FollowCardLayout::compute(input("apple", "ˈæpəl", "n. a round fruit", FloatingDisplayMode::single));
    ASSERT_TRUE(withPhonetic.phonetic && withPhonetic.inlineMeaning);
    EXPECT_DOUBLE_EQ(withPhonetic.word.rect.left(), FollowCardLayout::horizontalPadding);
    EXPECT_NEAR(withPhonetic.phonetic->rect.left(), withPhonetic.word.rect.right() + 8, 1e-9);
    EXPECT_NEAR(withPhonetic.inlineMeaning->rect.left(), withPhonetic.phonetic->rect.right() + 8, 1e-9);
    EXPECT_EQ(withPhonetic.phonetic->text, "[ˈæpəl]");

    // No phonetic (or one that brackets to nothing): the meaning follows the word at 8.
    for (const QString& phonetic : {QString(), QStringLiteral(" [ / ] ")}) {
        const auto layout
            = FollowCardLayout::compute(input("apple", phonetic, "n. fruit", FloatingDisplayMode::single));
        EXPECT_FALSE(layout.phonetic) << phonetic.toStdString();
        ASSERT_TRUE(layout.inlineMeaning);
        EXPECT_NEAR(layout.inlineMeaning->rect.left(), layout.word.rect.right() + 8, 1e-9);
    }
}

TEST(FollowCardLayout, WhichRowsShowInEachLayout)
{
    const struct {
        const char* name;
        FloatingDisplayMode mode;
        QString meaning;
        bool inlineMeaning;
        bool meaningRow;
    } cases[] = {
        {"single with meaning", FloatingDisplayMode::single, "n. fruit", true, false},
        {"two-line with meaning", FloatingDisplayMode::twoLine, "n. fruit", false, true},
        {"split with meaning: never shown", FloatingDisplayMode::split, "n. fruit", false, false},
        {"single without meaning", FloatingDisplayMode::single, "", false, false},
        {"two-line without meaning", FloatingDisplayMode::twoLine, "", false, false},
        {"split without meaning", FloatingDisplayMode::split, "", false, false},
    };
    // Split mode never shows a meaning, so this is the reference height of row one alone.
    const auto oneRow = FollowCardLayout::compute(input("apple", "ˈæpəl", "", FloatingDisplayMode::split));
    for (const auto& c : cases) {
        const auto layout = FollowCardLayout::compute(input("apple", "ˈæpəl", c.meaning, c.mode));
        EXPECT_EQ(layout.inlineMeaning.has_value(), c.inlineMeaning) << c.name;
        EXPECT_EQ(layout.meaningOrigin.has_value(), c.meaningRow) << c.name;
        if (!c.meaningRow) {
            // One row: the same height whatever the layout.
            EXPECT_EQ(layout.size.height(), oneRow.size.height()) << c.name;
        }
    }
    // One row is the word's line plus 8 above and below.
    const auto metrics = WrappedTextLayout::measureLine("apple", panelFont(".AppleSystemUIFont", 22));
    // The line height plus 8 above and 8 below, rounded up: a 26.4-high line gives ceil(42.4) =
    // 43.
    EXPECT_EQ(oneRow.size.height(), static_cast<int>(std::ceil(metrics.height() + 16)));
}

TEST(FollowCardLayout, WidthStaysWithinEightyAndSixHundredForty)
{
    const QString longMeaning = QString("a very long meaning that keeps going ").repeated(12);
    const auto shortWord = FollowCardLayout::compute(input("a", "", "", FloatingDisplayMode::single));
    // Even a one-letter word with nothing else gets the minimum width of 80.
    EXPECT_EQ(shortWord.size.width(), 80);

    const auto longSingle
        = FollowCardLayout::compute(input("apple", "ˈæpəl", longMeaning, FloatingDisplayMode::single));
    EXPECT_EQ(longSingle.size.width(), 640);
    ASSERT_TRUE(longSingle.inlineMeaning);
    EXPECT_TRUE(longSingle.inlineMeaning->text.endsWith(ellipsis));
    // The meaning's right edge stays inside the 12 of right padding; 1e-9 absorbs floating-point
    // error.
    EXPECT_LE(longSingle.inlineMeaning->rect.right(), 640 - 12 + 1e-9);
    EXPECT_EQ(longSingle.word.text, "apple");
    EXPECT_EQ(longSingle.phonetic->text, "[ˈæpəl]");

    // A meaning of middling length: the card grows with it, below the maximum.
    const auto middling
        = FollowCardLayout::compute(input("apple", "", "n. fruit of the tree", FloatingDisplayMode::single));
    EXPECT_GT(middling.size.width(), 80);
    EXPECT_LT(middling.size.width(), 640);
    EXPECT_EQ(middling.inlineMeaning->text, "n. fruit of the tree");
}

// A fixed multilineWidth sets the card width rounded up and clamped to 80..640. The content width
// is the requested width less 24, even when the clamp applies: 300.4 gives 301 and 276.4; 50 gives
// 80 and 26; 1000 gives 640 and 976.
TEST(FollowCardLayout, AFixedWidthSetsTheCardWidth)
{
    const struct {
        double multilineWidth;
        int cardWidth;
        double contentWidth;
    } cases[] = {
        {300, 300, 276},
        {300.4, 301, 276.4},
        {50, 80, 26},
        {1000, 640, 976},
    };
    for (const auto& c : cases) {
        const auto layout = FollowCardLayout::compute(
            input("apple", "ˈæpəl", "n. fruit", FloatingDisplayMode::twoLine, c.multilineWidth));
        EXPECT_EQ(layout.size.width(), c.cardWidth) << c.multilineWidth;
        EXPECT_NEAR(layout.contentWidth, c.contentWidth, 1e-9) << c.multilineWidth;
    }
}

TEST(FollowCardLayout, TheSecondRowHasTwoLinesAtMost)
{
    // Repeated eight times, far more than two lines at a width of 240.
    const QString meaning = QString("n. a round fruit with red or green skin ").repeated(8);
    const auto layout = FollowCardLayout::compute(input("apple", "ˈæpəl", meaning, FloatingDisplayMode::twoLine, 240));
    ASSERT_TRUE(layout.meaningOrigin);
    ASSERT_EQ(layout.meaningLines.lines().size(), 2);
    EXPECT_TRUE(layout.meaningLines.isTruncated());
    EXPECT_TRUE(layout.meaningLines.lines().back().text.endsWith(ellipsis));
    for (const auto& line : layout.meaningLines.lines()) {
        EXPECT_LE(line.width, layout.contentWidth + 1e-9);
    }
    // The rows stand 3 apart; the card ends 8 below the second row.
    const double rowOneBottom = layout.word.rect.bottom();
    // The second row starts 3 below row one's bottom.
    EXPECT_NEAR(layout.meaningOrigin->y(), rowOneBottom + 3, 1e-9);
    // The height is the second row's top plus its lines' height plus 8, rounded up.
    EXPECT_EQ(layout.size.height(),
        static_cast<int>(std::ceil(layout.meaningOrigin->y() + layout.meaningLines.height() + 8)));

    // A short meaning takes one line and is not cut.
    const auto shortOne = FollowCardLayout::compute(input("apple", "", "n. fruit", FloatingDisplayMode::twoLine, 240));
    EXPECT_EQ(shortOne.meaningLines.lines().size(), 1);
    EXPECT_FALSE(shortOne.meaningLines.isTruncated());
    // Without a fixed width the card takes the meaning's line width.
    const auto free = FollowCardLayout::compute(input("a", "", "n. a fruit of the tree", FloatingDisplayMode::twoLine));
    EXPECT_EQ(free.meaningLines.lines().size(), 1);
    // With no fixed width the card is the meaning's advance in the 19 px font plus 24 of padding,
    // rounded up.
    EXPECT_EQ(free.size.width(),
        static_cast<int>(std::ceil(advance("n. a fruit of the tree", panelFont(".AppleSystemUIFont", 19)) + 24)));
}

TEST(FollowCardLayout, RowOneGivesWayByPriority)
{
    const QFont wordFont = panelFont(".AppleSystemUIFont", 22);
    const QString phonetic = "ˌɪntərˈnæʃənəl";
    const QString meaning = "adj. between nations";
    // Words of growing length with a phonetic and a meaning in the single layout.
    const auto wordOfWidth = [&](double width) {
        QString word;
        while (advance(word + "m", wordFont) <= width) {
            word += "m";
        }
        return word;
    };
    const auto base = FollowCardLayout::compute(input("m", phonetic, meaning, FloatingDisplayMode::single));
    const double phoneticWidth = base.phonetic->rect.width();
    const double meaningWidth = base.inlineMeaning->rect.width();
    // 640 − 24 of padding − 16 for the two 8 gaps leaves 600 for word, phonetic and meaning
    // together.
    const double available = 640 - 24 - 16; // content less the two gaps

    // 1. Slightly too long: only the meaning gives way.
    {
        // The word plus the phonetic takes all but half the meaning's width, so only the meaning
        // has to be cut.
        const QString word = wordOfWidth(available - phoneticWidth - meaningWidth / 2);
        const auto layout = FollowCardLayout::compute(input(word, phonetic, meaning, FloatingDisplayMode::single));
        EXPECT_EQ(layout.word.text, word);
        EXPECT_EQ(layout.phonetic->text, "[" + phonetic + "]");
        EXPECT_TRUE(layout.inlineMeaning->text.endsWith(ellipsis));
        EXPECT_LE(layout.inlineMeaning->rect.right(), 640 - 12 + 1e-9);
    }
    // 2. Longer: the meaning is gone, then the phonetic gives way.
    {
        // The word leaves half the phonetic's width, so the meaning gets nothing and the phonetic
        // is elided.
        const QString word = wordOfWidth(available - phoneticWidth / 2);
        const auto layout = FollowCardLayout::compute(input(word, phonetic, meaning, FloatingDisplayMode::single));
        EXPECT_EQ(layout.word.text, word);
        EXPECT_LT(layout.phonetic->rect.width(), phoneticWidth);
        EXPECT_NE(layout.phonetic->text, "[" + phonetic + "]");
        // The meaning keeps its optional slot, but with zero width.
        EXPECT_DOUBLE_EQ(layout.inlineMeaning->rect.width(), 0);
    }
    // 3. Longer than the card: the word is cut last.
    {
        const QString word = wordOfWidth(800);
        const auto layout = FollowCardLayout::compute(input(word, phonetic, meaning, FloatingDisplayMode::single));
        EXPECT_TRUE(layout.word.text.endsWith(ellipsis));
        EXPECT_DOUBLE_EQ(layout.phonetic->rect.width(), 0);
        EXPECT_LE(layout.word.rect.right(), 640 - 12 + 1e-9);
        EXPECT_EQ(layout.size.width(), 640);
    }
}

TEST(FollowCardLayout, LineBreaksInOneLineTextsReadAsSpaces)
{
    // The line break becomes a single space, so the meaning stays on one line.
    const auto layout = FollowCardLayout::compute(input("apple", "", "n. fruit\nv. pick", FloatingDisplayMode::single));
    EXPECT_EQ(layout.inlineMeaning->text, "n. fruit v. pick");
}

} // namespace
