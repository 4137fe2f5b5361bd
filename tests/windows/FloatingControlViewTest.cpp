/*
 * Widget tests for the floating control window. Each test builds a ControlWindow, which fills a
 * FloatingControlModel with one sample entry, turns every view action into an entry in a call log,
 * and shows the view as a frameless, always-on-top tool window. Tests then change the model or its
 * settings and read back the view's bar buttons, drag strip, article, accessibility tree, panel
 * markers or a saved screenshot. Tests that render Chinese text first require a Simplified Chinese
 * font so that text metrics and pixel counts are meaningful.
 */
#include "windows/FloatingControlView.h"
#include "windows/KVTPanelMarker.h"

#include "WindowTestSupport.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// A floating control window with its model and a log of the actions called.
struct ControlWindow {
    // Declared before view, so it is built before the view is given its address and destroyed
    // after the view.
    FloatingControlModel model;
    // Names of the actions in the order they fired. Tests compare the whole vector, so a missing,
    // extra or reordered call fails.
    std::vector<std::string> calls;
    std::unique_ptr<FloatingControlView> view;

    // expanded picks both layout and size. When it is false the size argument is ignored and the
    // window takes the control bar's constant width and height. Settings go to the model before
    // the view exists, so the view is built against them.
    explicit ControlWindow(const AppSettings& settings, bool expanded = false, QSize size = {280, 200})
    {
        model.setSettings(settings);
        model.setTitle("apple");
        model.setPhonetic("ˈæpəl");
        model.setMeaning("n. 苹果；苹果树\nadj. 苹果的");
        model.setCanSpeak(true);
        model.setCanLookup(true);
        model.setIsExpanded(expanded);
        // log maps a name to a callback that appends that name. The inner lambda keeps the char
        // pointer, which stays valid because every argument is a string literal. The order inside
        // Actions decides which control fires which name.
        const auto log = [this](const char* name) { return [this, name] { calls.emplace_back(name); }; };
        view = std::make_unique<FloatingControlView>(&model,
            FloatingControlView::Actions{log("menu"), log("previous"), log("togglePause"), log("next"),
                log("toggleFollow"), log("speak"), log("lookup")});
        view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        view->move(60, 300);
        view->resize(
            expanded ? size : QSize(FloatingControlView::controlBarWidth, FloatingControlView::controlBarHeight));
        view->show();
        // Waiting for exposure means later geometry and visibility checks see a mapped, laid-out
        // window. A timeout is recorded as a failure, but the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
};

// Keeps barButtons order, so a comparison checks the order of the symbols as well as the symbols
// themselves.
std::vector<QString> symbols(const FloatingControlView& view)
{
    std::vector<QString> names;
    for (const KVTControlButton* button : view.barButtons()) {
        names.push_back(button->symbolName());
    }
    return names;
}

// Table-driven over play state, follow-card visibility and layout. Only the pause and follow
// buttons change symbol and help with state; the other four stay fixed in every case.
TEST(FloatingControlView, ButtonSymbolsTooltipsAndNames)
{
    const struct {
        const char* name;
        bool paused;
        bool followVisible;
        bool expanded;
        std::vector<QString> symbols;
        std::vector<QString> help;
    } cases[] = {
        {"playing, follow card shown", false, true, true,
            {"macwindow", "backward.fill", "pause.fill", "forward.fill", "eye.fill", "magnifyingglass"},
            {"打开主界面", "上一个", "暂停轮换", "下一个", "隐藏跟随窗", "查询当前单词或词组"}},
        {"paused, follow card hidden", true, false, true,
            {"macwindow", "backward.fill", "play.fill", "forward.fill", "eye.slash.fill", "magnifyingglass"},
            {"打开主界面", "上一个", "继续轮换", "下一个", "显示跟随窗", "查询当前单词或词组"}},
        {"compact, paused", true, true, false,
            {"macwindow", "backward.fill", "play.fill", "forward.fill", "eye.fill", "magnifyingglass"},
            {"打开主界面", "上一个", "继续轮换", "下一个", "隐藏跟随窗", "查询当前单词或词组"}},
    };
    for (const auto& c : cases) {
        AppSettings settings = darkSettings(FloatingDisplayMode::split);
        settings.paused = c.paused;
        ControlWindow window(settings, c.expanded);
        // Set after the view is built, so the eye button must update live from the model.
        window.model.setIsFollowVisible(c.followVisible);
        EXPECT_EQ(symbols(*window.view), c.symbols) << c.name;
        const auto& buttons = window.view->barButtons();
        // help is indexed by button position, so each case lists exactly one entry per bar button
        // (six).
        for (qsizetype index = 0; index < buttons.size(); ++index) {
            const KVTControlButton* button = buttons[index];
            EXPECT_EQ(button->help(), c.help[index]) << c.name;
            // The accessible name is the help text in both layouts.
            EXPECT_EQ(button->accessibleName(), c.help[index]) << c.name;
            // The const_cast is needed because queryAccessibleInterface takes a non-const object;
            // the interface is only read.
            QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(const_cast<KVTControlButton*>(button));
            EXPECT_EQ(a11y->text(QAccessible::Name), c.help[index]) << c.name;
            EXPECT_EQ(a11y->role(), QAccessible::Button) << c.name;
            // Compact buttons name the product; the look-up button always says what it does.
            const QString tooltip = c.expanded || index == 5 ? c.help[index] : QStringLiteral("澄屿");
            EXPECT_EQ(button->toolTip(), tooltip) << c.name << " button " << index;
        }
        // The strip's look-up button has its descriptive tooltip in every case, including those
        // where the strip is not shown.
        EXPECT_EQ(window.view->stripLookupButton()->toolTip(), "查询当前单词或词组") << c.name;
    }
}

// Clicks the six bar buttons in order, then the article's speak button. The log must follow click
// order, which shows each control is wired to its own action; that is why speak comes last even
// though it comes before lookup in Actions.
TEST(FloatingControlView, ButtonsCallTheirActions)
{
    ControlWindow window(darkSettings(FloatingDisplayMode::split), true);
    for (KVTControlButton* button : window.view->barButtons()) {
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QTest::mouseClick(window.view->article()->speakButton(), Qt::LeftButton);
    EXPECT_EQ(window.calls,
        (std::vector<std::string>{"menu", "previous", "togglePause", "next", "toggleFollow", "lookup", "speak"}));
}

// Runs with the bar shown, and with the bar hidden so that the look-up button lives in the drag
// strip. Either button must follow canLookup live.
TEST(FloatingControlView, LookupNeedsPermission)
{
    for (bool playbackVisible : {true, false}) {
        AppSettings settings = darkSettings(FloatingDisplayMode::split);
        settings.playbackControlsVisible = playbackVisible;
        ControlWindow window(settings, true);
        window.model.setCanLookup(false);
        KVTControlButton* lookup = playbackVisible ? window.view->barLookupButton() : window.view->stripLookupButton();
        // An assertion, because clicking or checking a hidden button would prove nothing.
        ASSERT_TRUE(lookup->isVisible()) << playbackVisible;
        EXPECT_FALSE(lookup->isEnabled()) << playbackVisible;
        // A click on the disabled button must not reach the action, so the log stays empty.
        QTest::mouseClick(lookup, Qt::LeftButton);
        EXPECT_TRUE(window.calls.empty()) << playbackVisible;
        window.model.setCanLookup(true);
        EXPECT_TRUE(lookup->isEnabled()) << playbackVisible;
    }
}

// Checks which of bar, strip and meaning area show in each layout, and the minimum size. An unset
// playbackControlsVisible behaves like true. Compact with controls hidden shows nothing, yet the
// minimum stays 177 by 32.
TEST(FloatingControlView, HeaderAndSizesPerLayout)
{
    const struct {
        const char* name;
        std::optional<bool> playbackVisible;
        bool expanded;
        bool bar;
        bool strip;
        bool meaning;
        QSize minimum;
    } cases[] = {
        {"compact, controls unset (shown)", std::nullopt, false, true, false, false, {177, 32}},
        {"compact, controls shown", true, false, true, false, false, {177, 32}},
        {"compact, controls hidden: empty", false, false, false, false, false, {177, 32}},
        {"expanded, controls shown", true, true, true, false, true, {177, 112}},
        {"expanded, controls hidden: strip", false, true, false, true, true, {177, 112}},
    };
    for (const auto& c : cases) {
        AppSettings settings = darkSettings(FloatingDisplayMode::split);
        settings.playbackControlsVisible = c.playbackVisible;
        ControlWindow window(settings, c.expanded);
        FloatingControlView& view = *window.view;
        EXPECT_EQ(view.controlBar()->isVisible(), c.bar) << c.name;
        EXPECT_EQ(view.dragStrip()->isVisible(), c.strip) << c.name;
        EXPECT_EQ(view.meaningContent()->isVisible(), c.meaning) << c.name;
        EXPECT_EQ(view.minimumSize(), c.minimum) << c.name;
        if (c.bar) {
            EXPECT_EQ(view.controlBar()->size(), QSize(177, 32)) << c.name;
            // Centred at the top.
            EXPECT_EQ(view.controlBar()->y(), 0) << c.name;
            // With the 280-wide expanded window the bar sits at x = (280 − 177) / 2 = 51; integer
            // division drops the half pixel.
            EXPECT_EQ(view.controlBar()->x(), (view.width() - 177) / 2) << c.name;
        }
        if (c.strip) {
            // The strip spans the full width, 24 high, from the top-left corner.
            EXPECT_EQ(view.dragStrip()->geometry(), QRect(0, 0, view.width(), 24)) << c.name;
            EXPECT_TRUE(view.stripDragHandle()->isVisible()) << c.name;
            EXPECT_TRUE(view.stripLookupButton()->isVisible()) << c.name;
            // Grip on the left, look-up on the right, 8 from the edges.
            EXPECT_EQ(view.stripDragHandle()->x(), 8) << c.name;
            // QRect::right() is x + width − 1, hence the −1. In a 280-wide window the button's
            // last column must be 271.
            EXPECT_EQ(view.stripLookupButton()->geometry().right(), view.width() - 8 - 1) << c.name;
        }
    }
}

TEST(FloatingControlView, ArticleTexts)
{
    ASSERT_TRUE(hasSimplifiedChineseFont()) << missingChineseFontMessage;
    AppSettings settings = darkSettings(FloatingDisplayMode::split);
    ControlWindow window(settings, true);
    KVTMeaningArticle& article = *window.view->article();
    EXPECT_EQ(article.titleText()->text(), "apple");
    EXPECT_EQ(article.titleText()->textFont().weight(), QFont::DemiBold);
    EXPECT_EQ(article.titleText()->textFont().pixelSize(), 22);
    EXPECT_EQ(article.meaningText()->textFont().pixelSize(), 19);
    EXPECT_TRUE(article.phoneticLabel()->isVisible());
    EXPECT_EQ(article.phoneticLabel()->accessibleName(), "音标 ˈæpəl");
    EXPECT_FALSE(article.pausedNote()->isVisible());
    EXPECT_EQ(article.speakButton()->toolTip(), "系统发音");
    EXPECT_EQ(article.speakButton()->accessibleName(), "系统发音");

    // No speak button without a speech language; the title keeps its place.
    const QRect titleBefore = article.titleText()->geometry();
    window.model.setCanSpeak(false);
    EXPECT_FALSE(article.speakButton()->isVisible());
    // Delivers the posted LayoutRequest events. Without this the geometry would still be the old
    // one and the check would pass whatever the layout does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(article.titleText()->geometry().topLeft(), titleBefore.topLeft());

    // Empty meaning, unbracketable phonetic, paused.
    window.model.setMeaning("");
    // A phonetic of only spaces and slashes brackets to nothing, so the label must hide instead of
    // showing empty brackets.
    window.model.setPhonetic(" // ");
    // settings is a local copy, so the pause reaches the view only through setSettings on the next
    // line.
    settings.paused = true;
    window.model.setSettings(settings);
    EXPECT_EQ(article.meaningText()->text(), "暂无正文");
    EXPECT_FALSE(article.phoneticLabel()->isVisible());
    EXPECT_TRUE(article.pausedNote()->isVisible());
    EXPECT_EQ(article.pausedNote()->text(), "已暂停 · 可手动切换下一项");
}

// Checks the priority in the title row: the word keeps its full text while the phonetic is
// shortened. A phrase too wide on its own is cut and leaves the phonetic zero width.
TEST(FloatingControlView, TheWordComesBeforeItsPhonetic)
{
    ASSERT_TRUE(hasSimplifiedChineseFont()) << missingChineseFontMessage;
    const struct {
        const char* name;
        const char* word;
        const char* phonetic;
        int width;
        bool wordWhole;
        bool phoneticWhole;
        bool phoneticShown;
    } cases[] = {
        // The longest sample word in the default window: the phonetic gives way, the word not.
        {"perseverance", "perseverance", "/ˌpɝsəˈvɪrəns/", 280, true, false, true},
        {"gratitude", "gratitude", "/ˈɡrætɪˌtuːd/", 280, true, false, true},
        {"a wide window", "perseverance", "/ˌpɝsəˈvɪrəns/", 520, true, true, true},
        // A phrase that alone does not fit: it is cut, and nothing is left for the phonetic.
        {"a long phrase", "take something with a grain of salt", "/teɪk ˈsʌmθɪŋ/", 280, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlWindow window(darkSettings(FloatingDisplayMode::split), true, {c.width, 200});
        window.model.setTitle(QString::fromUtf8(c.word));
        window.model.setPhonetic(QString::fromUtf8(c.phonetic));
        // The title row is laid out again only when the posted layout requests run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        KVTMeaningArticle& article = *window.view->article();
        const KVTTextBlock& title = *article.titleText();
        const KVTPhoneticLabel& phonetic = *article.phoneticLabel();
        const QWidget& speak = *article.speakButton();
        ASSERT_TRUE(speak.isVisible());
        EXPECT_EQ(title.shownText() == title.text(), c.wordWhole) << title.shownText().toStdString();
        // Compares against the full bracketed form of the label's own ipa, so "whole" means
        // nothing was elided.
        EXPECT_EQ(phonetic.shownText() == KVTPhoneticLabel::text(phonetic.ipa()), c.phoneticWhole)
            << phonetic.shownText().toStdString();
        EXPECT_EQ(phonetic.width() > 0, c.phoneticShown);
        // In order, 8 apart, and clear of the speak button by the spacer.
        EXPECT_EQ(title.x(), 12);
        if (c.phoneticShown) {
            // right() + 1 is where the title ends; the phonetic must start 8 past that.
            EXPECT_EQ(phonetic.x(), title.geometry().right() + 1 + 8);
        }
        const int textEnd = c.phoneticShown ? phonetic.geometry().right() : title.geometry().right();
        // After the text's last column there must be room for 8, 4 and 8 of spacing before speak.
        // If the phonetic ends at column 200, speak may start no earlier than 221.
        EXPECT_LE(textEnd + 1 + 8 + 4 + 8, speak.x());
        EXPECT_LE(speak.geometry().right(), article.width() - 20);
        saveScreenshot(*window.view, std::string("floating-expanded-title-") + c.name);
    }
}

TEST(FloatingControlView, NothingUnnamedIsExposed)
{
    ControlWindow window(darkSettings(FloatingDisplayMode::split), true);
    QCoreApplication::processEvents();
    // Every shown leaf of the window's accessibility tree has a name; the grip, the markers and
    // the divider are not presented.
    std::vector<std::pair<QAccessible::Role, QString>> leaves;
    // std::function is used because the lambda calls itself, and a plain auto lambda cannot name
    // itself.
    std::function<void(QAccessibleInterface*)> visit = [&](QAccessibleInterface* node) {
        // An invisible node is pruned together with its subtree, so grips that report invisible
        // never show up as leaves.
        if (node->state().invisible) {
            return;
        }
        if (node->childCount() == 0) {
            leaves.emplace_back(node->role(), node->text(QAccessible::Name));
        }
        for (int index = 0; index < node->childCount(); ++index) {
            // child() can return null; such slots are skipped rather than dereferenced.
            if (QAccessibleInterface* child = node->child(index)) {
                visit(child);
            }
        }
    };
    visit(QAccessible::queryAccessibleInterface(window.view.get()));
    std::vector<QString> buttons;
    for (const auto& [role, name] : leaves) {
        EXPECT_FALSE(name.isEmpty()) << "an unnamed leaf of role " << role;
        if (role == QAccessible::Button) {
            buttons.push_back(name);
        }
    }
    // Button leaves in tree order, in the playing state with the follow card shown: the six bar
    // buttons, then speak.
    EXPECT_EQ(buttons,
        (std::vector<QString>{
            "打开主界面", "上一个", "暂停轮换", "下一个", "隐藏跟随窗", "查询当前单词或词组", "系统发音"}));

    // Both grips must report invisible, unnamed and without a role, including the strip grip that
    // is not shown in this layout.
    for (QWidget* hidden :
        std::initializer_list<QWidget*>{window.view->barDragHandle(), window.view->stripDragHandle()}) {
        QAccessibleInterface* grip = QAccessible::queryAccessibleInterface(hidden);
        EXPECT_TRUE(grip->state().invisible);
        EXPECT_TRUE(grip->text(QAccessible::Name).isEmpty());
        EXPECT_EQ(grip->role(), QAccessible::NoRole);
    }
}

TEST(FloatingControlView, MarkersLieBehindTheirControls)
{
    AppSettings settings = darkSettings(FloatingDisplayMode::split);
    ControlWindow window(settings, true);
    // Searches all descendants of the control's parent and keeps the markers whose control()
    // points back at this control.
    const auto markersOf = [](const QWidget* control) {
        std::vector<const KVTPanelMarker*> found;
        for (const KVTPanelMarker* marker : control->parentWidget()->findChildren<KVTPanelMarker*>()) {
            if (marker->control() == control) {
                found.push_back(marker);
            }
        }
        return found;
    };
    for (const KVTControlButton* button : window.view->barButtons()) {
        const auto markers = markersOf(button);
        // An assertion, so markers[0] is never read from an empty vector.
        ASSERT_EQ(markers.size(), 1);
        EXPECT_EQ(markers[0]->objectName(), "KVTPanelDragExclusion");
        EXPECT_EQ(markers[0]->geometry(), button->geometry());
        // The marker lies over the button's area, so it must let mouse events through to the
        // button.
        EXPECT_TRUE(markers[0]->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    // The bar as a whole carries one resize-exclusion marker, separate from the drag-exclusion
    // markers of its buttons.
    const auto barMarkers = markersOf(window.view->controlBar());
    ASSERT_EQ(barMarkers.size(), 1);
    EXPECT_EQ(barMarkers[0]->objectName(), "KVTPanelResizeExclusion");
    EXPECT_EQ(barMarkers[0]->geometry(), window.view->controlBar()->geometry());
    const auto speakMarkers = markersOf(window.view->article()->speakButton());
    EXPECT_EQ(speakMarkers.size(), 2);

    // A hidden control hides its marker; the walk then ignores it.
    const QPoint onBar = window.view->controlBar()->geometry().center();
    EXPECT_TRUE(isResizeExcluded(window.view.get(), onBar, window.view.get()));
    // The hide travels through the model's settings, as in the app, not through a direct widget
    // call.
    settings.playbackControlsVisible = false;
    window.model.setSettings(settings);
    EXPECT_FALSE(barMarkers[0]->isVisible());
    EXPECT_FALSE(isResizeExcluded(window.view.get(), onBar, window.view.get()));
}

// Screenshot cases over theme, layout, pause, strip and pointer hover. Each image is also checked:
// a transparent corner pixel, background near the left edge, control colour on a bar button when
// the bar shows, and text colour in the article when expanded.
TEST(FloatingControlView, Screenshots)
{
    ASSERT_TRUE(hasSimplifiedChineseFont()) << missingChineseFontMessage;
    const QString longMeaning = "n. 苹果；苹果树\n"
                                "1. 一种常见的水果，果实圆形，味甜或略酸。\n"
                                "2. 苹果公司（Apple Inc.）的简称。\n"
                                "例：An apple a day keeps the doctor away. 一天一苹果，医生远离我。\n"
                                "adj. 苹果的；苹果色的";
    const QString shortMeaning = "n. 苹果；苹果树";
    const struct {
        const char* name;
        AppSettings settings;
        bool expanded;
        bool paused;
        std::optional<bool> playbackVisible;
        QString meaning;
        bool pointerOver;
    } cases[] = {
        {"control-compact-dark", darkSettings(FloatingDisplayMode::split), false, false, std::nullopt, longMeaning,
            false},
        {"control-compact-light", lightSettings(FloatingDisplayMode::split), false, true, std::nullopt, longMeaning,
            false},
        {"control-expanded-dark", darkSettings(FloatingDisplayMode::split), true, false, std::nullopt, longMeaning,
            false},
        {"control-expanded-dark-pointer-over", darkSettings(FloatingDisplayMode::split), true, false, std::nullopt,
            longMeaning, true},
        {"control-expanded-light-paused", lightSettings(FloatingDisplayMode::split), true, true, std::nullopt,
            shortMeaning, false},
        {"control-expanded-strip-dark", darkSettings(FloatingDisplayMode::split), true, false, false, longMeaning,
            false},
    };
    for (const auto& c : cases) {
        AppSettings settings = c.settings;
        settings.paused = c.paused;
        settings.playbackControlsVisible = c.playbackVisible;
        ControlWindow window(settings, c.expanded);
        window.model.setMeaning(c.meaning);
        if (c.pointerOver) {
            FloatingControlView* view = window.view.get();
            // The pointer locator is pinned to the window centre so that hover does not depend on
            // the real cursor; the mouse move then shows the overlay scroller.
            view->scrollView()->setPointerLocator([view] { return std::optional<QPoint>(view->geometry().center()); });
            QTest::mouseMove(view->windowHandle(), view->rect().center());
            EXPECT_TRUE(view->scrollView()->overlayScroller()->isVisible()) << c.name;
        }
        QCoreApplication::processEvents();
        const QImage image = saveScreenshot(*window.view, c.name);
        const FloatingControlColors& colors = window.view->colors();
        EXPECT_EQ(pixel(image, 0, 0).alpha(), 0) << c.name << ": outside the rounded corner";
        // Pixel (2, mid-height) lies inside the rounded edge; a tolerance of 6 allows for
        // antialiasing.
        EXPECT_TRUE(near(pixel(image, 2, image.height() / 2), colors.background, 6)) << c.name;
        // The control colour on the buttons.
        if (c.playbackVisible.value_or(true)) {
            // Button geometry is relative to the bar, so it is moved by the bar's position into
            // view coordinates, which the whole-view screenshot shares.
            const QRect button = window.view->barButtons()[1]->geometry().translated(window.view->controlBar()->pos());
            EXPECT_GT(countPixels(image, button, colors.control, 60), 5) << c.name;
        }
        if (c.expanded) {
            const QRect article = window.view->meaningContent()->geometry();
            EXPECT_GT(countPixels(image, article, colors.text, 40), 50) << c.name << ": the article's text";
        }
    }
}

} // namespace
