#pragma once

#include "app/ports/AlertPresenter.h"

namespace tovrin {

// Alerts as parentless, application-modal message boxes, shown without a nested event loop and
// awaited on their `finished` signal, so they show even while the main window is hidden. Escape
// answers the last button; cancelling the alert's `close` token rejects the box (-1). Needs a
// QApplication.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    QCoro::Task<int> present(Alert alert) override;
};

} // namespace tovrin
