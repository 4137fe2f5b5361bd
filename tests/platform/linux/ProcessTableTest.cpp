/*
 * Tests the Linux process lookups: a pid's executable path, the processes running a given program,
 * and an exit watch that sees a child end before it is reaped. Children come from spawnProcess and
 * are killed and reaped within each test.
 */
#include "platform/linux/ProcessTable.h"
#include "updater/testbundle/TestBundle.h"
#include "updater/testbundle/TestProcesses.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

using namespace tovrin;

namespace {

TEST(ProcessTable, ReadsProgramPathsOfRunningProcesses)
{
    test::TemporaryFolder folder;
    const std::string program = folder / "program";
    // A private copy of sleep gives the child its own executable path, so processesRunning must
    // find exactly this one pid.
    test::writeFile(program, test::readFile("/bin/sleep"), true);
    const auto child = test::spawnProcess(program, {program, "600"});
    EXPECT_EQ(platform::processExecutablePath(child.pid), program);
    const auto running = platform::processesRunning(program);
    EXPECT_EQ(running, std::vector<pid_t>{child.pid});
    EXPECT_TRUE(platform::processesRunning(folder / "other").empty());
    EXPECT_EQ(platform::ownExecutablePath(), std::filesystem::canonical("/proc/self/exe").string());
    // pid 0 yields an empty path rather than an error.
    EXPECT_EQ(platform::processExecutablePath(0), "");

    // A program whose file was deleted counts as no path.
    std::filesystem::remove(program);
    // Once the file is deleted, the still-running child reports an empty path.
    EXPECT_EQ(platform::processExecutablePath(child.pid), "");
    test::killAndReap(child.pid);
}

// The exit watch sees a process end even while its parent has not reaped it, when kill(pid, 0)
// would still find it.
TEST(ProcessTable, ExitWatchSeesAnUnreapedExit)
{
    const auto child = test::spawnProcess("/bin/sleep", {"sleep", "600"});
    auto watch = platform::ProcessExitWatch::open(child.pid);
    ASSERT_TRUE(watch);
    EXPECT_FALSE(watch->hasExited());
    // Killed but not reaped, the child stays a zombie until waitForExit.
    ASSERT_EQ(::kill(child.pid, SIGKILL), 0);
    test::waitUntilExited(child.pid);
    EXPECT_TRUE(watch->hasExited());
    EXPECT_EQ(::kill(child.pid, 0), 0) << "the unreaped process is still there for kill()";
    EXPECT_EQ(platform::processExecutablePath(child.pid), "") << "but has no program any more";
    // A death by signal is reported as 128 plus the signal number: SIGKILL (9) gives 137.
    EXPECT_EQ(test::waitForExit(child.pid), 128 + SIGKILL);
    EXPECT_TRUE(watch->hasExited());
    // After reaping, the pid is gone and open returns an empty result.
    EXPECT_FALSE(platform::ProcessExitWatch::open(child.pid)) << "no watch of a process that is gone";
}

} // namespace
