// What only a real X server shows: the grab leaves our own windows out, the clipboard serves
// other programs, and our always-on-top tool windows keep what the window manager knows
// about them across a capture. Each scenario runs in a child of this program on an Xvfb of
// its own (with openbox where named); see X11Scenario.h.
#include "ControllerHarness.h"
#include "ScreenshotTestSupport.h"
#include "X11Probe.h"
#include "X11Scenario.h"

#include "fakes/VirtualDesktops.h"
#include "testsupport/ChildMode.h"

#include "capture/screenshot/CaptureCanvasView.h"
#include "capture/screenshot/CaptureOutput.h"
#include "capture/screenshot/CapturePanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMouseEvent>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace tovrin;
using namespace tovrin::test;

namespace {

using Kind = KVTScreenCaptureResult::Kind;

const QRgb red = qRgb(255, 0, 0);

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// A window of ours that counts the presses it receives.
class CountingWindow : public QWidget {
public:
    CountingWindow(Qt::WindowFlags flags, QRect geometry, const QString& colour)
        : QWidget(nullptr, flags)
    {
        setGeometry(geometry);
        setStyleSheet(QStringLiteral("background: %1").arg(colour));
        setAttribute(Qt::WA_StyledBackground);
    }
    int presses = 0;
    int moves = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void moveEvent(QMoveEvent*) override { ++moves; }
};

// Runs `program` with `arguments` to its end while this program's event loop keeps serving
// the X server (a clipboard request needs us to answer it).
QByteArray runWhileServing(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000)) << program.toStdString();
    return process.readAllStandardOutput();
}

const QRgb green = qRgb(0, 255, 0);

// Another program's window: a green frameless window at (250, 100), 300 × 100, until the
// process is stopped.
int showForeignWindow(const std::vector<std::string>&)
{
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(250, 100, 300, 100);
    window.setStyleSheet(QStringLiteral("background: #00ff00"));
    window.show();
    return QApplication::exec();
}

const ChildModeRegistration foreignWindowMode("--x11-foreign-window", &showForeignWindow);

void grabLeavesOurWindowsOut()
{
    QProcess foreign;
    foreign.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--x11-foreign-window")});
    const auto stopForeign = qScopeGuard([&] {
        foreign.terminate();
        foreign.waitForFinished(5000);
    });
    ASSERT_TRUE(waitUntil([] { return grabScreen().pixel(400, 150) == green; })) << "the other program shows";

    CountingWindow own(Qt::Window | Qt::FramelessWindowHint, QRect(100, 100, 200, 100), QStringLiteral("red"));
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    ASSERT_TRUE(waitUntil([] { return grabScreen().pixel(200, 150) == red; })) << "our window is on the screen";

    ControllerHarness h;
    h.start(QRectF(100, 100, 200, 100), QPointF(200, 150), KVTCaptureInitialSelectionStyle::horizontalShake);
    ASSERT_TRUE(waitUntil([] { return ControllerHarness::panel() != nullptr; }));
    CapturePanel* panel = ControllerHarness::panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    EXPECT_TRUE(own.isVisible()) << "shown again after the grab, under the editor";
    // The editor fills the screen; what it shows under the dimming is the capture.
    ASSERT_TRUE(waitUntil([] { return grabScreen().pixel(200, 150) != red; }));
    saveScreenshot(grabScreen(), QStringLiteral("x11-editor-over-capture"));

    // A 248 × 164 selection around our window (the shake's margins), from (76, 68) y-down: our
    // window is not in it, the other program's is.
    EXPECT_EQ(panel->canvas()->model().selection(), QRectF(76, 800 - 232, 248, 164));
    QTest::keyClick(panel->windowHandle(), Qt::Key_Return);
    ASSERT_EQ(h.results().size(), 1u);
    ASSERT_EQ(h.results().front().kind, Kind::completed);
    QImage exported;
    ASSERT_TRUE(exported.loadFromData(h.results().front().png, "PNG"));
    EXPECT_EQ(exported.size(), QSize(248, 164));
    EXPECT_EQ(h.results().front().pixelSize, QSizeF(248, 164));
    int redPixels = 0;
    for (int y = 0; y < exported.height(); ++y) {
        for (int x = 0; x < exported.width(); ++x) {
            redPixels += exported.pixel(x, y) == red ? 1 : 0;
        }
    }
    EXPECT_EQ(redPixels, 0) << "our window is not in the capture";
    EXPECT_EQ(exported.pixel(250 - 76 + 20, 150 - 68), green) << "the other program's window is";
    saveScreenshot(exported, QStringLiteral("x11-exported-selection"));

    // And after the editor closed, the window is on the screen again.
    EXPECT_TRUE(waitUntil([] { return grabScreen().pixel(200, 150) == red; }));
    EXPECT_EQ(own.geometry(), QRect(100, 100, 200, 100));
}

const X11ScenarioRegistration grabScenario("GrabLeavesOurWindowsOut", &grabLeavesOurWindowsOut);

void clipboardServesOtherPrograms()
{
    ControllerHarness h;
    CapturePanel* panel = h.startEditing({640, 400});
    ASSERT_TRUE(panel);
    QTest::keyClick(panel->windowHandle(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(h.results().size(), 1u);
    EXPECT_EQ(h.results().front().kind, Kind::copied);

    const auto xclip = [](const QString& target) {
        return runWhileServing(QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target,
                QStringLiteral("-o")});
    };
    const QString targets = QString::fromLatin1(xclip(QStringLiteral("TARGETS")));
    EXPECT_TRUE(targets.contains(QStringLiteral("image/png"))) << targets.toStdString();
    EXPECT_TRUE(targets.contains(QStringLiteral("image/bmp"))) << targets.toStdString();
    QImage png;
    ASSERT_TRUE(png.loadFromData(xclip(QStringLiteral("image/png")), "PNG"));
    EXPECT_EQ(png.size(), QSize(44, 44));
    QImage bmp;
    ASSERT_TRUE(bmp.loadFromData(xclip(QStringLiteral("image/bmp")), "BMP")) << "another image type on request";
    EXPECT_EQ(bmp.size(), QSize(44, 44));

    // Bytes that do not decode are still offered, as PNG alone.
    const QByteArray notAnImage("\x89PNG but not really");
    ASSERT_TRUE(CaptureOutput::copy(notAnImage, *QGuiApplication::clipboard()));
    const QString plainTargets = QString::fromLatin1(xclip(QStringLiteral("TARGETS")));
    EXPECT_TRUE(plainTargets.contains(QStringLiteral("image/png"))) << plainTargets.toStdString();
    EXPECT_FALSE(plainTargets.contains(QStringLiteral("image/bmp"))) << plainTargets.toStdString();
    EXPECT_EQ(xclip(QStringLiteral("image/png")), notAnImage);
}

const X11ScenarioRegistration clipboardScenario("ClipboardServesOtherPrograms", &clipboardServesOtherPrograms);

// Our always-on-top, all-desktops, click-through tool windows (as the word windows are).
struct ToolWindows {
    X11Probe probe;
    CountingWindow below{Qt::Window | Qt::FramelessWindowHint, QRect(40, 40, 700, 200), QStringLiteral("#406080")};
    std::vector<std::unique_ptr<CountingWindow>> windows;

    ToolWindows()
    {
        below.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&below));
        const Qt::WindowFlags flags
            = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
        for (int index = 0; index < 3; ++index) {
            auto window = std::make_unique<CountingWindow>(
                flags, QRect(60 + index * 220, 80, 200, 120), QStringLiteral("#e0a020"));
            window->setAttribute(Qt::WA_ShowWithoutActivating);
            window->winId();
            window->windowHandle()->setFlag(Qt::WindowTransparentForInput);
            probe.setDesktop(window->winId(), 0xFFFFFFFF);
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            windows.push_back(std::move(window));
        }
        EXPECT_TRUE(keepTheirState()) << "managed as asked";
        for (const auto& window : windows) {
            window->moves = 0;
        }
    }

    // Whether every window is on all desktops, above others and where it was put, as the
    // window manager sees it (it applies requests in its own time: waits for it).
    bool keepTheirState()
    {
        return waitUntil([this] {
            for (std::size_t index = 0; index < windows.size(); ++index) {
                CountingWindow& window = *windows[index];
                if (probe.desktop(window.winId()) != 0xFFFFFFFFu
                    || !probe.states(window.winId()).contains(QStringLiteral("_NET_WM_STATE_ABOVE"))
                    || window.geometry() != QRect(60 + static_cast<int>(index) * 220, 80, 200, 120)
                    || !window.isVisible()) {
                    return false;
                }
            }
            return true;
        });
    }

    // Whether each of them lets clicks through as the X server sees it: an empty input shape.
    void expectEmptyInputShapes()
    {
        for (const auto& window : windows) {
            EXPECT_EQ(probe.inputShapeRectangles(window->winId()), 0);
        }
    }

    // Whether a click on each of them falls through to the window below. A reparenting window
    // manager's frame takes such clicks itself, so this holds only without one.
    void expectClicksFallThrough()
    {
        for (const auto& window : windows) {
            const QPoint centre = window->geometry().center();
            const int before = below.presses;
            runWhileServing(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
            EXPECT_TRUE(waitUntil([&] { return below.presses == before + 1; }));
            EXPECT_EQ(window->presses, 0);
        }
    }

    // Where `window` is in the window manager's stacking order, bottom first; -1 when absent.
    int stackingIndex(QWidget& window)
    {
        const auto order = probe.stacking();
        const auto found = std::find(order.begin(), order.end(), static_cast<std::uint32_t>(window.winId()));
        return found == order.end() ? -1 : static_cast<int>(found - order.begin());
    }
};

void toolWindowsKeepTheirStateAcrossACapture()
{
    ToolWindows tools;
    tools.expectEmptyInputShapes();

    ControllerHarness h;
    CapturePanel* panel = h.startEditing({640, 500});
    ASSERT_TRUE(panel);
    // The editor is stacked above every window of ours.
    ASSERT_TRUE(waitUntil([&] {
        const int editor = tools.stackingIndex(*panel);
        if (editor < 0) {
            return false;
        }
        for (const auto& window : tools.windows) {
            if (tools.stackingIndex(*window) >= editor) {
                return false;
            }
        }
        return true;
    })) << "the editor above the tool windows";
    saveScreenshot(grabScreen(), QStringLiteral("x11-openbox-editor-above-tool-windows"));

    // The save dialog sits above the editor.
    QTest::keyClick(panel->windowHandle(), Qt::Key_S, Qt::ControlModifier);
    auto* dialog = panel->findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_TRUE(waitUntil([&] { return tools.stackingIndex(*dialog) > tools.stackingIndex(*panel); }));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !panel->canvas()->model().isExporting(); }));

    QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
    ASSERT_EQ(h.results().size(), 1u);
    EXPECT_EQ(h.results().front().kind, Kind::cancelled);

    EXPECT_TRUE(tools.keepTheirState()) << "all desktops, above others, same place";
    for (const auto& window : tools.windows) {
        EXPECT_EQ(window->moves, 0) << "not moved";
        EXPECT_TRUE(window->windowHandle()->flags() & Qt::WindowTransparentForInput);
    }
    tools.expectEmptyInputShapes();
    saveScreenshot(grabScreen(), QStringLiteral("x11-openbox-tool-windows-after-capture"));

    // The window manager has them on every desktop again, not only on the one it showed when
    // they came back: another desktop shows them too.
    VirtualDesktops desktops;
    ASSERT_TRUE(desktops.switchTo(1));
    for (const auto& window : tools.windows) {
        const auto id = static_cast<xcb_window_t>(window->winId());
        EXPECT_TRUE(desktops.isViewable(id)) << "on screen on another desktop";
        EXPECT_EQ(desktops.desktopOf(id), VirtualDesktops::allDesktops);
    }
    ASSERT_TRUE(desktops.switchTo(0));
}

const X11ScenarioRegistration toolWindowScenario("ToolWindowsKeepTheirState", &toolWindowsKeepTheirStateAcrossACapture);

void clicksStillFallThroughAfterACapture()
{
    ToolWindows tools;
    tools.expectClicksFallThrough();
    ControllerHarness h;
    CapturePanel* panel = h.startEditing({640, 500});
    ASSERT_TRUE(panel);
    QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return !ControllerHarness::panel(); }));
    EXPECT_TRUE(tools.keepTheirState());
    tools.expectClicksFallThrough();
}

const X11ScenarioRegistration clickScenario("ClicksStillFallThrough", &clicksStillFallThroughAfterACapture);

TEST(CaptureOnX11, ClicksStillFallThroughAfterACapture)
{
    runX11Scenario("ClicksStillFallThrough");
}

TEST(CaptureOnX11, GrabLeavesOurWindowsOut)
{
    runX11Scenario("GrabLeavesOurWindowsOut");
}

TEST(CaptureOnX11, ClipboardServesOtherPrograms)
{
    runX11Scenario("ClipboardServesOtherPrograms");
}

TEST(CaptureOnX11, ToolWindowsKeepTheirStateUnderOpenbox)
{
    runX11Scenario("ToolWindowsKeepTheirState", {.windowManager = true});
}

} // namespace
