#include "app/adapters/DesktopServicesUrlOpener.h"

#include <QDesktopServices>

namespace tovrin {

bool DesktopServicesUrlOpener::open(const QUrl& url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace tovrin
