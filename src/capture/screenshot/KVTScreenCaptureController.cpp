/*
 * Drives one screenshot session from trigger to result. start picks the screen under the trigger
 * point, stores the completion and a fresh session id, starts watching for screen changes and
 * launches the capture coroutine. The coroutine checks the permission, hides this program's
 * windows, waits for them to leave the screen, grabs the screen and calls present, which shows the
 * editor panel with its canvas and a shield on each other screen. The canvas reports a cancel or
 * an export action; an export either finishes the session or, for save, opens a file dialog first.
 * finish tears everything down in a fixed order and calls the completion once.
 */
#include "capture/screenshot/KVTScreenCaptureController.h"

#include "capture/screenshot/CaptureCanvasView.h"
#include "capture/screenshot/CaptureGeometry.h"
#include "capture/screenshot/CaptureOutput.h"
#include "capture/screenshot/CapturePanel.h"
#include "capture/screenshot/CaptureScreenShield.h"
#include "capture/screenshot/CaptureWait.h"
#include "capture/screenshot/OwnWindowConcealer.h"
#include "capture/screenshot/model/EditorRect.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPixmap>
#include <QSaveFile>

#include <chrono>
#include <cmath>

namespace tovrin {

using namespace std::chrono_literals;

const QString KVTScreenCaptureController::screenUnavailableMessage
    = QStringLiteral("触发位置所在的屏幕已不可用，请重新唤起快捷收集。");
const QString KVTScreenCaptureController::permissionMessage
    = QStringLiteral("截图需要屏幕录制权限。请在系统设置 → 隐私与安全性 → "
                     "屏幕录制中允许此客户端，再重新发起截图；若系统提示，请退出并重新打开客户端。");
const QString KVTScreenCaptureController::screenChangedMessage = QStringLiteral("屏幕已发生变化，请重新截图。");
const QString KVTScreenCaptureController::captureFailedMessage
    = QStringLiteral("未能取得屏幕画面，请确认屏幕录制权限后重试。");
const QString KVTScreenCaptureController::renderFailedMessage = QStringLiteral("图片生成失败，请重试。");
const QString KVTScreenCaptureController::copyFailedMessage = QStringLiteral("复制失败，请重试。");
const QString KVTScreenCaptureController::saveFailedMessage = QStringLiteral("保存失败，请选择可写入的位置后重试。");

namespace {

// How long the capture waits for the window system to take our hidden windows off the
// screen before it goes on regardless.
constexpr auto unmapLimit = 1000ms;
// The pause after hiding, so that the programs underneath repaint.
constexpr auto settleDelay = 100ms;

// A gesture rectangle in Qt's global coordinates (y downwards) as a rectangle in the editor
// space of the screen whose global frame is `frame` (origin at its bottom left, y upwards).
QRectF toEditorSpace(const QRectF& global, const QRect& frame)
{
    // Flips y about the screen's bottom edge: frame (1920, 0, 1280, 800) and global (2000, 100,
    // 50, 40) give (80, 660, 50, 40), since 800 − (100 + 40) = 660.
    const double screenBottom = frame.y() + frame.height();
    return QRectF(
        global.x() - frame.x(), screenBottom - (global.y() + global.height()), global.width(), global.height());
}

} // namespace

KVTScreenCaptureController::KVTScreenCaptureController(
    std::shared_ptr<ScreenRecordingPermission> permission, QObject* parent)
    : QObject(parent)
    , permission_(std::move(permission))
    , concealer_(std::make_shared<OwnWindowConcealer>())
{ }

KVTScreenCaptureController::~KVTScreenCaptureController()
{
    // Screen signals are disconnected first so none reaches cancelCurrent while the controller is
    // torn down; the capture token is then cancelled, and the panel and shields are deleted at
    // once without calling the completion.
    unwatchScreens();
    if (captureTask_) {
        captureTask_->cancel();
    }
    delete panel_.data();
    for (const QPointer<CaptureScreenShield>& shield : shields_) {
        delete shield.data();
    }
}

void KVTScreenCaptureController::start(const QRectF& gestureBounds, const QPointF& triggerPoint,
    KVTCaptureInitialSelectionStyle style, Completion completion)
{
    // A second start while a session is active is ignored, and its completion is dropped without
    // being called.
    if (isActive_) {
        return;
    }
    QScreen* screen = nullptr;
    const QList<QScreen*> screens = QGuiApplication::screens();
    // The first screen whose geometry contains the trigger point is used.
    for (QScreen* candidate : screens) {
        if (editor::contains(QRectF(candidate->geometry()), triggerPoint)) {
            screen = candidate;
            break;
        }
    }
    if (!screen) {
        completion(KVTScreenCaptureResult::failed(screenUnavailableMessage));
        return;
    }
    isActive_ = true;
    completion_ = std::move(completion);
    const QUuid session = QUuid::createUuid();
    sessionID_ = session;

    const QRect frame = screen->geometry();
    const double scale = screen->devicePixelRatio();
    // Watching starts before the capture, so a screen added, removed or resized while waiting ends
    // the session as cancelled.
    watchScreens();
    CancelToken token;
    // The controller keeps the token so that finish and the destructor can cancel the running
    // task; the task object itself is not stored.
    captureTask_ = token;
    capture(this, session, token, screen, frame, scale, toEditorSpace(gestureBounds, frame), style);
}

void KVTScreenCaptureController::cancel()
{
    cancelCurrent();
}

void KVTScreenCaptureController::cancelCurrent()
{
    if (sessionID_) {
        finish(KVTScreenCaptureResult::cancelled(), *sessionID_);
    }
}

QCoro::Task<void> KVTScreenCaptureController::capture(QPointer<KVTScreenCaptureController> self, QUuid session,
    CancelToken token, QPointer<QScreen> screen, QRect frame, double scale, QRectF gesture,
    KVTCaptureInitialSelectionStyle style)
{
    // Every awaitable is a named local: g++ 12 may destroy a temporary with a destructor twice
    // when it lives in a co_await expression. Nothing awaited here throws (the permission's
    // `request` promises not to), so there is no exception path to take.

    // Begin after the caller of `start` has returned.
    CaptureWait begin(0ms, token);
    co_await begin;
    if (!self) {
        co_return;
    }
    // Local copies of the permission, and later of the concealer, keep them alive across awaits
    // even if the controller is deleted in the meantime.
    const std::shared_ptr<ScreenRecordingPermission> permission = self->permission_;
    if (!permission->preflight()) {
        QCoro::Task<bool> asking = permission->request();
        const bool granted = co_await asking;
        if (!self) {
            co_return;
        }
        if (!granted) {
            self->finish(KVTScreenCaptureResult::failed(permissionMessage), session);
            co_return;
        }
    }
    // The session may have been cancelled or replaced while the permission was being asked, so it
    // is checked again before any window is hidden.
    if (!isCurrentSession(self, token, session)) {
        co_return;
    }

    const std::shared_ptr<OwnWindowConcealer> concealer = self->concealer_;
    concealer->conceal();
    const std::function<bool()> offScreen = [concealer] { return concealer->allUnexposed(); };
    // Waits until offScreen reports every hidden window unexposed, for at most unmapLimit, then
    // pauses a further settleDelay.
    CaptureWait unmapped(unmapLimit, token, offScreen, concealer->hiddenWindows());
    co_await unmapped;
    CaptureWait settled(settleDelay, token);
    co_await settled;

    QPixmap pixmap;
    // Whether the session is current is checked once, so the grab and the later return agree;
    // reveal runs on every path once windows were hidden, stale sessions included.
    const bool current = isCurrentSession(self, token, session);
    if (current && screen) {
        pixmap = screen->grabWindow(0);
    }
    concealer->reveal();
    if (!current) {
        co_return;
    }
    if (!screen) {
        self->finish(KVTScreenCaptureResult::failed(screenChangedMessage), session);
        co_return;
    }
    // The grab must match the screen's device pixels: scale 2 on a 1280 × 800 frame expects 2560 ×
    // 1600, and any other size fails.
    const QSize expected(
        static_cast<int>(std::lround(scale * frame.width())), static_cast<int>(std::lround(scale * frame.height())));
    if (pixmap.isNull() || pixmap.size() != expected) {
        self->finish(KVTScreenCaptureResult::failed(captureFailedMessage), session);
        co_return;
    }
    // The task is done at this point, so finish has no token left to cancel once the editor is up.
    self->captureTask_.reset();
    self->present(pixmap.toImage(), screen, frame, gesture, style, session);
}

bool KVTScreenCaptureController::isCurrentSession(
    const QPointer<KVTScreenCaptureController>& self, const CancelToken& token, QUuid session)
{
    // All three must hold: the controller still exists, the token is not cancelled, and the
    // current id matches.
    return self && !token.isCancelled() && self->sessionID_ == session;
}

void KVTScreenCaptureController::present(const QImage& image, QScreen* screen, QRect frame, QRectF gesture,
    KVTCaptureInitialSelectionStyle style, QUuid session)
{
    // Every callback holds only a guarded pointer, so a callback that fires after the controller
    // is gone does nothing.
    const QPointer<KVTScreenCaptureController> self(this);
    auto* panel = new CapturePanel;
    panel->setOnCancel([self] {
        if (self) {
            self->cancelCurrent();
        }
    });
    // The first selection is placed in the screen's own editor space, bounded by (0, 0, width,
    // height) in points.
    const QRectF first = CaptureGeometry::initialSelection(gesture, QRectF(0, 0, frame.width(), frame.height()), style);
    auto* canvas = new CaptureCanvasView(
        image, QSizeF(frame.size()), first,
        [self] {
            if (self) {
                self->cancelCurrent();
            }
        },
        [self, session](std::optional<QImage> rendered, CaptureExportAction action) {
            if (self) {
                self->exportImage(std::move(rendered), action, session);
            }
        });
    panel->setCanvas(canvas);
    panel->setScreen(screen);
    panel->setGeometry(frame);
    panel_ = panel;

    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* other : screens) {
        // Screens are matched by geometry, so every screen other than the captured one gets a
        // shield; a shield's callback raises the editor unless the save dialog is open.
        if (other->geometry() == frame) {
            continue;
        }
        auto* shield = new CaptureScreenShield(other->geometry(), [self] {
            if (self && !self->savePanel_ && self->panel_) {
                self->panel_->raise();
                self->panel_->activateWindow();
            }
        });
        shield->setScreen(other);
        shield->setGeometry(other->geometry());
        shields_.emplace_back(shield);
        shield->show();
        shield->raise();
    }

    // Last, so that the editor ends above everything else of ours.
    panel->showFullScreen();
    panel->raise();
    panel->activateWindow();
    canvas->setFocus(Qt::ActiveWindowFocusReason);
}

CaptureCanvasView* KVTScreenCaptureController::canvas() const
{
    return panel_ ? panel_->canvas() : nullptr;
}

void KVTScreenCaptureController::exportImage(std::optional<QImage> image, CaptureExportAction action, QUuid session)
{
    CaptureCanvasView* view = canvas();
    // Exports from an older session, exports while the save dialog is open, and exports without an
    // editor are ignored.
    if (sessionID_ != session || savePanel_ || !view) {
        return;
    }
    const std::optional<QByteArray> png = image ? CaptureOutput::pngData(*image) : std::nullopt;
    // A missing image or a failed PNG encoding only sets an error on the editor's model, and the
    // session stays open for another try.
    if (!png) {
        view->model().setExportError(renderFailedMessage);
        return;
    }
    switch (action) {
    case CaptureExportAction::recognize:
        // The result's pixel size is the rendered image's pixel counts, not points.
        finish(KVTScreenCaptureResult::completed(*png, QSizeF(image->width(), image->height())), session);
        break;
    case CaptureExportAction::save:
        save(*png, session);
        break;
    case CaptureExportAction::copy:
        // A clipboard failure likewise leaves the session open with an error.
        if (CaptureOutput::copy(*png, *QGuiApplication::clipboard())) {
            finish(KVTScreenCaptureResult::copied(), session);
        } else {
            view->model().setExportError(copyFailedMessage);
        }
        break;
    }
}

void KVTScreenCaptureController::save(const QByteArray& png, QUuid session)
{
    CaptureCanvasView* view = canvas();
    if (!view) {
        return;
    }
    // The dialog is parented to the panel and kept on top and window-modal so that it stays above
    // the full-screen editor.
    auto* dialog = new QFileDialog(panel_);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("PNG (*.png)"));
    dialog->setDefaultSuffix(QStringLiteral("png"));
    dialog->selectFile(QStringLiteral("KVT-截图.png"));
    // While savePanel_ is set, further exports are ignored and the shields leave the dialog in
    // front.
    savePanel_ = dialog;
    view->model().setExporting(true);

    const QPointer<KVTScreenCaptureController> self(this);
    connect(dialog, &QDialog::finished, this, [self, session, dialog, png](int outcome) {
        // The dialog is freed later whatever happens; its raw pointer stays valid for the rest of
        // this call.
        dialog->deleteLater();
        // finish rejects an open dialog after clearing the session, so this check makes that
        // rejection write nothing.
        if (!self || self->sessionID_ != session) {
            return;
        }
        self->savePanel_ = nullptr;
        CaptureCanvasView* editor = self->canvas();
        if (editor) {
            editor->model().setExporting(false);
        }
        const QStringList files = dialog->selectedFiles();
        if (outcome == QDialog::Accepted && !files.isEmpty() && !files.front().isEmpty()) {
            QSaveFile file(files.front());
            // QSaveFile writes to a temporary file and commit replaces the target, so a failed or
            // short write leaves no partial PNG.
            if (file.open(QIODevice::WriteOnly) && file.write(png) == png.size() && file.commit()) {
                self->finish(KVTScreenCaptureResult::saved(), session);
                return;
            }
            if (editor) {
                editor->model().setExportError(saveFailedMessage);
            }
        }
        // Cancelling the dialog or a failed write returns to the editor with the session still
        // running.
        self->giveEditorBack();
    });
    // open shows the dialog without blocking; the outcome arrives through the finished signal.
    dialog->open();
}

void KVTScreenCaptureController::giveEditorBack()
{
    if (!panel_) {
        return;
    }
    panel_->raise();
    panel_->activateWindow();
    if (CaptureCanvasView* view = canvas()) {
        view->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void KVTScreenCaptureController::finish(const KVTScreenCaptureResult& result, QUuid session)
{
    if (!sessionID_ || *sessionID_ != session) {
        return;
    }
    // The session id is cleared first so that any call re-entered from the teardown below, such as
    // the dialog's finished handler, finds no session and returns.
    sessionID_.reset();
    isActive_ = false;
    if (captureTask_) {
        captureTask_->cancel();
        captureTask_.reset();
    }
    unwatchScreens();
    if (savePanel_) {
        // Its own completion then finds no session and writes nothing.
        const QPointer<QFileDialog> dialog = savePanel_;
        savePanel_ = nullptr;
        dialog->reject();
    }
    // The panel is detached and its cancel callback cleared before hiding, and it is deleted later
    // because finish may be running inside one of its canvas's callbacks.
    if (CapturePanel* panel = panel_) {
        panel_ = nullptr;
        panel->setOnCancel({});
        panel->hide();
        panel->clearCanvas();
        panel->deleteLater();
    }
    for (const QPointer<CaptureScreenShield>& shield : shields_) {
        if (shield) {
            shield->hide();
            shield->deleteLater();
        }
    }
    shields_.clear();
    // The completion is moved out and cleared before it runs, so it can start a new session from
    // inside itself.
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) {
        completion(result);
    }
}

void KVTScreenCaptureController::watchScreens()
{
    // Clearing first keeps a repeated call from stacking duplicate connections; after that, any
    // screen added, removed or resized cancels the session.
    unwatchScreens();
    auto* application = qGuiApp;
    screenObserver_.push_back(
        connect(application, &QGuiApplication::screenAdded, this, [this](QScreen*) { cancelCurrent(); }));
    screenObserver_.push_back(
        connect(application, &QGuiApplication::screenRemoved, this, [this](QScreen*) { cancelCurrent(); }));
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        screenObserver_.push_back(
            connect(screen, &QScreen::geometryChanged, this, [this](const QRect&) { cancelCurrent(); }));
    }
}

void KVTScreenCaptureController::unwatchScreens()
{
    for (const QMetaObject::Connection& connection : screenObserver_) {
        disconnect(connection);
    }
    screenObserver_.clear();
}

} // namespace tovrin
