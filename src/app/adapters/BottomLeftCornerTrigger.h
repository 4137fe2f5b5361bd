#pragma once

#include "app/ports/CornerTrigger.h"
#include "platform/x11/X11RawInput.h"

#include <memory>

namespace tovrin {

class BottomLeftCornerService;

// The runtime's corner trigger: a BottomLeftCornerService, owned here, that calls the port's
// onEnter (when set) each time the pointer enters a screen's bottom-left corner. Main thread only.
class BottomLeftCornerTrigger : public CornerTrigger {
public:
    // `rawInput` (may be null: the pointer is then sampled on a timer) feeds the pointer source.
    explicit BottomLeftCornerTrigger(std::shared_ptr<X11RawInput> rawInput);
    ~BottomLeftCornerTrigger() override;
    BottomLeftCornerTrigger(const BottomLeftCornerTrigger&) = delete;
    BottomLeftCornerTrigger& operator=(const BottomLeftCornerTrigger&) = delete;

    void apply(bool enabled) override;

    // The service behind the port (for tests).
    const BottomLeftCornerService& service() const noexcept { return *service_; }

private:
    std::unique_ptr<BottomLeftCornerService> service_;
};

} // namespace tovrin
