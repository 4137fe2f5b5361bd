/*
 * Widget tests for the follow card. A Card fills a FollowPanelModel and shows a FollowPanelView as
 * a frameless tool window; tests read the view's cardLayout and colours back to check the drawn
 * pixels. Further tests check that opacity fades the card as one image, that the size tracks model
 * changes, which static texts assistive technology sees, and, with PaintCounter's event filters,
 * that an opacity change repaints only the card.
 */
#include "windows/FollowPanelView.h"
#include "windows/FloatingControlView.h"

#include "WindowTestSupport.h"

#include <QAccessible>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// A follow card shown as its own frameless window.
struct Card {
    FollowPanelModel model;
    std::unique_ptr<FollowPanelView> view;

    // With multilineWidth left unset, the card sizes itself to its content.
    Card(const AppSettings& settings, const QString& word, const QString& phonetic, const QString& meaning,
        std::optional<double> multilineWidth = std::nullopt)
    {
        model.setSettings(settings);
        model.setWord(word);
        model.setPhonetic(phonetic);
        model.setMeaning(meaning);
        model.setMultilineWidth(multilineWidth);
        view = std::make_unique<FollowPanelView>(&model);
        view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        view->move(40, 40);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
};

// Counts the paint events of a widget and of everything inside it.
class PaintCounter : public QObject {
public:
    // Filters only the root and the children that exist now; widgets added later are not counted.
    explicit PaintCounter(QWidget* root)
    {
        root->installEventFilter(this);
        for (QWidget* child : root->findChildren<QWidget*>()) {
            child->installEventFilter(this);
        }
    }
    int count = 0;

protected:
    // Returns false so every event still reaches its widget; the filter only counts.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return false;
    }
};

// Screenshot cases over the three layouts and both themes, with and without phonetic. Each image
// also checks transparent corners, background in the padding, the word's colour inside its box,
// and meaning colour only where a meaning shows.
TEST(FollowPanelView, DrawsTheLayoutsWithTheirColours)
{
    ASSERT_TRUE(hasSimplifiedChineseFont()) << missingChineseFontMessage;
    const struct {
        const char* name;
        AppSettings settings;
        QString phonetic;
        QString meaning;
        std::optional<double> multilineWidth;
        bool meaningShown;
    } cases[] = {
        {"follow-single-dark", darkSettings(FloatingDisplayMode::single), "ˈæpəl", "n. 苹果；苹果树", std::nullopt,
            true},
        {"follow-single-no-phonetic-dark", darkSettings(FloatingDisplayMode::single), "", "n. 苹果；苹果树",
            std::nullopt, true},
        {"follow-two-line-dark", darkSettings(), "ˈæpəl",
            "n. 苹果；苹果树；苹果公司的产品。一种常见的水果，果实圆形，味甜或略酸，富含维生素与膳食纤维。", 260.0,
            true},
        {"follow-two-line-no-phonetic-dark", darkSettings(), "", "n. 苹果；苹果树", 260.0, true},
        {"follow-split-dark", darkSettings(FloatingDisplayMode::split), "ˈæpəl", "n. 苹果", std::nullopt, false},
        {"follow-split-no-phonetic-dark", darkSettings(FloatingDisplayMode::split), "", "n. 苹果", std::nullopt, false},
        {"follow-single-light", lightSettings(FloatingDisplayMode::single), "ˈæpəl", "n. 苹果；苹果树", std::nullopt,
            true},
        {"follow-two-line-light", lightSettings(), "ˈæpəl",
            "n. 苹果；苹果树；苹果公司的产品。一种常见的水果，果实圆形，味甜或略酸。", 260.0, true},
        {"follow-split-light", lightSettings(FloatingDisplayMode::split), "ˈæpəl", "n. 苹果", std::nullopt, false},
    };
    for (const auto& c : cases) {
        Card card(c.settings, "apple", c.phonetic, c.meaning, c.multilineWidth);
        const FollowCardLayout& layout = card.view->cardLayout();
        // An assertion, because the pixel checks below rely on the window matching the computed
        // layout.
        ASSERT_EQ(card.view->size(), layout.size) << c.name;
        const QImage image = saveScreenshot(*card.view, c.name);
        const FollowCardColors& colors = card.view->colors();

        // Outside the rounded corners nothing is drawn; inside the padding, the background.
        EXPECT_EQ(pixel(image, 0, 0).alpha(), 0) << c.name;
        EXPECT_EQ(pixel(image, image.width() - 1, image.height() - 1).alpha(), 0) << c.name;
        // x = 5 is inside the 12 of side padding at mid-height, and y = 4 is inside the 8 of top
        // padding.
        EXPECT_TRUE(near(pixel(image, 5, image.height() / 2), colors.background)) << c.name;
        EXPECT_TRUE(near(pixel(image, image.width() / 2, 4), colors.background)) << c.name;
        // The word in its colour, within its box.
        EXPECT_GT(countPixels(image, layout.word.rect.toAlignedRect(), colors.word), 10) << c.name;
        // The meaning in its colour where it shows; the split card has one row.
        const QRect belowWord(12, static_cast<int>(layout.word.rect.bottom()) + 1, image.width() - 24,
            image.height() - static_cast<int>(layout.word.rect.bottom()) - 1);
        // Single mode checks the inline meaning's box. Otherwise the band below the word is
        // checked, so the split card must draw no meaning there.
        const QRect meaningArea = layout.inlineMeaning ? layout.inlineMeaning->rect.toAlignedRect() : belowWord;
        EXPECT_EQ(countPixels(image, meaningArea, colors.meaning, 30) > 10, c.meaningShown) << c.name;
        EXPECT_EQ(layout.phonetic.has_value(), !c.phonetic.isEmpty()) << c.name;
    }
}

TEST(FollowPanelView, FadesAsAWhole)
{
    Card card(darkSettings(), "apple", "ˈæpəl", "n. fruit", 240.0);
    card.model.setOpacity(0.4);
    const QImage faded = saveScreenshot(*card.view, "follow-two-line-opacity-0.4");
    const QColor background = pixel(faded, 5, faded.height() / 2);
    // 0.4 × 255 = 102, with a tolerance of 3 for rounding.
    EXPECT_NEAR(background.alpha(), 102, 3);
    // As one picture: the word's pixels are as transparent as the background's, not darker
    // where the word lies over the background.
    const FollowCardLayout& layout = card.view->cardLayout();
    int maximumAlpha = 0;
    const QRect word = layout.word.rect.toAlignedRect() & faded.rect();
    for (int y = word.top(); y <= word.bottom(); ++y) {
        for (int x = word.left(); x <= word.right(); ++x) {
            maximumAlpha = std::max(maximumAlpha, pixel(faded, x, y).alpha());
        }
    }
    // If the word were faded on its own over a faded background, its alpha would exceed the
    // background's. 105 allows the same tolerance as above.
    EXPECT_LE(maximumAlpha, 105);

    card.model.setOpacity(0);
    // Grabbed directly and converted to ARGB32 so that pixelColor reports plain, non-premultiplied
    // alpha for every pixel.
    const QImage invisible = card.view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < invisible.height(); ++y) {
        for (int x = 0; x < invisible.width(); ++x) {
            ASSERT_EQ(invisible.pixelColor(x, y).alpha(), 0) << x << ", " << y;
        }
    }
}

// The size hint follows the model: 80 for a lone letter, 640 for a long meaning, and 300 once a
// fixed width of 300 applies, where the long meaning fills the two-line cap.
TEST(FollowPanelView, SizeFollowsTheModel)
{
    Card card(darkSettings(FloatingDisplayMode::single), "a", "", "");
    EXPECT_EQ(card.view->sizeHint().width(), 80);
    card.model.setMeaning(QString("a long meaning ").repeated(40));
    EXPECT_EQ(card.view->sizeHint().width(), 640);
    AppSettings twoLine = darkSettings();
    card.model.setSettings(twoLine);
    card.model.setMultilineWidth(300.0);
    EXPECT_EQ(card.view->sizeHint().width(), 300);
    EXPECT_EQ(card.view->cardLayout().meaningLines.lines().size(), 2);
}

// The card's accessible name is the word. Its children are static texts for word, phonetic and
// meaning, in that order, each linked back to its parent and index and lying inside the card. The
// phonetic is named from the text as given, not bracketed, and split mode has no meaning child.
TEST(FollowPanelView, ExposesItsTextsToAssistiveTechnology)
{
    const struct {
        const char* name;
        FloatingDisplayMode mode;
        QString phonetic;
        QStringList names;
    } cases[] = {
        {"two-line with phonetic", FloatingDisplayMode::twoLine, "/ˈæpəl/", {"apple", "音标 /ˈæpəl/", "n. fruit"}},
        {"single with phonetic", FloatingDisplayMode::single, "ˈæpəl", {"apple", "音标 ˈæpəl", "n. fruit"}},
        {"no phonetic", FloatingDisplayMode::twoLine, "", {"apple", "n. fruit"}},
        {"split: no meaning", FloatingDisplayMode::split, "ˈæpəl", {"apple", "音标 ˈæpəl"}},
    };
    for (const auto& c : cases) {
        Card card(darkSettings(c.mode), "apple", c.phonetic, "n. fruit", 240.0);
        QAccessibleInterface* card11y = QAccessible::queryAccessibleInterface(card.view.get());
        ASSERT_NE(card11y, nullptr) << c.name;
        EXPECT_EQ(card11y->text(QAccessible::Name), "apple") << c.name;
        ASSERT_EQ(card11y->childCount(), c.names.size()) << c.name;
        for (int index = 0; index < card11y->childCount(); ++index) {
            QAccessibleInterface* element = card11y->child(index);
            ASSERT_NE(element, nullptr) << c.name;
            EXPECT_EQ(element->text(QAccessible::Name), c.names[index]) << c.name;
            EXPECT_EQ(element->role(), QAccessible::StaticText) << c.name;
            EXPECT_EQ(element->parent(), card11y) << c.name;
            EXPECT_EQ(card11y->indexOfChild(element), index) << c.name;
            EXPECT_TRUE(card.view->geometry().contains(element->rect().center())) << c.name;
        }
    }
}

TEST(FollowPanelView, OpacityRepaintsTheCardOnly)
{
    Card card(darkSettings(), "apple", "ˈæpəl", "n. fruit", 240.0);
    FloatingControlModel controlModel;
    // The control window gets empty Actions; it only has to be on screen as a bystander.
    FloatingControlView control(&controlModel, {});
    control.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    control.move(400, 40);
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));

    PaintCounter cardPaints(card.view.get());
    PaintCounter controlPaints(&control);
    // Let both windows settle: every paint they still had pending is done.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const int before = cardPaints.count + controlPaints.count;
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        return cardPaints.count + controlPaints.count == before;
    }));
    cardPaints.count = 0;
    controlPaints.count = 0;

    card.model.setOpacity(0.5);
    // Waits for the card's repaint, then processes events once more, so any paint the change
    // caused in the control window would be counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cardPaints.count > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(controlPaints.count, 0);
}

} // namespace
