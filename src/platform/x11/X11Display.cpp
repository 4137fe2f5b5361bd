#include "platform/x11/X11Display.h"

#include <QGuiApplication>

#include <cstdlib>

#include <xcb/xcb.h>

namespace tovrin {

std::optional<X11Display> X11Display::ofApplication()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return std::nullopt;
    }
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) {
        return std::nullopt;
    }
    xcb_connection_t* connection = x11->connection();
    // Qt connects to the display its environment names; its default screen is the screen
    // part of that name (0 when it has none).
    int screenNumber = 0;
    char* host = nullptr;
    int displayNumber = 0;
    if (!xcb_parse_display(nullptr, &host, &displayNumber, &screenNumber)) {
        screenNumber = 0;
    }
    std::free(host);
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i) {
        xcb_screen_next(&screens);
    }
    if (!screens.data) {
        return std::nullopt;
    }
    return X11Display{connection, screens.data->root};
}

} // namespace tovrin
