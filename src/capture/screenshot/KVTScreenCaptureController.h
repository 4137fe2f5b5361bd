#pragma once

#include "capture/screenshot/KVTCaptureInitialSelectionStyle.h"
#include "capture/screenshot/KVTScreenCaptureResult.h"
#include "capture/screenshot/ScreenRecordingPermission.h"
#include "capture/screenshot/model/CaptureTool.h"
#include "support/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QScreen>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFileDialog;

namespace tovrin {

class CaptureCanvasView;
class CapturePanel;
class CaptureScreenShield;
class OwnWindowConcealer;

// Runs one screenshot session at a time: finds the screen under the point where the capture
// was asked for, takes one still image of it without this program's windows, shows the
// full-screen editor there and dims every other screen, and ends the session with exactly
// one `KVTScreenCaptureResult` for its caller. Main thread only.
//
// Every asynchronous step carries the id of the session that started it and does nothing
// once another session (or none) is current; `finish` is the only way a session ends.
class KVTScreenCaptureController : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(KVTScreenCaptureResult)>;

    // The "no screen" message: the trigger point lies on no screen.
    static const QString screenUnavailableMessage;
    // The permission was refused after asking.
    static const QString permissionMessage;
    // The captured screen went away.
    static const QString screenChangedMessage;
    // The grab gave no image or one of the wrong size.
    static const QString captureFailedMessage;
    // Rendering or encoding the export failed.
    static const QString renderFailedMessage;
    // The clipboard did not take the image.
    static const QString copyFailedMessage;
    // The chosen file could not be written.
    static const QString saveFailedMessage;

    // A controller asking `permission` before each capture (X11: always granted).
    explicit KVTScreenCaptureController(
        std::shared_ptr<ScreenRecordingPermission> permission = std::make_shared<X11ScreenRecordingPermission>(),
        QObject* parent = nullptr);
    // Closes the editor and the shields of a running session without calling its completion.
    ~KVTScreenCaptureController() override;

    // True from a successful start until the session ends.
    bool isActive() const noexcept { return isActive_; }

    // Starts a session for a gesture whose bounding rectangle is `gestureBounds`, recognised
    // at `triggerPoint` (both in Qt's global coordinates). While a session runs it does
    // nothing and `completion` is never called; otherwise `completion` is called exactly
    // once: at once with `failed` when no screen contains the point, else when the session
    // ends.
    void start(const QRectF& gestureBounds, const QPointF& triggerPoint, KVTCaptureInitialSelectionStyle style,
        Completion completion);

    // Ends the current session with `cancelled`; nothing when there is none.
    void cancel();

private:
    // The capture task. Static, so that nothing of the controller is reached after a wait
    // except through `self`, which is empty once the controller is gone.
    static QCoro::Task<void> capture(QPointer<KVTScreenCaptureController> self, QUuid session, CancelToken token,
        QPointer<QScreen> screen, QRect frame, double scale, QRectF gesture, KVTCaptureInitialSelectionStyle style);
    // Whether the capture task of `session` may go on: the controller exists, the task was
    // not cancelled and the session is still the current one.
    static bool isCurrentSession(
        const QPointer<KVTScreenCaptureController>& self, const CancelToken& token, QUuid session);
    void present(const QImage& image, QScreen* screen, QRect frame, QRectF gesture,
        KVTCaptureInitialSelectionStyle style, QUuid session);
    void exportImage(std::optional<QImage> image, CaptureExportAction action, QUuid session);
    void save(const QByteArray& png, QUuid session);
    void giveEditorBack();
    void finish(const KVTScreenCaptureResult& result, QUuid session);
    // Ends whichever session is current with `cancelled`.
    void cancelCurrent();
    void watchScreens();
    void unwatchScreens();
    CaptureCanvasView* canvas() const;

    std::shared_ptr<ScreenRecordingPermission> permission_;
    std::shared_ptr<OwnWindowConcealer> concealer_;
    bool isActive_ = false;
    QPointer<CapturePanel> panel_;
    std::vector<QPointer<CaptureScreenShield>> shields_;
    QPointer<QFileDialog> savePanel_;
    std::optional<CancelToken> captureTask_;
    std::optional<QUuid> sessionID_;
    Completion completion_;
    std::vector<QMetaObject::Connection> screenObserver_;
};

} // namespace tovrin
