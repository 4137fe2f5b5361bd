#pragma once

#include "app/AppRuntime.h"

#include <QUrl>

namespace tovrin::ZentroviaPages {

// The main window's pages on the runtime's web origin.

// "kvt-home.html?client=kvt-mac": the home page, the first page the window shows.
inline QUrl home(const AppRuntime& runtime)
{
    return runtime.webPageURL("kvt-home.html?client=kvt-mac");
}
// "kvt-home.html?client=kvt-mac#settings": the client settings route of the home page.
inline QUrl clientSettings(const AppRuntime& runtime)
{
    return runtime.webPageURL("kvt-home.html?client=kvt-mac#settings");
}
// "desktop-settings.html?client=kvt-mac": the compatibility console.
inline QUrl console(const AppRuntime& runtime)
{
    return runtime.webPageURL("desktop-settings.html?client=kvt-mac");
}

} // namespace tovrin::ZentroviaPages
