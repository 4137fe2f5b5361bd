#pragma once

#include "app/ports/AlertPresenter.h"
#include "app/ports/QuickCapture.h"
#include "capture/quick/KVTQuickCaptureService.h"

#include <memory>

namespace tovrin {

// The runtime's quick capture: the quick capture service, its collected text and settings
// request handed to the port's callbacks, and a failed screenshot told through the program's
// alerts. Main thread only.
class QuickCaptureAdapter : public QuickCapture {
public:
    // A service with `collaborators` (empty members: the real ones) whose screenshot failures
    // `alerts` shows; `alerts` must outlive the adapter.
    explicit QuickCaptureAdapter(AlertPresenter& alerts, KVTQuickCaptureService::Collaborators collaborators = {});
    ~QuickCaptureAdapter() override;

    void apply(KVTShakeSensitivity sensitivity) override;
    void setStarted(bool started) override;
    void updateEventMonitors() override;
    void stop() override;

    KVTQuickCaptureService& service() noexcept { return *service_; }

private:
    std::unique_ptr<KVTQuickCaptureService> service_;
};

} // namespace tovrin
