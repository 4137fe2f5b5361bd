#pragma once

#include "app/ports/UrlOpener.h"

namespace tovrin {

// Opens addresses through the desktop (QDesktopServices: the user's browser for http and
// https). Needs a QGuiApplication.
class DesktopServicesUrlOpener : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};

} // namespace tovrin
