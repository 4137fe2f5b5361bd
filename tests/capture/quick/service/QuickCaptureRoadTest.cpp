// The whole road on a real display: XTest draws a circle, raw input carries it to the service,
// the reader takes the text that xclip owns, the card shows it, and a click elsewhere closes it.

#include "capture/quick/KVTQuickCaptureService.h"

#include "capture/quick/gestures/GestureSamples.h"
#include "fakes/PrivateDesktop.h"
#include "fakes/XTestPointer.h"

#include <QProcess>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

namespace tovrin {
namespace {

TEST(QuickCaptureRoad, ACircleOverXclipsTextShowsTheCard)
{
    QProcess xclip;
    xclip.start(
        QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("primary")});
    ASSERT_TRUE(xclip.waitForStarted());
    const QByteArray text = QByteArrayLiteral("划圈收集 these words");
    xclip.write(text);
    xclip.closeWriteChannel();
    test::TestXConnection x;
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.selectionOwner("PRIMARY") != XCB_NONE; }, 30000));
    // No window manager here: the test names xclip's window the active one.
    const xcb_window_t owner = x.selectionOwner("PRIMARY");
    xcb_change_property(
        x.connection(), XCB_PROP_MODE_REPLACE, x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &owner);
    xcb_flush(x.connection());

    // The real pointer monitor, reader, screens and active window; a clock the test moves.
    double clock = 50;
    KVTQuickCaptureService::Collaborators collaborators;
    collaborators.uptime = [&] { return clock; };
    KVTQuickCaptureService service(std::move(collaborators));
    std::vector<std::string> collected;
    service.onCollectText = [&](const std::string& words, const QDateTime&) { collected.push_back(words); };
    service.apply(KVTShakeSensitivity::off);
    service.start();
    EXPECT_EQ(service.monitoredEvents(), 0u);
    service.apply(KVTShakeSensitivity::high);
    ASSERT_EQ(service.monitoredEvents(), KVTQuickCaptureService::captureMask) << "raw input on the test display";

    test::XTestPointer pointer;
    pointer.moveTo(10, 10);
    const auto stroke = test::ellipse(400, 300, 80, 50, 31, 0.51, 0);
    bool recognised = false;
    for (const auto& sample : stroke) {
        clock = 50 + sample.time;
        const auto before = service.recognizer().circle.samples().size();
        pointer.moveTo(static_cast<int>(std::lround(sample.point.x)), static_cast<int>(std::lround(sample.point.y)));
        // Each move is one sample once it has come through.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return service.recognizer().circle.samples().size() != before || service.isReading(); }, 30000));
        if (service.isReading()) {
            recognised = true;
            break;
        }
    }
    ASSERT_TRUE(recognised);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.card().isVisible(); }, 30000));
    EXPECT_EQ(service.card().model().selection(), KVTTextSelection::selected(text.toStdString()));
    EXPECT_EQ(service.monitoredEvents(), KVTQuickCaptureService::captureMask);

    // A click on the card keeps it; one elsewhere closes it.
    const QRect frame = service.card().panel()->frameGeometry();
    pointer.moveTo(frame.left() + 40, frame.top() + 12);
    pointer.click(1);
    pointer.moveTo(20, 580);
    pointer.click(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.card().isVisible(); }, 30000));
    EXPECT_DOUBLE_EQ(service.cooldownUntil(), clock + 0.8);
    EXPECT_TRUE(collected.empty());

    service.stop();
    EXPECT_EQ(service.monitoredEvents(), 0u);
    xclip.kill();
    xclip.waitForFinished();
}

} // namespace
} // namespace tovrin
