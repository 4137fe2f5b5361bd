/*
 * Checks the adapter that wraps the quick-capture service. A harness builds the service with a
 * scripted pointer, a scripted reader, a recorded screenshot port, a settable clock, a fixed date,
 * one 800×600 screen and an alert presenter that only records. The tests set sensitivity and start
 * state and read the monitored events. They also trace an elliptical pointer path to open the
 * card, press its buttons by object name, and check what reaches the adapter's callbacks and the
 * alerts.
 */
#include "app/adapters/QuickCaptureAdapter.h"

#include "OffscreenApplication.h"
#include "capture/quick/service/ServiceTestSupport.h"

#include <QAbstractButton>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

namespace tovrin {
namespace {

// Alerts recorded and answered at once.
class RecordingAlerts : public AlertPresenter {
public:
    // Stores a copy of each alert and answers 0 at once without showing anything, so tests inspect
    // presented afterwards.
    QCoro::Task<int> present(Alert alert) override
    {
        presented.push_back(alert);
        co_return 0;
    }
    std::vector<Alert> presented;
};

struct AdapterHarness {
    std::shared_ptr<test::ScriptedPointer> pointer = std::make_shared<test::ScriptedPointer>();
    std::shared_ptr<test::ScriptedReader> reader = std::make_shared<test::ScriptedReader>();
    test::RecordedScreenshots screenshots;
    RecordingAlerts alerts;
    // Seconds of uptime that the service reads through c.uptime; showCard moves it forward with
    // each sample.
    double clock = 10;
    QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(21, 30, 15), Qt::UTC);
    std::unique_ptr<QuickCaptureAdapter> adapter;

    // The uptime and now lambdas capture this, so the adapter must not outlive the harness; the
    // destructor resets it first.
    AdapterHarness()
    {
        KVTQuickCaptureService::Collaborators c;
        c.pointer = pointer;
        c.reader = reader;
        c.uptime = [this] { return clock; };
        c.now = [this] { return now; };
        c.frontmostProcessID = [] { return std::optional<std::int32_t>(77); };
        c.screenFrames = [] { return QList<QRect>{QRect(0, 0, 800, 600)}; };
        c.screenshot = screenshots.port();
        adapter = std::make_unique<QuickCaptureAdapter>(alerts, std::move(c));
    }
    ~AdapterHarness()
    {
        // After the adapter is gone, every read the service left pending is answered as
        // unavailable until none remain.
        adapter.reset();
        while (!reader->pending.empty()) {
            reader->answer(KVTTextSelection::unavailable());
        }
    }

    void showCard()
    {
        // Samples start one second after the current clock, so a second gesture comes later in
        // time than the first.
        const double start = clock + 1;
        // The clock is set before each move, so the service sees each point together with its
        // time.
        for (const auto& sample : test::ellipse(400, 300, 60, 40, 31, 0.51, 0)) {
            clock = start + sample.time;
            pointer->moveTo({sample.point.x, sample.point.y});
        }
        // The gesture must start exactly one selection read; answering it with selected text makes
        // the card show.
        ASSERT_EQ(reader->pending.size(), 1u);
        reader->answer(KVTTextSelection::selected("收集的词"));
        ASSERT_TRUE(adapter->service().card().isVisible());
    }
    void choose(const char* control)
    {
        // The card's buttons are found by their object names: collect, settings, screenshot.
        adapter->service().card().panel()->findChild<QAbstractButton*>(QString::fromLatin1(control))->click();
    }
};

TEST(QuickCaptureAdapter, DrivesTheServiceAsThePortSays)
{
    AdapterHarness h;
    // With sensitivity off, starting installs no monitors; switching to high then installs
    // captureMask at once.
    h.adapter->apply(KVTShakeSensitivity::off);
    h.adapter->setStarted(true);
    EXPECT_EQ(h.adapter->service().monitoredEvents(), 0u);
    h.adapter->apply(KVTShakeSensitivity::high);
    EXPECT_EQ(h.adapter->service().monitoredEvents(), KVTQuickCaptureService::captureMask);
    h.adapter->stop();
    EXPECT_EQ(h.adapter->service().monitoredEvents(), 0u);
    EXPECT_FALSE(h.adapter->service().isStarted());
    // After stop, setStarted(true) alone installs nothing; only updateEventMonitors does.
    h.adapter->setStarted(true);
    EXPECT_EQ(h.adapter->service().monitoredEvents(), 0u) << "only the next update installs";
    h.adapter->updateEventMonitors();
    EXPECT_EQ(h.adapter->service().monitoredEvents(), KVTQuickCaptureService::captureMask);
}

TEST(QuickCaptureAdapter, HandsOnTheCollectedTextAndTheSettingsRequest)
{
    AdapterHarness h;
    std::vector<std::pair<std::string, Date>> collected;
    int settings = 0;
    h.adapter->onCollectText = [&](const std::string& text, Date at) { collected.emplace_back(text, at); };
    h.adapter->onOpenSensitivitySettings = [&] { ++settings; };
    h.adapter->apply(KVTShakeSensitivity::high);
    h.adapter->setStarted(true);
    h.adapter->updateEventMonitors();
    h.showCard();
    h.choose("collect");
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(collected[0].first, "收集的词");
    // The time passed on is the harness's fixed now, formatted as UTC.
    EXPECT_EQ(formatInternetDateTime(collected[0].second), "2026-12-14T21:30:15Z");
    h.showCard();
    h.choose("settings");
    EXPECT_EQ(settings, 1);
}

TEST(QuickCaptureAdapter, AFailedScreenshotIsToldThroughTheProgramsAlerts)
{
    AdapterHarness h;
    h.adapter->apply(KVTShakeSensitivity::high);
    h.adapter->setStarted(true);
    h.adapter->updateEventMonitors();
    h.showCard();
    h.choose("screenshot");
    ASSERT_EQ(h.screenshots.sessions.size(), 1u);
    // The failure's text becomes the alert's informative text under a fixed title with one button.
    h.screenshots.finish(KVTScreenCaptureResult::failed(QStringLiteral("截取的屏幕已断开")));
    ASSERT_EQ(h.alerts.presented.size(), 1u);
    EXPECT_EQ(h.alerts.presented[0].messageText, QStringLiteral("截图未完成"));
    EXPECT_EQ(h.alerts.presented[0].informativeText, QStringLiteral("截取的屏幕已断开"));
    EXPECT_EQ(h.alerts.presented[0].buttons, QStringList{QStringLiteral("知道了")});
}

} // namespace
} // namespace tovrin
