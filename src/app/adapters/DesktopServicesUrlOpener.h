#pragma once

#include "app/ports/UrlOpener.h"

#include <QString>

#include <chrono>

namespace tovrin {

// Opens addresses through the desktop's opener `xdg-open` (the user's browser for http and
// https), run as a child process with the encoded address as its one argument, never through
// a shell. Its exit status is the answer: Qt's own desktop services count an opener that
// merely started as a success, so a desktop without a browser would fail without a word.
// Main thread only.
class DesktopServicesUrlOpener : public UrlOpener {
public:
    // How long `openAndConfirm` waits for the opener to end. A missing handler or browser ends
    // it within moments; an opener still running after this has handed the address to a
    // program that stays in the foreground (some browsers do) and counts as having opened it.
    static constexpr std::chrono::milliseconds confirmationWait{10'000};

    // `program`: the opener to run (tests give another).
    explicit DesktopServicesUrlOpener(QString program = QStringLiteral("xdg-open"));

    // Starts the opener detached; false when the address is invalid or the opener could not
    // be started.
    bool open(const QUrl& url) override;

    // Runs the opener and answers whether it ended with status 0 within `confirmationWait`
    // (or was still running then); false for an invalid address, an opener that could not be
    // started, crashed or ended with another status. The event loop runs meanwhile; the opener
    // is never killed (one still running is left to end by itself).
    QCoro::Task<bool> openAndConfirm(QUrl url) override;

private:
    QString program_;
};

} // namespace tovrin
