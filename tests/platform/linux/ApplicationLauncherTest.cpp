/*
 * Launches an application bundle whose program is a shell script that re-runs this test binary in
 * a child mode, and has that child report what it inherited. Before launching, the test leaves an
 * inheritable pipe open, ignores SIGPIPE and blocks SIGUSR1, and restores all three afterwards. It
 * expects the child to see only /dev/null on descriptors 0 to 2, its own session, default SIGPIPE
 * and SIGUSR1 not blocked. A second test expects a PlatformError for a bundle that lacks its
 * program.
 */
#include "platform/linux/ApplicationLauncher.h"
#include "platform/linux/PlatformError.h"
#include "platform/linux/ProcessTable.h"
#include "testsupport/ChildMode.h"
#include "updater/testbundle/TestBundle.h"
#include "updater/testbundle/TestProcesses.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace tovrin;

namespace {

// Child mode: writes what the launched program inherited into the file named by its argument.
int reportLaunch(const std::vector<std::string>& arguments)
{
    std::string report;
    // The descriptor that opendir itself uses is skipped, along with . and .., so only inherited
    // descriptors are listed.
    DIR* descriptors = ::opendir("/proc/self/fd");
    const int listing = ::dirfd(descriptors);
    while (const dirent* entry = ::readdir(descriptors)) {
        const int descriptor = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || descriptor == listing) {
            continue;
        }
        char target[4096] = {};
        // readlink adds no terminating NUL, so the target is built from the returned length, and a
        // failed call yields an empty target.
        const ssize_t length
            = ::readlink((std::string("/proc/self/fd/") + entry->d_name).c_str(), target, sizeof target - 1);
        report += "fd " + std::to_string(descriptor) + " " + std::string(target, length > 0 ? length : 0) + "\n";
    }
    ::closedir(descriptors);
    report += std::string("own session ") + (::getsid(0) == ::getpid() ? "yes" : "no") + "\n";
    struct sigaction pipeAction { };
    ::sigaction(SIGPIPE, nullptr, &pipeAction);
    report += std::string("SIGPIPE default ") + (pipeAction.sa_handler == SIG_DFL ? "yes" : "no") + "\n";
    sigset_t blocked;
    ::sigprocmask(SIG_BLOCK, nullptr, &blocked);
    report += std::string("SIGUSR1 blocked ") + (sigismember(&blocked, SIGUSR1) ? "yes" : "no") + "\n";
    // Written after the listing, so the report file's own descriptor never appears in it.
    test::writeFile(arguments.at(0), report);
    return 0;
}

const test::ChildModeRegistration reportLaunchMode("--report-launch", reportLaunch);

TEST(ApplicationLauncher, StartsTheProgramInAFreshSessionWithNothingInherited)
{
    test::TemporaryFolder folder;
    const std::string bundle = folder / "Tovrin.app";
    const std::string report = folder / "report";
    test::writeFile(bundle + "/Contents/MacOS/Tovrin",
        "#!/bin/sh\nexec '" + platform::ownExecutablePath() + "' --report-launch '" + report + "'\n", true);

    // Things a careless launch would pass on: an inheritable descriptor, an ignored SIGPIPE,
    // a blocked signal.
    int leaked[2];
    // Made without O_CLOEXEC, so both ends would pass to a child unless the launcher closes them.
    ASSERT_EQ(::pipe(leaked), 0);
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous { };
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &block, nullptr);

    const pid_t process = platform::launchApplication(bundle);

    ::sigprocmask(SIG_UNBLOCK, &block, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);
    ::close(leaked[0]);
    ::close(leaked[1]);
    ASSERT_EQ(test::waitForExit(process), 0);
    EXPECT_EQ(test::readFile(report),
        "fd 0 /dev/null\nfd 1 /dev/null\nfd 2 /dev/null\n"
        "own session yes\nSIGPIPE default yes\nSIGUSR1 blocked no\n");
}

TEST(ApplicationLauncher, FailsForABundleWithoutItsProgram)
{
    test::TemporaryFolder folder;
    EXPECT_THROW(platform::launchApplication(folder / "Tovrin.app"), platform::PlatformError);
}

} // namespace
