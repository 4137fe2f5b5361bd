#pragma once

#include <QUrl>

namespace tovrin {

// Opens an address in the user's browser (or the program the desktop chose for it).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // False when the desktop could not open it.
    virtual bool open(const QUrl& url) = 0;
};

} // namespace tovrin
