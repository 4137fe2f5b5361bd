#pragma once

#include "support/CancelToken.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace tovrin {

// Modal alerts of the program: one message, an informative text and its buttons. The alert
// never blocks the event loop: the caller awaits its answer. Main thread only.
class AlertPresenter {
public:
    struct Alert {
        QString messageText;
        QString informativeText;
        // From the default button on; at least one.
        QStringList buttons;
        // Cancelled by the caller: the alert, while still open, closes as if dismissed
        // without a button. Its own token by default, which nobody cancels.
        CancelToken close;
    };

    virtual ~AlertPresenter() = default;

    // Shows the alert and answers the index of the button that dismissed it (0 for the
    // first); -1 when it was closed otherwise, through its `close` token included.
    virtual QCoro::Task<int> present(Alert alert) = 0;
};

} // namespace tovrin
