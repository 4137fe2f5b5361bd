#pragma once

// The virtual desktops of the window manager on the test's display, seen and switched as a pager
// does: through the root window's EWMH properties and client messages; and the window manager
// held still for a while. Header-only, beside fakes/PrivateDesktop.h (a window manager must run
// for any of it to answer); the programs that include it link tovrin_platform_x11.

#include "fakes/PrivateDesktop.h"
#include "platform/x11/X11ActiveWindow.h"

#include <QFile>
#include <QtCore/qtestsupport_core.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include <sys/types.h>
#include <xcb/xcb.h>

namespace tovrin::test {

// The desktops of the running window manager, driven from a connection of the test's own.
// Switches are fenced: when switchTo() returns, the window manager has made every request of the
// switch (the windows it hides are unmapped on the server).
class VirtualDesktops {
public:
    // _NET_WM_DESKTOP of a window on every desktop.
    static constexpr std::uint32_t allDesktops = 0xFFFFFFFF;

    // Makes sure the window manager offers at least `count` desktops (asking for them as a pager
    // does) and puts up the small window that fences switches; throws when it cannot.
    explicit VirtualDesktops(std::uint32_t count = 2)
    {
        if (rootValue("_NET_NUMBER_OF_DESKTOPS").value_or(0) < count) {
            sendToRoot(x_.root(), "_NET_NUMBER_OF_DESKTOPS", count, 0);
            if (!QTest::qWaitFor([&] { return rootValue("_NET_NUMBER_OF_DESKTOPS").value_or(0) >= count; }, 30000)) {
                throw std::runtime_error("the window manager offers fewer desktops than asked");
            }
        }
        count_ = *rootValue("_NET_NUMBER_OF_DESKTOPS");
        xcb_connection_t* c = x_.connection();
        fence_ = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, fence_, x_.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, fence_);
        if (!QTest::qWaitFor([&] { return isManaged(fence_); }, 30000)) {
            throw std::runtime_error("the window manager does not manage the fence window");
        }
    }
    VirtualDesktops(const VirtualDesktops&) = delete;
    VirtualDesktops& operator=(const VirtualDesktops&) = delete;

    // The desktop the window manager shows; none when it tells none.
    std::optional<std::uint32_t> current() { return rootValue("_NET_CURRENT_DESKTOP"); }

    // Asks the window manager to show `desktop` (a _NET_CURRENT_DESKTOP message to the root) and
    // waits until it has carried the switch out.
    [[nodiscard]] bool switchTo(std::uint32_t desktop)
    {
        // No timestamp: the switch is not weighed against the user's last action.
        sendToRoot(x_.root(), "_NET_CURRENT_DESKTOP", desktop, XCB_CURRENT_TIME);
        return fence() && current() == desktop;
    }

    // Waits until the window manager has handled every event the server made before this call
    // and has made the requests it answered them with: it is asked to move the fence window to
    // another desktop, and it handles its events in order over one connection.
    [[nodiscard]] bool fence()
    {
        const std::uint32_t fenceDesktop = (desktopOf(fence_).value_or(0) + 1) % count_;
        sendToRoot(fence_, "_NET_WM_DESKTOP", fenceDesktop, pagerSource);
        return QTest::qWaitFor([&] { return desktopOf(fence_) == fenceDesktop; }, 30000);
    }

    // A window's _NET_WM_DESKTOP as the server holds it; none when it has none.
    std::optional<std::uint32_t> desktopOf(xcb_window_t window) { return value(window, "_NET_WM_DESKTOP"); }

    // Whether the window manager manages the window now (its WM_STATE says normal or iconic).
    bool isManaged(xcb_window_t window)
    {
        const std::optional<std::uint32_t> state = value(window, "WM_STATE");
        return state == 1u || state == 3u;
    }

    // Whether the server shows the window (its map state is viewable).
    bool isViewable(xcb_window_t window)
    {
        xcb_connection_t* c = x_.connection();
        auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

private:
    // The first 32-bit value of a property of `window`; none when it has none.
    std::optional<std::uint32_t> value(xcb_window_t window, const std::string& property)
    {
        xcb_connection_t* c = x_.connection();
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, x_.atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
        std::optional<std::uint32_t> result;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
            result = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        }
        std::free(reply);
        return result;
    }

    std::optional<std::uint32_t> rootValue(const std::string& property) { return value(x_.root(), property); }

    // An EWMH request about `window` (the root for the desktops themselves) with its first two
    // values, as a pager sends it.
    void sendToRoot(xcb_window_t window, const std::string& type, std::uint32_t first, std::uint32_t second)
    {
        xcb_client_message_event_t message;
        std::memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = x_.atom(type);
        message.data.data32[0] = first;
        message.data.data32[1] = second;
        xcb_send_event(x_.connection(), 0, x_.root(),
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&message));
        xcb_flush(x_.connection());
    }

    // The source indication of a pager's request about a window (it acts for the user).
    static constexpr std::uint32_t pagerSource = 2;

    TestXConnection x_;
    xcb_window_t fence_ = 0;
    std::uint32_t count_ = 0;
};

// The window manager's process stopped from construction until destruction: what the server sends
// it meanwhile waits until it runs on, as for a manager that is busy (or slow on a loaded
// machine). Throws when the manager's process cannot be found or stopped.
class HeldWindowManager {
public:
    HeldWindowManager()
    {
        xcb_connection_t* c = x_.connection();
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, x_.root(), x_.atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr);
        const xcb_window_t check = reply && xcb_get_property_value_length(reply) == 4
            ? *static_cast<const xcb_window_t*>(xcb_get_property_value(reply))
            : xcb_window_t{XCB_NONE};
        std::free(reply);
        // The manager's own window tells its process through X-Resource.
        const auto pid = check == XCB_NONE ? std::nullopt : X11ActiveWindow::clientProcessID(c, check);
        if (!pid || ::kill(*pid, SIGSTOP) != 0) {
            throw std::runtime_error("cannot stop the window manager");
        }
        pid_ = *pid;
        if (!QTest::qWaitFor([&] { return isStopped(); }, 30000)) {
            ::kill(pid_, SIGCONT);
            throw std::runtime_error("the window manager does not stop");
        }
    }
    ~HeldWindowManager() { ::kill(pid_, SIGCONT); }
    HeldWindowManager(const HeldWindowManager&) = delete;
    HeldWindowManager& operator=(const HeldWindowManager&) = delete;

private:
    // Whether the process's state in /proc/<pid>/stat (after the parenthesised name) is stopped.
    bool isStopped() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid_));
        if (!stat.open(QIODevice::ReadOnly)) {
            return false;
        }
        const QByteArray line = stat.readAll();
        const qsizetype end = line.lastIndexOf(')');
        return end >= 0 && line.size() > end + 2 && line.at(end + 2) == 'T';
    }

    TestXConnection x_;
    pid_t pid_ = 0;
};

} // namespace tovrin::test
