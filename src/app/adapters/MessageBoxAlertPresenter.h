#pragma once

#include "app/ports/AlertPresenter.h"

namespace tovrin {

// Alerts as parentless, application-modal message boxes, opened with `open()` and awaited on
// their `finished` signal, so they show even while the main window is hidden and never run an
// event loop of their own. Needs a QApplication.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    QCoro::Task<int> present(Alert alert) override;
};

} // namespace tovrin
