#pragma once

#include <QString>

#include <functional>

namespace tovrin {

// Tells the user that a screenshot session failed: an alert titled "截图未完成" with the
// module's message and one button "知道了".
class KVTCaptureResultController {
public:
    // Shows an alert: message text, informative text, the one button's title.
    using Presenter = std::function<void(const QString& text, const QString& informative, const QString& button)>;

    // With no presenter: a modal message box.
    explicit KVTCaptureResultController(Presenter presenter = {});

    // Shows the failure alert for `message`.
    void showFailure(const QString& message) const;

    // The modal message box presenter.
    static void presentModal(const QString& text, const QString& informative, const QString& button);

private:
    Presenter presenter_;
};

} // namespace tovrin
