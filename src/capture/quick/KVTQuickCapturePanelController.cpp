/*
 * Shows the quick-capture card in its own always-on-top tool window beside the pointer, and closes
 * it again. `KVTQuickCapturePanel` is that window: it holds the card, keeps itself on every X11
 * desktop, cuts its corners with a mask when nothing composites, and turns Escape or losing
 * activation into `onDismiss` or `onResignKey`. The controller creates the window on the first
 * `show` and routes the card's five actions through `dismiss` before reporting them. It places the
 * window with `placement` in a y-up space and resets the shared model on each dismissal.
 */
#include "capture/quick/KVTQuickCapturePanelController.h"

#include "platform/x11/X11Display.h"
#include "platform/x11/X11WindowHints.h"
#include "windows/ScreenSpace.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainterPath>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace tovrin {

namespace {

// Margin kept from the visible area's edges, and the distance between the pointer and the card,
// both in the y-up space's units.
constexpr double inset = 8;
constexpr double gap = 18;

// The first screen whose frame holds the point (minimum edges in, maximum edges out), else the
// primary screen.
QScreen* screenFor(const QPointF& point)
{
    // A half-open test: a point on the shared edge of two side-by-side screens belongs to the
    // right-hand one.
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRectF frame(screen->geometry());
        if (point.x() >= frame.left() && point.x() < frame.left() + frame.width() && point.y() >= frame.top()
            && point.y() < frame.top() + frame.height()) {
            return screen;
        }
    }
    return QGuiApplication::primaryScreen();
}

} // namespace

KVTQuickCapturePanel::KVTQuickCapturePanel(QWidget* content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("KVTQuickCapturePanel"));
    setWindowTitle(QStringLiteral("澄屿快捷收集"));
    // The translucent background leaves the rounded corners see-through when a compositing manager
    // blends them; otherwise `setCompositing` cuts them with a mask.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // Without an X11 display `compositing_` stays true, so no mask is ever set.
    if (const auto display = X11Display::ofApplication()) {
        setCompositing(X11WindowHints::hasCompositingManager(*display));
    }
}

void KVTQuickCapturePanel::showEvent(QShowEvent* event)
{
    // Qt sends this show event before it maps the native window, over the connection that maps
    // it. A window manager drops the desktop of a withdrawn window, so every showing sets it.
    if (!event->spontaneous()) {
        if (const auto display = X11Display::ofApplication()) {
            X11WindowHints::setOnAllDesktops(*display, static_cast<std::uint32_t>(winId()));
        }
    }
    QWidget::showEvent(event);
}

void KVTQuickCapturePanel::setCompositing(bool compositing)
{
    // Reshapes at once; `resizeEvent` reshapes again for each new size.
    compositing_ = compositing;
    updateMask();
}

void KVTQuickCapturePanel::updateMask()
{
    if (compositing_) {
        clearMask();
        return;
    }
    QPainterPath path;
    // Radius 12 matches the card's frame. The fill polygon is converted to integer points because
    // a `QRegion` is pixel-based.
    path.addRoundedRect(QRectF(rect()), 12, 12);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void KVTQuickCapturePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void KVTQuickCapturePanel::keyPressEvent(QKeyEvent* event)
{
    // Escape and the platform's cancel sequence both dismiss, and the event is accepted so it goes
    // no further.
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
        if (onDismiss) {
            onDismiss();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool KVTQuickCapturePanel::event(QEvent* event)
{
    // The base handler runs whether or not the callback fires.
    if (event->type() == QEvent::WindowDeactivate && isVisible() && onResignKey) {
        onResignKey();
    }
    return QWidget::event(event);
}

KVTQuickCapturePanelController::KVTQuickCapturePanelController() = default;

KVTQuickCapturePanelController::~KVTQuickCapturePanelController()
{
    // `panel_` is destroyed after this body; clearing the callbacks stops it from calling into a
    // controller that is being destroyed.
    if (panel_) {
        panel_->onDismiss = nullptr;
        panel_->onResignKey = nullptr;
    }
}

bool KVTQuickCapturePanelController::isVisible() const
{
    return panel_ && panel_->isVisible();
}

QPointF KVTQuickCapturePanelController::placement(const QPointF& point, const QRectF& visibleFrame, const QSizeF& size)
{
    // Allowed edges after the inset; for example, a frame (0, 0, 1000, 800) gives x 8..992 and y
    // 8..792.
    const double minX = visibleFrame.x() + inset;
    const double minY = visibleFrame.y() + inset;
    const double maxX = visibleFrame.x() + visibleFrame.width() - inset;
    const double maxY = visibleFrame.y() + visibleFrame.height() - inset;
    const double w = size.width();
    const double h = size.height();

    // First tried right of the pointer, else left. For a 260 × 172 card and a pointer at (900,
    // 100), 918 + 260 exceeds 992, so x = 900 - 18 - 260 = 622.
    double x = point.x() + gap;
    if (x + w > maxX) {
        x = point.x() - gap - w;
    }
    // `max(minX, maxX - w)` places a card wider than the area at `minX` instead of letting the
    // clamp bounds cross.
    x = std::min(std::max(x, minX), std::max(minX, maxX - w));

    // The card's top edge first goes `gap` below the pointer (y up). In the example -90 < 8, so y
    // = 100 + 18 = 118, which the clamp to 8..620 keeps.
    double y = point.y() - gap - h;
    if (y < minY) {
        y = point.y() + gap;
    }
    y = std::min(std::max(y, minY), std::max(minY, maxY - h));
    return {x, y};
}

void KVTQuickCapturePanelController::makePanel()
{
    // Every callback checks this `QPointer` before and after `dismiss`, because `dismiss` calls
    // `onDismiss`, which runs outside code.
    QPointer<KVTQuickCapturePanelController> self(this);
    // `after(report)` builds an action that closes the card first and reports only if the
    // controller still exists.
    const auto after = [self](auto report) {
        return [self, report] {
            if (!self) {
                return;
            }
            self->dismiss();
            if (self) {
                report(*self);
            }
        };
    };
    KVTQuickCaptureCard::Actions actions{
        [self] {
            if (self) {
                self->dismiss();
            }
        },
        after([](KVTQuickCapturePanelController& c) {
            if (c.onOpenSensitivitySettings) {
                c.onOpenSensitivitySettings();
            }
        }),
        [self] {
            if (!self || self->model_.selection().kind != KVTTextSelection::Kind::selected) {
                return;
            }
            // Copied before `dismiss`, which resets the model to `noSelection` and so drops the
            // text.
            const std::string text = self->model_.selection().text;
            self->dismiss();
            if (self && self->onCollectText) {
                self->onCollectText(text);
            }
        },
        after([](KVTQuickCapturePanelController& c) {
            if (c.onRequestPermission) {
                c.onRequestPermission();
            }
        }),
        after([](KVTQuickCapturePanelController& c) {
            if (c.onScreenshot) {
                c.onScreenshot();
            }
        }),
    };
    // Made without a parent; adding it to the panel's layout reparents it, so the panel owns the
    // card.
    auto* card = new KVTQuickCaptureCard(model_, std::move(actions));
    panel_ = std::make_unique<KVTQuickCapturePanel>(card);
    panel_->onDismiss = [self] {
        if (self) {
            self->dismiss();
        }
    };
    // Losing activation is handled exactly like Escape.
    panel_->onResignKey = panel_->onDismiss;
}

void KVTQuickCapturePanelController::show(const QPointF& point, const KVTTextSelection& selection)
{
    // A shown card stays where it is; a new selection neither moves nor refills it.
    if (isVisible()) {
        return;
    }
    QScreen* screen = screenFor(point);
    if (!screen) {
        return;
    }
    if (!panel_) {
        makePanel();
    }
    // Set before sizing: the card resizes itself on `selectionChanged`, and the panel takes the
    // same `heightFor` size.
    model_.setSelection(selection);
    const QSize size(KVTQuickCaptureCard::width, KVTQuickCaptureCard::heightFor(selection));
    panel_->setFixedSize(size);

    // The placement rules read with y upwards.
    const ScreenSpace space = ScreenSpace::current();
    const QRectF visible = space.fromGlobal(QRectF(screen->availableGeometry()));
    const QPointF origin = placement(space.fromGlobal(point), visible, QSizeF(size));
    const QRectF frame = space.toGlobal(QRectF(origin, QSizeF(size)));
    // Rounded to the nearest pixel rather than truncated.
    panel_->move(static_cast<int>(std::lround(frame.x())), static_cast<int>(std::lround(frame.y())));
    panel_->show();
    // Shown again soon after a dismissal, the window manager may still have been withdrawing the
    // card when it was mapped, and then drops the desktop showEvent set.
    if (const auto display = X11Display::ofApplication()) {
        X11WindowHints::requestOnAllDesktops(*display, static_cast<std::uint32_t>(panel_->winId()));
    }
    // Raised, activated and focused so that Escape reaches `keyPressEvent` and a later
    // deactivation dismisses the card.
    panel_->raise();
    panel_->activateWindow();
    panel_->setFocus(Qt::ActiveWindowFocusReason);
}

void KVTQuickCapturePanelController::dismiss()
{
    // Hiding the active panel deactivates it, which asks to dismiss again: one closing only.
    if (!isVisible() || dismissing_) {
        return;
    }
    dismissing_ = true;
    panel_->hide();
    dismissing_ = false;
    // The model is reset only after the hide, and `onDismiss` runs last, so a listener sees a
    // hidden card and an empty model.
    model_.setSelection(KVTTextSelection::noSelection());
    if (onDismiss) {
        onDismiss();
    }
}

} // namespace tovrin
