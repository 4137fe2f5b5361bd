#pragma once

#include <QUrl>
#include <qcoro/qcorotask.h>

namespace tovrin {

// Opens an address in the user's browser (or the program the desktop chose for it).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // Starts opening the address and returns without waiting for the outcome; false when it
    // could not even be started. For callers that do not report a failure.
    virtual bool open(const QUrl& url) = 0;

    // Opens the address and answers, once the desktop has tried, whether it opened it; the
    // caller's event loop runs meanwhile. By default the answer of `open`.
    virtual QCoro::Task<bool> openAndConfirm(QUrl url) { co_return open(url); }
};

} // namespace tovrin
