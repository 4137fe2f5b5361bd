/*
 * Tests the quick capture service through ServiceHarness, whose scripted pointer, clock, reader
 * and screenshot port stand in for the desktop. Each test starts the service, applies a shake
 * sensitivity, draws by moving the scripted pointer while advancing the harness clock, and then
 * checks three things: which pointer events the service monitors, how moves become recognizer
 * samples, and when a read of the front application's selection starts, is cancelled or leads to
 * the card. The card's buttons are pressed by object name and their effects read back from the
 * harness records.
 */
#include "capture/quick/KVTQuickCaptureService.h"

#include "ServiceTestSupport.h"

#include <QAbstractButton>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

namespace tovrin {
namespace {

using test::ServiceHarness;
using Kind = PointerEventSource::Kind;

// Short names for the sensitivity levels that the tables below apply.
constexpr auto high = KVTShakeSensitivity::high;
constexpr auto medium = KVTShakeSensitivity::medium;
constexpr auto off = KVTShakeSensitivity::off;

// Looks the button up among the card panel's children by object name; a missing name records a
// fatal failure carrying the name and returns from this helper only, not from the calling test.
void choose(KVTQuickCaptureService& service, const char* control)
{
    auto* button = service.card().panel()->findChild<QAbstractButton*>(QString::fromLatin1(control));
    ASSERT_NE(button, nullptr) << control;
    button->click();
}

// Draws a circle and answers its read with `selection`; the card is then shown.
void showCard(ServiceHarness& h, KVTTextSelection selection = KVTTextSelection::selected("选中的文字"))
{
    // The circle must have started exactly one read; answering it resumes the service's read
    // coroutine, and the card appears later, so the helper waits for it with up to 30 seconds.
    ASSERT_TRUE(h.drawCircle());
    ASSERT_EQ(h.reader->pending.size(), 1u);
    h.reader->answer(std::move(selection));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.service->card().isVisible(); }, 30000));
}

// The steps run in order on one service, so each state builds on the previous ones; after each
// step the mask is what monitoredEvents must report.
TEST(KVTQuickCaptureService, InstallsTheMonitorsItsStateAsksFor)
{
    ServiceHarness h;
    auto& service = *h.service;
    // A step names itself for failure messages, changes the service, and gives the monitor mask
    // expected afterwards.
    const struct Step {
        const char* name;
        std::function<void()> action;
        std::uint64_t mask;
    } steps[] = {
        {"made", [] {}, 0},
        {"started with off", [&] { service.apply(off), service.start(); }, 0},
        {"high applied", [&] { service.apply(high); }, KVTQuickCaptureService::captureMask},
        {"medium applied", [&] { service.apply(medium); }, KVTQuickCaptureService::captureMask},
        {"off applied", [&] { service.apply(off); }, 0},
        {"card shown, then off applied",
            [&] {
                // Sensitivity off while the card is open still leaves cardMask installed until the
                // card is dismissed.
                service.apply(high);
                showCard(h);
                service.apply(off);
            },
            KVTQuickCaptureService::cardMask},
        {"card dismissed", [&] { service.card().dismiss(); }, 0},
        {"high again", [&] { service.apply(high); }, KVTQuickCaptureService::captureMask},
        {"stopped", [&] { service.stop(); }, 0},
        {"started again", [&] { service.start(); }, KVTQuickCaptureService::captureMask},
    };
    // For every step, a pointer selection must be installed exactly when the mask is non-zero,
    // must ask for moves only under captureMask, and must always ask for button downs.
    for (const auto& step : steps) {
        step.action();
        EXPECT_EQ(service.monitoredEvents(), step.mask) << step.name;
        const auto& selection = h.pointer->selection();
        EXPECT_EQ(selection.has_value(), step.mask != 0) << step.name;
        if (selection) {
            EXPECT_EQ(selection->moves, step.mask == KVTQuickCaptureService::captureMask) << step.name;
            EXPECT_TRUE(selection->buttonDowns) << step.name;
        }
    }
    // Both masks are pinned to fixed values so any change to them fails here.
    EXPECT_EQ(KVTQuickCaptureService::captureMask, 0xE0000FEu);
    EXPECT_EQ(KVTQuickCaptureService::cardMask, 0x200000Au);
}

TEST(KVTQuickCaptureService, TriesAgainWhenNothingCouldBeWatched)
{
    ServiceHarness h;
    // With refuse set, install returns false, so applying high leaves nothing monitored; the next,
    // different sensitivity tries the install again and succeeds.
    h.pointer->refuse = true;
    h.service->start();
    h.service->apply(high);
    EXPECT_EQ(h.service->monitoredEvents(), 0u);
    h.pointer->refuse = false;
    h.service->apply(medium);
    EXPECT_EQ(h.service->monitoredEvents(), KVTQuickCaptureService::captureMask);
}

TEST(KVTQuickCaptureService, ApplyingTheSameSensitivityChangesNothing)
{
    ServiceHarness h;
    h.service->start();
    h.service->apply(high);
    // Two moves 20 ms apart give two samples.
    h.pointer->moveTo({300, 300});
    h.clock += 0.02;
    h.pointer->moveTo({310, 300});
    // The install count is kept so that reapplying the same sensitivity can be shown not to
    // reinstall.
    const int installs = h.pointer->installs;
    h.service->apply(high);
    EXPECT_EQ(h.service->recognizer().circle.samples().size(), 2u);
    EXPECT_EQ(h.pointer->installs, installs);
    // A different sensitivity discards the gathered samples and is passed to the recognizer.
    h.service->apply(medium);
    EXPECT_TRUE(h.service->recognizer().circle.samples().empty());
    EXPECT_EQ(h.service->recognizer().sensitivity, medium);
}

// Each case gets a fresh harness, makes three moves 17 ms apart at x 300, 310 and 320, then runs
// its follow-up and counts the samples.
TEST(KVTQuickCaptureService, SamplesMovesByTheRules)
{
    const struct {
        const char* name;
        std::function<void(ServiceHarness&)> then;
        std::size_t samples;
    } cases[] = {
        {"a move 17 ms later",
            [](ServiceHarness& h) {
                // 17 ms after the last sample is enough for a new sample: 3 become 4.
                h.clock += 0.017, h.pointer->moveTo({330, 300});
            },
            4},
        {"a move 10 ms later is skipped, not a reset",
            [](ServiceHarness& h) {
                // 10 ms is too soon: the move is dropped, but the three samples stay.
                h.clock += 0.010, h.pointer->moveTo({330, 300});
            },
            3},
        {"a drag resets",
            [](ServiceHarness& h) {
                // A press followed by a dragged move clears the samples.
                h.clock += 0.05;
                h.pointer->press();
                h.pointer->moveTo({330, 300});
            },
            0},
        {"a move with a button held resets",
            [](ServiceHarness& h) {
                h.clock += 0.05;
                // The event kind is a plain move here, so the reset comes from the service asking
                // isButtonPressed.
                h.pointer->buttonHeld = true;
                h.pointer->send(Kind::moved);
            },
            0},
        {"a release resets",
            [](ServiceHarness& h) {
                h.clock += 0.05;
                h.pointer->send(Kind::buttonUp, 1);
            },
            0},
        {"onto the other screen starts again",
            [](ServiceHarness& h) {
                // x 1300 lies on the second screen (x 1280 to 2303), so the samples restart with
                // this one.
                h.clock += 0.017, h.pointer->moveTo({1300, 300});
            },
            1},
        {"off every screen resets",
            [](ServiceHarness& h) {
                // x 2304 is one past the second screen's last column (1280 + 1024 - 1 = 2303), so
                // the point is on no screen.
                h.clock += 0.017, h.pointer->moveTo({1280 + 1024, 300});
            },
            0},
        {"the right edge of the first screen belongs to the second",
            [](ServiceHarness& h) {
                // The first screen covers x 0 to 1279, so x 1280 is the second screen's first
                // column.
                h.clock += 0.017, h.pointer->moveTo({1280, 10});
            },
            1},
    };
    for (const auto& c : cases) {
        ServiceHarness h;
        h.service->start();
        h.service->apply(high);
        for (int i = 0; i < 3; ++i) {
            h.clock += 0.017;
            h.pointer->moveTo({300.0 + 10 * i, 300});
        }
        ASSERT_EQ(h.service->recognizer().circle.samples().size(), 3u) << c.name;
        c.then(h);
        EXPECT_EQ(h.service->recognizer().circle.samples().size(), c.samples) << c.name;
    }
}

TEST(KVTQuickCaptureService, ACircleReadsTheFrontApplicationAndShowsTheCard)
{
    ServiceHarness h;
    h.service->start();
    h.service->apply(medium);
    // drawCircle draws an ellipse with radii 60 and 40 around (500, 400), so the gesture bounds
    // should be about 120 wide and centred near that point.
    ASSERT_TRUE(h.drawCircle(500, 400));
    ASSERT_EQ(h.reader->pending.size(), 1u);
    // 4242 is the harness's default front process ID.
    EXPECT_EQ(h.reader->pending.front()->processID, 4242);
    ASSERT_TRUE(h.service->gestureContext());
    const auto context = *h.service->gestureContext();
    EXPECT_NEAR(context.bounds.center().x(), 500, 10);
    EXPECT_NEAR(context.bounds.center().y(), 400, 10);
    EXPECT_NEAR(context.bounds.width(), 120, 12);
    // The gesture point is where the pointer was when the circle was recognised.
    EXPECT_EQ(context.point, h.pointer->at);

    // Moves while reading feed nothing.
    h.clock += 0.1;
    // While a read is pending, moves are not sampled.
    h.pointer->moveTo({520, 400});
    EXPECT_TRUE(h.service->recognizer().circle.samples().empty());

    // The answer resumes the read; the card then shows that selection and the service stops
    // reading.
    h.reader->answer(KVTTextSelection::selected("a few words"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.service->card().isVisible(); }, 30000));
    EXPECT_EQ(h.service->card().model().selection(), KVTTextSelection::selected("a few words"));
    EXPECT_FALSE(h.service->isReading());

    // Collect hands the text and the harness's fixed now() to onCollectText and closes the card.
    choose(*h.service, "collect");
    ASSERT_EQ(h.collected.size(), 1u);
    EXPECT_EQ(h.collected[0].first, "a few words");
    EXPECT_EQ(h.collected[0].second, QDateTime(QDate(2026, 12, 14), QTime(21, 0), Qt::UTC));
    EXPECT_FALSE(h.service->card().isVisible());
}

TEST(KVTQuickCaptureService, NoCardWithoutAFrontApplication)
{
    ServiceHarness h;
    // With no front process ID, a recognised circle starts no read and shows no card.
    h.frontmost.reset();
    h.service->start();
    h.service->apply(high);
    h.drawCircle();
    EXPECT_TRUE(h.reader->pending.empty());
    EXPECT_FALSE(h.service->card().isVisible());
}

// Each case interferes while the read is pending; after the late answer, two rounds of event
// processing let any queued work run, and the card must still be hidden.
TEST(KVTQuickCaptureService, ReadsOverTakenByTheUserShowNoCard)
{
    const struct {
        const char* name;
        std::function<void(ServiceHarness&)> during;
    } cases[] = {
        {"switched to another application", [](ServiceHarness& h) { h.frontmost = 7; }},
        {"no application in front any more", [](ServiceHarness& h) { h.frontmost.reset(); }},
        {"a button held", [](ServiceHarness& h) { h.pointer->buttonHeld = true; }},
        {"a click", [](ServiceHarness& h) { h.pointer->press(), h.pointer->release(); }},
        {"another sensitivity", [](ServiceHarness& h) { h.service->apply(medium); }},
        {"stopped", [](ServiceHarness& h) { h.service->stop(); }},
    };
    for (const auto& c : cases) {
        ServiceHarness h;
        h.service->start();
        h.service->apply(high);
        ASSERT_TRUE(h.drawCircle()) << c.name;
        c.during(h);
        // The flag is sampled before the answer; only the click and stop cases must have set it,
        // while the others need only keep the card hidden.
        const bool cancelled = h.reader->pending.front()->cancelled->load();
        h.reader->answer(KVTTextSelection::selected("text"));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_FALSE(h.service->card().isVisible()) << c.name;
        if (std::string_view(c.name) == "a click" || std::string_view(c.name) == "stopped") {
            EXPECT_TRUE(cancelled) << c.name << ": the read was cancelled";
        }
    }
}

TEST(KVTQuickCaptureService, ClicksOutsideTheCardCloseItAndCoolDown)
{
    ServiceHarness h;
    h.service->start();
    h.service->apply(high);
    showCard(h);
    // The frame is taken once so that clicks can be placed inside and outside it.
    const QRect frame = h.service->card().panel()->frameGeometry();

    // A click on the card keeps it.
    h.pointer->at = frame.center();
    h.pointer->press();
    h.pointer->release();
    EXPECT_TRUE(h.service->card().isVisible());

    // 30 px up and left of the frame's top-left corner is outside the card.
    h.pointer->at = frame.topLeft() - QPoint(30, 30);
    h.pointer->press();
    h.pointer->release();
    EXPECT_FALSE(h.service->card().isVisible());
    // Closing the card by an outside click sets the cool-down end 0.8 s after the click.
    EXPECT_DOUBLE_EQ(h.service->cooldownUntil(), h.clock + 0.8);

    // A circle within the cool-down is not sampled.
    const double closed = h.clock;
    // The ellipse spans 0.51 s, under the 0.8 s cool-down, so every move falls inside it: no read
    // starts and no sample is kept.
    EXPECT_FALSE(h.draw(test::ellipse(400, 300, 60, 40, 31, 0.51, 0)));
    EXPECT_LT(h.clock - closed, 0.8);
    EXPECT_TRUE(h.service->recognizer().circle.samples().empty());
    // After it, a circle is.
    EXPECT_TRUE(h.drawCircle());
}

TEST(KVTQuickCaptureService, TheScreenshotActionStartsOneSessionForTheGesture)
{
    ServiceHarness h;
    h.service->start();
    h.service->apply(high);
    showCard(h);
    const auto context = *h.service->gestureContext();
    // The screenshot button starts a session with the gesture's bounds, its point and the circle
    // style, then closes the card and clears the gesture context.
    choose(*h.service, "screenshot");
    ASSERT_EQ(h.screenshots.sessions.size(), 1u);
    EXPECT_EQ(h.screenshots.sessions[0].bounds, context.bounds);
    EXPECT_EQ(h.screenshots.sessions[0].point, context.point);
    EXPECT_EQ(h.screenshots.sessions[0].style, KVTCaptureInitialSelectionStyle::circle);
    EXPECT_FALSE(h.service->card().isVisible());
    EXPECT_FALSE(h.service->gestureContext());

    // Moves while the session runs feed nothing.
    h.clock += 2;
    h.pointer->moveTo({10, 10});
    EXPECT_TRUE(h.service->recognizer().circle.samples().empty());

    // A failed session calls the stored completion; the service shows the failure through
    // failurePresenter, which the harness records as title, informative text and button joined by
    // bars, and starts a cool-down.
    h.screenshots.finish(KVTScreenCaptureResult::failed(QStringLiteral("没有找到屏幕")));
    ASSERT_EQ(h.screenshots.failures.size(), 1u);
    EXPECT_EQ(h.screenshots.failures[0], QStringLiteral("截图未完成|没有找到屏幕|知道了"));
    EXPECT_DOUBLE_EQ(h.service->cooldownUntil(), h.clock + 0.8);

    // The card again, for the same gesture context gone: a second choice does nothing.
    h.clock += 1;
    // The card is shown directly, with no gesture behind it, so choosing screenshot starts no
    // session.
    h.service->card().show({400, 300}, KVTTextSelection::noSelection());
    choose(*h.service, "screenshot");
    EXPECT_EQ(h.screenshots.sessions.size(), 1u);

    // Cancelled sessions tell nothing.
    showCard(h);
    // A fresh circle gives a context again, so this choice starts a second session.
    choose(*h.service, "screenshot");
    ASSERT_EQ(h.screenshots.sessions.size(), 2u);
    // A cancelled result presents no failure, so the count stays at one.
    h.screenshots.finish(KVTScreenCaptureResult::cancelled());
    EXPECT_EQ(h.screenshots.failures.size(), 1u);
}

TEST(KVTQuickCaptureService, StopClosesTheCardAndCancelsASession)
{
    ServiceHarness h;
    h.service->start();
    h.service->apply(high);
    showCard(h);
    // Stop closes the card, clears the gesture context and removes every monitor.
    h.service->stop();
    EXPECT_FALSE(h.service->card().isVisible());
    EXPECT_FALSE(h.service->gestureContext());
    EXPECT_EQ(h.service->monitoredEvents(), 0u);

    // Starting again reinstalls the capture monitors with the high sensitivity applied earlier.
    h.service->start();
    showCard(h);
    choose(*h.service, "screenshot");
    ASSERT_TRUE(h.screenshots.active);
    // Stopping during a session calls the port's cancel exactly once, which ends the session as
    // cancelled and shows no failure.
    h.service->stop();
    EXPECT_EQ(h.screenshots.cancels, 1);
    EXPECT_FALSE(h.screenshots.active);
    EXPECT_TRUE(h.screenshots.failures.empty());
}

TEST(KVTQuickCaptureService, SettingsAndPermissionButtons)
{
    ServiceHarness h;
    h.service->start();
    h.service->apply(high);
    showCard(h, KVTTextSelection::permissionRequired());
    // On a permission-required card, authorise closes the card without opening the sensitivity
    // settings.
    choose(*h.service, "authorise");
    EXPECT_FALSE(h.service->card().isVisible());
    EXPECT_EQ(h.settingsOpened, 0);
    h.clock += 1;
    showCard(h, KVTTextSelection::unavailable());
    // On an unavailable card, settings calls onOpenSensitivitySettings once; neither button
    // collects text.
    choose(*h.service, "settings");
    EXPECT_EQ(h.settingsOpened, 1);
    EXPECT_TRUE(h.collected.empty());
}

} // namespace
} // namespace tovrin
