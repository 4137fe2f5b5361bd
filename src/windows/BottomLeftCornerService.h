#pragma once

#include "platform/x11/X11RawInput.h"
#include "windows/CornerEntryLatch.h"
#include "windows/MouseFollowService.h"
#include "windows/WordWindowScreen.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace tovrin {

// Calls `onEnter` once each time the pointer enters the bottom-left corner of the screen it is on,
// while switched on. Its own MouseFollowService runs exactly while it is on. Main thread only.
class BottomLeftCornerService : public QObject {
    Q_OBJECT
public:
    // Calls `onEnter`; `rawInput` (may be null) as for MouseFollowService.
    BottomLeftCornerService(std::function<void()> onEnter, std::shared_ptr<X11RawInput> rawInput);
    ~BottomLeftCornerService() override;

    // Switches watching on or off. A changed value resets the latch and starts or stops the
    // pointer source; an equal value does nothing.
    void apply(bool enabled);

    bool isEnabled() const noexcept { return enabled_; }
    const CornerEntryLatch& entryLatch() const noexcept { return entryLatch_; }
    // The pointer source, made on first use; null before.
    const MouseFollowService* mouse() const noexcept { return mouse_.get(); }

private:
    MouseFollowService& ensureMouse();
    void handle(PanelPoint position);

    bool enabled_ = false;
    CornerEntryLatch entryLatch_;
    std::function<void()> onEnter_;
    std::shared_ptr<X11RawInput> rawInput_;
    std::unique_ptr<MouseFollowService> mouse_;
};

} // namespace tovrin
