#pragma once

#include <QCoro/QCoroTask>

namespace tovrin {

// Whether this program may read the screen. The screenshot controller asks it before every
// capture.
class ScreenRecordingPermission {
public:
    virtual ~ScreenRecordingPermission() = default;

    // Whether reading the screen is allowed now, without asking the user.
    virtual bool preflight() = 0;
    // Asks for access (the system may ask the user); whether it was granted. Never throws.
    virtual QCoro::Task<bool> request() = 0;
};

// X11 lets every client read the screen, so there is nothing to ask: always yes.
class X11ScreenRecordingPermission : public ScreenRecordingPermission {
public:
    bool preflight() override { return true; }
    QCoro::Task<bool> request() override { co_return true; }
};

} // namespace tovrin
