// The program benches read the program's use from /proc: the wakeups of a thread other than the
// first must be counted, as must a process that starts during the window, and each thread's
// use told apart.

#include "ProgramSupport/ProcessTree.h"
#include "testsupport/ChildMode.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace tovrin::bench {
namespace {

constexpr int sleeps = 200;
constexpr const char* busyMode = "--bench-busy-thread";

// Waits for a line on standard input, then a second thread sleeps `sleeps` times (each sleep is
// a voluntary context switch of that thread) and spends some CPU time; prints "done" and waits
// for standard input to close. With "spawn", it first starts a copy of itself in the same mode
// (without "spawn") and ends only once that copy has.
int busyThread(const std::vector<std::string>& arguments)
{
    char line[16];
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
        return 1;
    }
    QProcess copy;
    const bool spawn = !arguments.empty() && arguments.front() == "spawn";
    if (spawn) {
        copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        copy.start(QStringLiteral("/proc/self/exe"), {QString::fromLatin1(busyMode)});
        if (!copy.waitForStarted(30000)) {
            return 1;
        }
        copy.write("go\n");
        if (!copy.waitForReadyRead(60000)) {
            return 1;
        }
    }
    // The worker stays alive until standard input closes, so that it is there when sampled.
    std::promise<void> worked;
    std::promise<void> release;
    std::thread worker([&worked, ended = release.get_future()] {
        pthread_setname_np(pthread_self(), "bench-busy");
        for (int count = 0; count < sleeps; ++count) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        timespec used{};
        do {
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        } while (used.tv_sec == 0 && used.tv_nsec < 200'000'000);
        worked.set_value();
        ended.wait();
    });
    worked.get_future().wait();
    std::printf("done\n");
    std::fflush(stdout);
    while (std::fgets(line, sizeof line, stdin) != nullptr) { }
    release.set_value();
    worker.join();
    if (spawn) {
        copy.closeWriteChannel();
        copy.waitForFinished(30000);
    }
    return 0;
}

const test::ChildModeRegistration busy(busyMode, busyThread);

struct Case {
    const char* name;
    QStringList arguments;
    // Processes whose second thread sleeps and spends CPU within the window.
    int busyProcesses;
};

TEST(ProcessTree, CountsTheWakeupsAndCPUOfEveryThreadOfEveryProcessOfTheTree)
{
    const Case cases[] = {
        {"one process, its second thread busy", {QString::fromLatin1(busyMode)}, 1},
        {"and a child started within the window", {QString::fromLatin1(busyMode), QStringLiteral("spawn")}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral("/proc/self/exe"), c.arguments);
        ASSERT_TRUE(child.waitForStarted(30000));
        const auto pid = static_cast<pid_t>(child.processId());
        // The child has read nothing yet: the window starts before any of its work.
        TreeUsage usage(pid);
        const std::vector<ProcessSample> before = processTree(pid);
        ASSERT_EQ(before.size(), 1U);
        child.write("go\n");
        ASSERT_TRUE(child.waitForReadyRead(60000));
        ASSERT_TRUE(usage.sample());
        const std::vector<ProcessSample> after = processTree(pid);

        EXPECT_GE(after.front().contextSwitches - before.front().contextSwitches, sleeps);
        EXPECT_GE(usage.contextSwitches(), c.busyProcesses * sleeps);
        EXPECT_GE(usage.cpuSeconds(), c.busyProcesses * 0.2);
        EXPECT_EQ(usage.processes().size(), static_cast<std::size_t>(c.busyProcesses));
        // Per thread: each busy worker, under its own name, with its own use, the busiest first.
        const std::vector<TreeUsage::Thread> threads = usage.threads();
        ASSERT_GE(threads.size(), static_cast<std::size_t>(c.busyProcesses));
        for (int i = 0; i < c.busyProcesses; ++i) {
            EXPECT_EQ(threads[i].name, QStringLiteral("bench-busy"));
            EXPECT_GE(threads[i].contextSwitches, sleeps);
            EXPECT_GE(threads[i].cpuSeconds, 0.15);
        }
        child.closeWriteChannel();
        EXPECT_TRUE(child.waitForFinished(60000));
    }
}

} // namespace
} // namespace tovrin::bench
