/*
 * Tests for the screenshot controller on an offscreen platform set up with two screens. They cover
 * which screen a trigger picks, the editor and shield windows, one session at a time, cancelling,
 * hiding the program's own windows during the grab, screen changes, permission, and the recognize,
 * copy and save exports. Most cases run through ControllerHarness, which records every result.
 * Tests check both the kind and message of each result and that no session answers more than once.
 */
#include "ControllerHarness.h"
#include "ScreenshotTestSupport.h"

#include "capture/screenshot/CaptureCanvasView.h"
#include "capture/screenshot/CapturePanel.h"
#include "capture/screenshot/CaptureScreenShield.h"
#include "capture/screenshot/CaptureToolbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrin;
using namespace tovrin::test;

namespace {

using Kind = KVTScreenCaptureResult::Kind;

// preflight always returns false, so the controller has to call request, which counts each call
// and answers with the fixed grant.
class Permission : public ScreenRecordingPermission {
public:
    explicit Permission(bool grant)
        : grant_(grant)
    { }
    bool preflight() override { return false; }
    QCoro::Task<bool> request() override
    {
        ++requests;
        co_return grant_;
    }
    int requests = 0;

private:
    bool grant_;
};

// The later cases depend on this layout: a 1440 × 900 screen at the origin and a 1280 × 800 screen
// at scale 2 to its right.
TEST(KVTScreenCaptureController, TwoScreensAsConfigured)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    EXPECT_EQ(QGuiApplication::screens()[0]->geometry(), QRect(0, 0, 1440, 900));
    EXPECT_EQ(QGuiApplication::screens()[1]->geometry(), QRect(1440, 0, 1280, 800));
    EXPECT_EQ(QGuiApplication::screens()[1]->devicePixelRatio(), 2);
}

TEST(KVTScreenCaptureController, ScreenChoice)
{
    const struct {
        const char* name;
        QPointF trigger;
        Kind kind;
        QString message;
    } cases[] = {
        {"outside every screen: at once", {5000, 5000}, Kind::failed,
            KVTScreenCaptureController::screenUnavailableMessage},
        {"the right edge of the last screen is outside it", {2720, 10}, Kind::failed,
            KVTScreenCaptureController::screenUnavailableMessage},
        {"below the shorter screen", {2000, 850}, Kind::failed, KVTScreenCaptureController::screenUnavailableMessage},
        // The scale-2 screen: the offscreen platform grabs it at 1280 × 800 pixels instead of
        // 2560 × 1600, which the controller refuses.
        {"the shared edge belongs to the right screen", {1440, 10}, Kind::failed,
            KVTScreenCaptureController::captureFailedMessage},
    };
    for (const auto& c : cases) {
        ControllerHarness h;
        h.start(c.trigger);
        // Unavailable screens answer during start; the other cases leave the controller active
        // until the grab ends.
        if (c.message == KVTScreenCaptureController::screenUnavailableMessage) {
            ASSERT_EQ(h.results().size(), 1u) << c.name << ": answered within start";
            EXPECT_FALSE(h.controller().isActive()) << c.name;
        } else {
            EXPECT_TRUE(h.controller().isActive()) << c.name;
            ASSERT_TRUE(h.waitForResult(0)) << c.name;
        }
        EXPECT_EQ(h.results().front().kind, c.kind) << c.name;
        EXPECT_EQ(h.results().front().message, c.message) << c.name;
        EXPECT_FALSE(h.controller().isActive()) << c.name;
        EXPECT_FALSE(ControllerHarness::panel()) << c.name;
    }
}

TEST(KVTScreenCaptureController, EditorOnTheTriggerScreenAndShieldsOnTheOthers)
{
    ControllerHarness h;
    // A trigger at (700, 450) lies on the first screen, so the editor covers it and the second
    // screen gets a shield.
    h.controller().start(QRectF(690, 440, 20, 20), QPointF(700, 450), KVTCaptureInitialSelectionStyle::circle,
        [&](KVTScreenCaptureResult) {});
    ASSERT_TRUE(waitUntil([] { return ControllerHarness::panel() != nullptr; }));
    CapturePanel* panel = ControllerHarness::panel();
    EXPECT_EQ(panel->objectName(), QStringLiteral("KVTScreenCapture"));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("KVT 截图"));
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 1440, 900));
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    EXPECT_EQ(QApplication::focusWidget(), panel->canvas());

    // A 20-point circle around (700, 450) y-down is a 44-point selection around (700, 450) y-up
    // on a 900-point screen.
    EXPECT_EQ(panel->canvas()->model().selection(), QRectF(678, 428, 44, 44));

    const auto shields = ControllerHarness::shields();
    ASSERT_EQ(shields.size(), 1);
    EXPECT_EQ(shields.front()->geometry(), QRect(1440, 0, 1280, 800));
    EXPECT_EQ(shields.front()->objectName(), QStringLiteral("KVTCaptureScreenShield"));
    EXPECT_EQ(shields.front()->windowTitle(), QStringLiteral("KVT 截图遮罩"));
    // Shields neither take focus nor activate on show, so the editor stays the active window.
    EXPECT_TRUE(shields.front()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(shields.front()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_NE(QApplication::activeWindow(), shields.front());

    // cancel ends the session at once, but the windows may close later, hence the wait.
    h.controller().cancel();
    EXPECT_FALSE(h.controller().isActive());
    EXPECT_TRUE(waitUntil([] { return !ControllerHarness::panel() && ControllerHarness::shields().isEmpty(); }));
}

TEST(KVTScreenCaptureController, OneSessionAtATimeAndCancel)
{
    ControllerHarness h;
    // Cancelling with no running session must produce no result.
    h.controller().cancel();
    EXPECT_TRUE(h.results().empty()) << "cancel without a session does nothing";

    h.startEditing({700, 450});
    int secondCalls = 0;
    // A start made while a session runs is ignored: its callback is never called and the editor
    // stays on the first screen.
    h.controller().start(QRectF(2000, 100, 10, 10), QPointF(2000, 100), KVTCaptureInitialSelectionStyle::circle,
        [&](KVTScreenCaptureResult) { ++secondCalls; });
    EXPECT_TRUE(h.controller().isActive());
    EXPECT_EQ(ControllerHarness::panel()->geometry(), QRect(0, 0, 1440, 900)) << "the running session stays";

    h.controller().cancel();
    ASSERT_EQ(h.results().size(), 1u);
    EXPECT_EQ(h.results().front().kind, Kind::cancelled);
    EXPECT_TRUE(waitUntil([] { return !ControllerHarness::panel(); }));
    // A second cancel after the session has ended adds nothing.
    h.controller().cancel();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.results().size(), 1u) << "exactly one result";
    EXPECT_EQ(secondCalls, 0);
}

TEST(KVTScreenCaptureController, OurWindowsAreHiddenForTheGrabAndShownAfterwards)
{
    // Runs twice: once letting the grab finish, once cancelling while the program's windows are
    // hidden.
    for (const bool cancelWhileHidden : {false, true}) {
        SCOPED_TRACE(cancelWhileHidden ? "cancelled while hidden" : "grabbed");
        QWidget own;
        // A frameless stay-on-top tool window of this program, which the controller must hide
        // during the grab.
        own.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        own.setGeometry(100, 100, 200, 100);
        own.setStyleSheet(QStringLiteral("background: red"));
        own.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));

        ControllerHarness h;
        h.start({700, 450});
        ASSERT_TRUE(waitUntil([&] { return !own.isVisible(); })) << "hidden for the grab";
        // Cancelling while the windows are hidden answers at once, before the grab finishes.
        if (cancelWhileHidden) {
            h.controller().cancel();
            ASSERT_EQ(h.results().size(), 1u);
            EXPECT_EQ(h.results().front().kind, Kind::cancelled);
        }
        // In both runs the window returns with its geometry unchanged.
        ASSERT_TRUE(waitUntil([&] { return own.isVisible(); })) << "shown again";
        EXPECT_EQ(own.geometry(), QRect(100, 100, 200, 100));
        if (cancelWhileHidden) {
            QCoreApplication::processEvents();
            EXPECT_FALSE(ControllerHarness::panel()) << "the capture task ended silently";
            EXPECT_EQ(h.results().size(), 1u);
        } else {
            ASSERT_TRUE(waitUntil([] { return ControllerHarness::panel() != nullptr; }));
            // Renders the editor canvas at the first screen's size to save what the offscreen grab
            // looks like.
            const QImage captured = [] {
                QImage image(1440, 900, QImage::Format_RGB32);
                ControllerHarness::canvas()->render(&image);
                return image;
            }();
            saveScreenshot(captured, QStringLiteral("controller-editor-offscreen"));
        }
    }
}

TEST(KVTScreenCaptureController, ScreenChangesCancel)
{
    const struct {
        const char* name;
        void (*change)();
    } changes[] = {
        {"screen added", [] { Q_EMIT qGuiApp->screenAdded(QGuiApplication::screens()[1]); }},
        {"screen removed", [] { Q_EMIT qGuiApp->screenRemoved(QGuiApplication::screens()[1]); }},
        {"geometry changed",
            [] {
                QScreen* screen = QGuiApplication::screens()[0];
                Q_EMIT screen->geometryChanged(screen->geometry());
            }},
    };
    for (const auto& c : changes) {
        // Each change is tried both during editing and during the grab, before the editor shows.
        for (const bool editing : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (editing ? " while editing" : " while capturing"));
            ControllerHarness h;
            if (editing) {
                ASSERT_TRUE(h.startEditing({700, 450}));
            } else {
                h.start({700, 450});
            }
            c.change();
            ASSERT_EQ(h.results().size(), 1u);
            EXPECT_EQ(h.results().front().kind, Kind::cancelled);
            EXPECT_TRUE(waitUntil([] { return !ControllerHarness::panel(); }));
            // Later changes reach no session.
            c.change();
            EXPECT_EQ(h.results().size(), 1u);
        }
    }
}

TEST(KVTScreenCaptureController, Permission)
{
    {
        auto refusing = std::make_shared<Permission>(false);
        // The refusing permission gives a failed result with the permission message and never
        // opens the editor.
        ControllerHarness h(refusing);
        h.start({700, 450});
        ASSERT_TRUE(h.waitForResult(0));
        EXPECT_EQ(refusing->requests, 1);
        EXPECT_EQ(h.results().front().kind, Kind::failed);
        EXPECT_EQ(h.results().front().message, KVTScreenCaptureController::permissionMessage);
        EXPECT_FALSE(ControllerHarness::panel());
    }
    {
        auto granting = std::make_shared<Permission>(true);
        ControllerHarness h(granting);
        EXPECT_TRUE(h.startEditing({700, 450}));
        // Because preflight is always false, even a granting permission is asked exactly once.
        EXPECT_EQ(granting->requests, 1);
        h.controller().cancel();
    }
}

TEST(KVTScreenCaptureController, RecognizeAndCopy)
{
    {
        SCOPED_TRACE("Return recognizes: the PNG of the selection and its pixel size");
        ControllerHarness h;
        CapturePanel* panel = h.startEditing({700, 450});
        ASSERT_TRUE(panel);
        // Return completes with a PNG of the selection. On the scale-1 screen the 44-point
        // selection is 44 × 44 pixels.
        QTest::keyClick(panel->windowHandle(), Qt::Key_Return);
        ASSERT_EQ(h.results().size(), 1u);
        const KVTScreenCaptureResult& result = h.results().front();
        EXPECT_EQ(result.kind, Kind::completed);
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(result.png, "PNG"));
        EXPECT_EQ(decoded.size(), QSize(44, 44));
        EXPECT_EQ(result.pixelSize, QSizeF(44, 44));
        EXPECT_FALSE(h.controller().isActive());
    }
    {
        SCOPED_TRACE("Escape cancels");
        ControllerHarness h;
        CapturePanel* panel = h.startEditing({700, 450});
        ASSERT_TRUE(panel);
        QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
        ASSERT_EQ(h.results().size(), 1u);
        EXPECT_EQ(h.results().front().kind, Kind::cancelled);
    }
    {
        // The offscreen platform's clipboard never reports this program as its owner: the
        // copy counts as failed and the editor stays, showing why.
        SCOPED_TRACE("a copy the clipboard does not take stays in the editor");
        ControllerHarness h;
        CapturePanel* panel = h.startEditing({700, 450});
        ASSERT_TRUE(panel);
        // Ctrl+C on the offscreen platform gives no result; the editor reports the copy failure in
        // its toolbar instead.
        QTest::keyClick(panel->windowHandle(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_TRUE(h.results().empty());
        EXPECT_EQ(panel->canvas()->model().exportError(), KVTScreenCaptureController::copyFailedMessage);
        EXPECT_EQ(panel->canvas()->toolbar()->secondRow(), CaptureToolbar::SecondRow::error);
        QImage shown(1440, 900, QImage::Format_RGB32);
        panel->canvas()->render(&shown);
        saveScreenshot(shown, QStringLiteral("controller-copy-failed"));
        // The next press clears it.
        QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, QPoint(1000, 300));
        EXPECT_FALSE(panel->canvas()->model().exportError());
        h.controller().cancel();
    }
}

// Opens the save dialog with Ctrl+S and finds it as a child of the panel. Returns null if none
// opened.
QFileDialog* openSaveDialog(CapturePanel* panel)
{
    QTest::keyClick(panel->windowHandle(), Qt::Key_S, Qt::ControlModifier);
    QFileDialog* dialog = panel->findChild<QFileDialog*>();
    if (dialog) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    }
    return dialog;
}

// Types a name into the dialog and presses Return, as the user confirms it.
void confirm(QFileDialog* dialog, const QString& path)
{
    // fileNameEdit is the object name of the name field in Qt's non-native file dialog.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // Completions of names in the folder pop up as the folder is read; they would take the
    // Return meant for the dialog.
    name->setCompleter(nullptr);
    // Selecting everything first makes the typed path replace the proposed name.
    name->selectAll();
    QTest::keyClicks(name, path);
    ASSERT_EQ(name->text(), path);
    QTest::keyClick(name, Qt::Key_Return);
}

TEST(KVTScreenCaptureController, Save)
{
    // The temporary folder is removed when the test ends.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        SCOPED_TRACE("the dialog proposes the name, takes PNG only and blocks the editor");
        ControllerHarness h;
        CapturePanel* panel = h.startEditing({700, 450});
        ASSERT_TRUE(panel);
        QFileDialog* dialog = openSaveDialog(panel);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("png"));
        EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("PNG (*.png)")});
        ASSERT_FALSE(dialog->selectedFiles().isEmpty());
        // The dialog proposes a file name inside some folder, so only the end of the path is
        // checked.
        EXPECT_TRUE(dialog->selectedFiles().front().endsWith(QStringLiteral("/KVT-截图.png")));
        EXPECT_TRUE(panel->canvas()->model().isExporting());
        EXPECT_FALSE(panel->canvas()->toolbar()->isEnabled());

        // While it is open: no second export, no key, and a shield press leaves it in front.
        QTest::keyClick(panel->canvas(), Qt::Key_Return);
        panel->canvas()->exportImage(CaptureExportAction::recognize);
        EXPECT_TRUE(h.results().empty());
        ASSERT_EQ(ControllerHarness::shields().size(), 1);
        QTest::mouseClick(ControllerHarness::shields().front()->view(), Qt::LeftButton);
        EXPECT_EQ(QApplication::activeWindow(), dialog);

        // Cancelling gives the editor back.
        dialog->reject();
        EXPECT_FALSE(panel->canvas()->model().isExporting());
        EXPECT_TRUE(panel->canvas()->toolbar()->isEnabled());
        EXPECT_TRUE(QTest::qWaitForWindowActive(panel));
        EXPECT_TRUE(h.controller().isActive());
        h.controller().cancel();
    }
    {
        SCOPED_TRACE("a confirmed name without suffix is written as PNG and ends the session");
        ControllerHarness h;
        CapturePanel* panel = h.startEditing({700, 450});
        ASSERT_TRUE(panel);
        QFileDialog* dialog = openSaveDialog(panel);
        ASSERT_TRUE(dialog);
        // The name has no suffix. The dialog's default suffix turns "shot" into shot.png.
        confirm(dialog, folder.filePath(QStringLiteral("shot")));
        ASSERT_EQ(h.results().size(), 1u);
        EXPECT_EQ(h.results().front().kind, Kind::saved);
        QImage written(folder.filePath(QStringLiteral("shot.png")), "PNG");
        EXPECT_EQ(written.size(), QSize(44, 44));
        // The folder must hold only the final file, with nothing else beside it.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("shot.png")})
            << "nothing else left beside it";
    }
    {
        SCOPED_TRACE("a place that cannot be written keeps the editor and says so");
        ControllerHarness h;
        CapturePanel* panel = h.startEditing({700, 450});
        ASSERT_TRUE(panel);
        QFileDialog* dialog = openSaveDialog(panel);
        ASSERT_TRUE(dialog);
        // The subfolders do not exist, so the write fails. The error is shown, the session goes
        // on, and the editor is active again.
        confirm(dialog, folder.filePath(QStringLiteral("missing/folder/shot.png")));
        EXPECT_TRUE(h.results().empty());
        EXPECT_EQ(panel->canvas()->model().exportError(), KVTScreenCaptureController::saveFailedMessage);
        EXPECT_FALSE(panel->canvas()->model().isExporting());
        EXPECT_TRUE(QTest::qWaitForWindowActive(panel));
        h.controller().cancel();
    }
    {
        SCOPED_TRACE("ending the session while the dialog is open writes nothing");
        ControllerHarness h;
        CapturePanel* panel = h.startEditing({700, 450});
        ASSERT_TRUE(panel);
        QFileDialog* dialog = openSaveDialog(panel);
        ASSERT_TRUE(dialog);
        // The file is selected but never confirmed. Cancelling the session closes the dialog, and
        // the check after processEvents makes sure nothing wrote the file later.
        dialog->selectFile(folder.filePath(QStringLiteral("never.png")));
        h.controller().cancel();
        ASSERT_EQ(h.results().size(), 1u);
        EXPECT_EQ(h.results().front().kind, Kind::cancelled);
        QCoreApplication::processEvents();
        EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("never.png"))));
    }
}

TEST(KVTScreenCaptureController, ShieldPressBringsTheEditorBack)
{
    ControllerHarness h;
    CapturePanel* panel = h.startEditing({700, 450});
    ASSERT_TRUE(panel);
    // A window on the second screen is made active, so the shield press below has to bring the
    // editor back from it.
    QWidget elsewhere;
    elsewhere.setGeometry(1500, 100, 200, 100);
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    ASSERT_EQ(ControllerHarness::shields().size(), 1);
    // Any mouse button on a shield works; here the right button reactivates the editor without
    // ending the session.
    QTest::mouseClick(ControllerHarness::shields().front()->view(), Qt::RightButton);
    EXPECT_TRUE(QTest::qWaitForWindowActive(panel));
    EXPECT_TRUE(h.controller().isActive()) << "a shield press does not end the session";
    EXPECT_TRUE(h.results().empty());
    h.controller().cancel();
}

TEST(KVTScreenCaptureController, ReleasedControllerClosesItsWindowsWithoutAnswering)
{
    bool answered = false;
    {
        // Destroying the controller without cancel closes its windows and never calls the
        // callback.
        auto controller = std::make_unique<KVTScreenCaptureController>();
        controller->start(QRectF(690, 440, 20, 20), QPointF(700, 450), KVTCaptureInitialSelectionStyle::circle,
            [&](KVTScreenCaptureResult) { answered = true; });
        ASSERT_TRUE(waitUntil([] { return ControllerHarness::panel() != nullptr; }));
    }
    EXPECT_TRUE(waitUntil([] { return !ControllerHarness::panel() && ControllerHarness::shields().isEmpty(); }));
    EXPECT_FALSE(answered);

    // Released while its capture task waits: the task ends on its own and our windows return.
    QWidget own;
    own.setGeometry(100, 100, 200, 100);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    {
        // This time the controller is destroyed while its grab keeps the program's windows hidden.
        // The window still comes back, and no editor or result follows.
        KVTScreenCaptureController controller;
        controller.start(QRectF(690, 440, 20, 20), QPointF(700, 450), KVTCaptureInitialSelectionStyle::circle,
            [&](KVTScreenCaptureResult) { answered = true; });
        ASSERT_TRUE(waitUntil([&] { return !own.isVisible(); }));
    }
    EXPECT_TRUE(waitUntil([&] { return own.isVisible(); }));
    EXPECT_FALSE(answered);
    EXPECT_FALSE(ControllerHarness::panel());
}

} // namespace
