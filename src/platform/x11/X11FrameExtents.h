#pragma once

#include "platform/x11/X11Display.h"

#include <QAbstractNativeEventFilter>
#include <QMargins>

#include <cstdint>
#include <functional>
#include <optional>

namespace tovrin {

// The window manager's frame around a top-level window as it publishes it (_NET_FRAME_EXTENTS),
// read from the server: Qt's own idea of the frame may lag behind it.
class X11FrameExtents : public QAbstractNativeEventFilter {
public:
    // The frame's left, top, right and bottom widths; none while the window manager has
    // published none.
    static std::optional<QMargins> read(const X11Display& display, std::uint32_t window);

    // Calls `changed` each time the published frame of `window` changes, while the application's
    // X connection delivers the event (before Qt has handled it). Main thread only; installed on
    // the application from construction to destruction.
    X11FrameExtents(std::uint32_t window, std::function<void()> changed);
    ~X11FrameExtents() override;
    X11FrameExtents(const X11FrameExtents&) = delete;
    X11FrameExtents& operator=(const X11FrameExtents&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::uint32_t window_;
    std::uint32_t atom_ = 0;
    std::function<void()> changed_;
};

} // namespace tovrin
