// The main window presented for a launch.

#include "app/AppRuntime.h"

#include "app/ProtocolRouter.h"
#include "app/mainwindow/KVTMainWindowPresenter.h"

#include <QPointer>

namespace tovrin {

void AppRuntime::revealPendingProtocolLaunch()
{
    setPendingVisibleProtocolLaunch(!hasStarted_);
    if (mainWindowPresenter_) {
        ProtocolRouter* router = &router_;
        mainWindowPresenter_->showOnLaunch([router] { router->requestOpenSettings(); });
    }
}

} // namespace tovrin
