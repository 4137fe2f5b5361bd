/*
 * Runs a test body on a private X server by running the test program again as a child.
 * runX11Scenario starts Xvfb and learns its display through a pipe. When asked, it also starts
 * openbox and waits until it announces itself. It then launches this executable with
 * "--x11-scenario <name>" and turns the child's exit into expectations. In the child,
 * runScenarioChild looks the name up in the registry filled by X11ScenarioRegistration objects and
 * runs it as the only GoogleTest test. The three processes are stopped in the reverse of their
 * start order.
 */
#include "X11Scenario.h"

#include "testsupport/ChildMode.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace tovrin::test {

namespace {

std::map<std::string, X11ScenarioBody>& scenarios()
{
    // A function-local static, so registrations made from namespace-scope objects in other files
    // find it built, whatever the order of static initialisation.
    static std::map<std::string, X11ScenarioBody> registry;
    return registry;
}

class ScenarioTest : public testing::Test {
public:
    // Wraps a plain function pointer as a GoogleTest test so it can be registered at run time.
    explicit ScenarioTest(X11ScenarioBody body)
        : body_(body)
    { }
    void TestBody() override { body_(); }

private:
    X11ScenarioBody body_;
};

// The child side: runs one registered scenario as the only test.
int runScenarioChild(const std::vector<std::string>& arguments)
{
    // Exit code 2 tells the parent that no scenario of that name was registered.
    if (arguments.empty() || !scenarios().count(arguments.front())) {
        return 2;
    }
    const std::string name = arguments.front();
    const X11ScenarioBody body = scenarios().at(name);
    // Registered only in the child and only for the requested name, under the suite X11Scenario.
    testing::RegisterTest("X11Scenario", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
        [body]() -> testing::Test* { return new ScenarioTest(body); });
    std::string program = "scenario";
    std::string filter = "--gtest_filter=X11Scenario." + name;
    // InitGoogleTest takes a mutable argv, and the filter keeps every other test linked into this
    // program from running.
    char* argv[] = {program.data(), filter.data(), nullptr};
    int argc = 2;
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Exit code 3 when the filter did not select exactly one test, so a run of nothing cannot
    // pass.
    if (testing::UnitTest::GetInstance()->test_to_run_count() != 1) {
        return 3;
    }
    return status;
}

// The flag must match the one runX11Scenario puts on the child's command line.
const ChildModeRegistration childMode("--x11-scenario", &runScenarioChild);

// Whether a window manager has announced itself on the display's first root window.
bool hasWindowManager(const std::string& display)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool found = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        // only_if_exists is 1: if no client has created the atom, the reply is XCB_ATOM_NONE and
        // no window manager can have set the property.
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            auto* value
                = xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            // One window id is 4 bytes; any other length means the property is unset or of another
            // type.
            found = value && xcb_get_property_value_length(value) == 4;
            std::free(value);
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return found;
}

// A process of the fixture, stopped (by its own id) when the fixture ends.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    // The process is asked to terminate first. If it has not finished within 5 s, it is killed and
    // waited on for up to 5 s more.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

X11ScenarioRegistration::X11ScenarioRegistration(const char* name, X11ScenarioBody body)
{
    scenarios()[name] = body;
}

void runX11Scenario(const char* name, X11ScenarioOptions options)
{
    // Xvfb picks a free display number and writes it to this pipe once it accepts clients.
    int ready[2];
    // Close-on-exec keeps both ends out of other children; only the write end is handed to Xvfb
    // below.
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const int writeEnd = ready[1];
    QProcess server;
    server.setProgram(QStringLiteral("Xvfb"));
    // Without -noreset the server starts over whenever its last client leaves, refusing
    // clients meanwhile: the probe below for the window manager is such a client.
    server.setArguments({QStringLiteral("-displayfd"), QString::number(writeEnd), QStringLiteral("-screen"),
        QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
        QStringLiteral("-noreset")});
    // Runs in the forked child before exec and clears close-on-exec on the write end only, so Xvfb
    // inherits the descriptor named by -displayfd.
    server.setChildProcessModifier([writeEnd] { ::fcntl(writeEnd, F_SETFD, 0); });
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start();
    ::close(writeEnd);
    std::string displayNumber;
    {
        pollfd wait{ready[0], POLLIN, 0};
        char byte = 0;
        // Reads one byte at a time up to the newline, allowing up to 20 s per byte; Xvfb writing
        // "7\n" gives display ":7". The parent's write end is already closed, so once Xvfb exits,
        // read returns 0 and the loop ends.
        while (::poll(&wait, 1, 20000) == 1 && ::read(ready[0], &byte, 1) == 1 && byte != '\n') {
            displayNumber += byte;
        }
        ::close(ready[0]);
    }
    // ASSERT returns from runX11Scenario at once when no display number arrived.
    ASSERT_FALSE(displayNumber.empty()) << "Xvfb did not start";
    const std::string display = ":" + displayNumber;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // openbox and the child both get the new display and the xcb platform.
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("XAUTHORITY"));

    QProcess windowManager;
    if (options.windowManager) {
        windowManager.setProcessEnvironment(environment);
        windowManager.setProgram(QStringLiteral("openbox"));
        windowManager.setArguments({QStringLiteral("--sm-disable")});
        windowManager.setProcessChannelMode(QProcess::MergedChannels);
        windowManager.start();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool managing = false;
        // Polls every 20 ms until openbox has announced itself, 20 s have passed or openbox has
        // exited.
        while (!(managing = hasWindowManager(display)) && std::chrono::steady_clock::now() < deadline
            && windowManager.state() != QProcess::NotRunning) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!managing) {
            const bool exited = windowManager.state() == QProcess::NotRunning;
            stop(windowManager);
            const QString said = QString::fromUtf8(windowManager.readAll());
            stop(server);
            // FAIL returns from this function; both processes have been stopped and their output
            // collected by then.
            FAIL() << "openbox did not start on " << display << (exited ? " (it exited, status " : " (")
                   << windowManager.exitCode() << "): " << said.toStdString()
                   << "\nXvfb: " << QString::fromUtf8(server.readAll()).toStdString();
        }
    }

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this executable again so the scenario runs in a fresh process on the new display.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--x11-scenario"), QString::fromUtf8(name)});
    // Waits up to 180 s; stdout and stderr are merged and read after the wait.
    const bool finished = child.waitForFinished(180000);
    const QString output = QString::fromUtf8(child.readAll());
    if (!finished) {
        stop(child);
    }
    // stop() returns at once for a process that was never started, as when no window manager was
    // asked for.
    stop(windowManager);
    stop(server);
    // A timeout, a crash and a non-zero exit code, including 2 or 3 from the child side, each fail
    // the calling test and show the child's output.
    EXPECT_TRUE(finished) << "scenario " << name << " did not end\n" << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << "scenario " << name << " failed:\n" << output.toStdString();
}

} // namespace tovrin::test
