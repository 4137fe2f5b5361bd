/*
 * Wraps one KVTQuickCaptureService. The constructor replaces the collaborators' failure presenter
 * with one that shows each failure as an alert nobody waits for. It also routes the service's
 * collected text and settings request to this port's own callbacks, which are read at each call,
 * so they may be set after construction. The other methods pass straight through to the service.
 */
#include "app/adapters/QuickCaptureAdapter.h"

#include <chrono>

namespace tovrin {

namespace {

// Shows the alert and forgets it: nobody waits for its answer.
QCoro::Task<void> presentAndForget(AlertPresenter* alerts, AlertPresenter::Alert alert)
{
    co_await alerts->present(std::move(alert));
}

} // namespace

QuickCaptureAdapter::QuickCaptureAdapter(AlertPresenter& alerts, KVTQuickCaptureService::Collaborators collaborators)
{
    AlertPresenter* presenter = &alerts;
    collaborators.failurePresenter
        = [presenter](const QString& text, const QString& informative, const QString& button) {
              // The task is dropped as soon as it is created, so the service never waits for the
              // alert to be answered. The alert has exactly one button, with the given title.
              presentAndForget(presenter, AlertPresenter::Alert{text, informative, QStringList{button}, {}});
          };
    service_ = std::make_unique<KVTQuickCaptureService>(std::move(collaborators));
    service_->onCollectText = [this](const std::string& text, const QDateTime& capturedAt) {
        if (onCollectText) {
            // Qt's milliseconds since the epoch go unchanged into a Date. For example, 1500 ms
            // becomes Date(std::chrono::milliseconds(1500)).
            onCollectText(text, Date(std::chrono::milliseconds(capturedAt.toMSecsSinceEpoch())));
        }
    };
    service_->onOpenSensitivitySettings = [this] {
        if (onOpenSensitivitySettings) {
            onOpenSensitivitySettings();
        }
    };
}

QuickCaptureAdapter::~QuickCaptureAdapter()
{
    // The service's callbacks capture `this`. Clearing them before `service_`'s member destructor
    // runs means nothing the service does while it is destroyed can reach the adapter.
    service_->onCollectText = nullptr;
    service_->onOpenSensitivitySettings = nullptr;
}

void QuickCaptureAdapter::apply(KVTShakeSensitivity sensitivity)
{
    service_->apply(sensitivity);
}

void QuickCaptureAdapter::setStarted(bool started)
{
    service_->setStarted(started);
}

void QuickCaptureAdapter::updateEventMonitors()
{
    service_->updateEventMonitors();
}

void QuickCaptureAdapter::stop()
{
    service_->stop();
}

} // namespace tovrin
