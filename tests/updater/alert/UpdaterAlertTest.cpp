/*
 * Runs the real installer end to end on a display. A client started from an installed sealed
 * bundle launches the installer for a packed newer bundle while a second instance of the installed
 * program blocks the exchange. The test finds the installer's alert with xdotool, waits until it
 * is drawn, saves a screenshot and presses Return. It then checks that the installer exits with
 * status 1 and that the installed version is unchanged.
 */
#include "updater/testbundle/TestBundle.h"
#include "updater/testbundle/TestProcesses.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// Runs xdotool with the arguments; its output.
std::string xdotool(const std::vector<std::string>& arguments)
{
    // argv[0] is "xdotool" and the given arguments follow; the output is read to its end before
    // the exit is awaited.
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto process = spawnProcess("/usr/bin/xdotool", command, false, true);
    const std::string output = readToEnd(process.output);
    waitForExit(process.pid);
    return output;
}

bool hasExited(pid_t process, int& status)
{
    // True once waitpid reaps the process, with status filled in. A later call cannot report the
    // same process again, so callers keep the status from the first true.
    return ::waitpid(process, &status, WNOHANG) == process;
}

// The number of different colours in a rectangle of the screen.
int coloursIn(const QRect& area)
{
    // Grabs the whole screen and crops the image to the area.
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area);
    QSet<QRgb> colours;
    // Samples every second pixel in both directions; an undrawn window gives few colours, hence
    // the threshold of more than 8 below.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
        }
    }
    return static_cast<int>(colours.size());
}

// After the client authorised the installation, another instance of the installed client
// blocks the exchange: the installer shows its alert, Return dismisses it, and it exits 1.
TEST(UpdaterAlert, ShowsTheAlertUntilDismissed)
{
    if (sealKeyFile().empty()) {
        GTEST_SKIP() << "this build cannot seal test bundles";
    }
    // QGuiApplication keeps references to argc and argv, so the array is static and the count is a
    // variable that outlives the application.
    static char name[] = "tovrin_updater_alert_tests";
    static char* arguments[] = {name, nullptr};
    int count = 1;
    const QGuiApplication application(count, arguments);
    becomeSubreaper();
    TemporaryFolder folder;
    const std::string app = folder / "apps/Tovrin.app";
    TestBundleSpec installed;
    installed.version = "6.20250101.1";
    makeSealedBundle(app, installed);
    TestBundleSpec update;
    update.version = "6.20250315.2";
    makeSealedBundle(folder / "build/Tovrin.app", update);
    const TestPackage package = packBundle(folder / "build/Tovrin.app", folder / "update.tovrinpkg", buildSealKey());

    const std::string program = app + "/Contents/MacOS/Tovrin";
    const auto otherInstance = spawnProcess(program, {program});
    // The client gets the package path, version, size and digest, and is expected to exit 0 and
    // report "updater " followed by the installer's pid.
    const auto client = spawnProcess(
        program, {program, package.path, update.version, std::to_string(package.size), package.sha256}, false, true);
    const std::string report = readToEnd(client.output);
    ASSERT_EQ(waitForExit(client.pid), 0) << report;
    ASSERT_EQ(report.rfind("updater ", 0), 0u) << report;
    // Offset 8 skips the "updater " prefix, and atoi reads the digits that follow.
    const pid_t installer = static_cast<pid_t>(std::atoi(report.c_str() + 8));

    int status = 0;
    std::string window;
    // Stops when a visible window of that class appears, or when the installer exits first; the
    // next assertion reports that exit with its status.
    ASSERT_TRUE(waitFor([&] {
        std::istringstream found(xdotool({"search", "--onlyvisible", "--class", "TovrinUpdater"}));
        found >> window;
        return !window.empty() || hasExited(installer, status);
    }));
    ASSERT_FALSE(window.empty()) << "the installer ended without an alert, status " << status;

    // The alert's place on the screen, and a screenshot once it is drawn.
    std::map<std::string, int> geometry;
    std::istringstream shell(xdotool({"getwindowgeometry", "--shell", window}));
    for (std::string line; std::getline(shell, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            // Each line of --shell output has the form KEY=value; for example, "WIDTH=420" stores
            // 420 under "WIDTH".
            geometry[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
        }
    }
    const QRect area(geometry["X"], geometry["Y"], geometry["WIDTH"], geometry["HEIGHT"]);
    ASSERT_GT(area.width(), 100);
    ASSERT_TRUE(waitFor([&] { return coloursIn(area) > 8; })) << "the alert was never drawn";
    const std::string screenshot = std::string(TOVRIN_TEST_OUTPUT_DIR) + "/updater-alert.png";
    ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(screenshot)));

    // Focus is synced first so that Return reaches the alert.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(waitFor([&] { return hasExited(installer, status); }, std::chrono::seconds(30)));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile(app + "/Contents/Resources/version.txt"), "6.20250101.1\n") << "nothing was exchanged";

    ::kill(otherInstance.pid, SIGTERM);
    EXPECT_EQ(waitForExit(otherInstance.pid), 0);
}

} // namespace
