#pragma once

// A desktop of the test's own for the word-window tests: a private X server with a QApplication
// on it (widgets), a window manager the test starts when stacking, focus or moving matter, and a
// stand-in compositing manager. Header-only: the programs that include it link
// tovrin_platform_x11 (xcb) and Qt Widgets.

#include "fakes/PrivateDisplayEnvironment.h"
#include "fakes/PrivateXServer.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <sys/prctl.h>
#include <xcb/xcb.h>

namespace tovrin::test {

// A display with a QApplication on it, for tests of widgets and windows (see
// PrivateDisplayEnvironmentOf).
using PrivateDesktopEnvironment = PrivateDisplayEnvironmentOf<QApplication>;

// An X connection of the test's own to the display DISPLAY names, with small helpers.
class TestXConnection {
public:
    TestXConnection()
        : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            throw std::runtime_error("cannot connect to the test display");
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~TestXConnection() { xcb_disconnect(connection_); }
    TestXConnection(const TestXConnection&) = delete;
    TestXConnection& operator=(const TestXConnection&) = delete;

    xcb_connection_t* connection() const noexcept { return connection_; }
    xcb_window_t root() const noexcept { return root_; }

    xcb_atom_t atom(const std::string& name) const
    {
        auto* reply = xcb_intern_atom_reply(connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    // The owner of a selection, or XCB_NONE.
    xcb_window_t selectionOwner(const std::string& selection) const
    {
        auto* reply = xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, atom(selection)), nullptr);
        const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
        std::free(reply);
        return owner;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

// openbox on the test's display, from construction until destruction; construction returns once
// its start-up is over and it manages the windows mapped from then on (it drops what was queued for
// it while starting).
class PrivateWindowManager {
public:
    PrivateWindowManager()
    {
        if (!folder_.isValid()) {
            throw std::runtime_error("no temporary folder for openbox");
        }
        // openbox runs the start-up command once it is ready, just before its event loop.
        const QString ready = folder_.filePath(QStringLiteral("ready"));
        process_.setProgram(QStringLiteral("openbox"));
        process_.setArguments(
            {QStringLiteral("--sm-disable"), QStringLiteral("--startup"), QStringLiteral("touch ") + ready});
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start();
        if (!process_.waitForStarted(30000)) {
            throw std::runtime_error("openbox does not start");
        }
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(ready); }, 30000)) {
            throw std::runtime_error("openbox does not finish its start-up");
        }
    }
    ~PrivateWindowManager()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    PrivateWindowManager(const PrivateWindowManager&) = delete;
    PrivateWindowManager& operator=(const PrivateWindowManager&) = delete;

private:
    QTemporaryDir folder_;
    QProcess process_;
};

// Stands in for a compositing manager: owns _NET_WM_CM_S0 while it lives (all that programs check
// to know whether translucent windows blend).
class FakeCompositingManager {
public:
    FakeCompositingManager()
    {
        xcb_connection_t* c = x_.connection();
        window_ = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, x_.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(c, window_, x_.atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
        if (x_.selectionOwner("_NET_WM_CM_S0") != window_) {
            throw std::runtime_error("cannot own _NET_WM_CM_S0");
        }
    }

private:
    TestXConnection x_;
    xcb_window_t window_ = 0;
};

} // namespace tovrin::test
