#include "updater/UpdaterFixture.h"
#include "updater/testbundle/TestProcesses.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using namespace tovrin;
using namespace tovrin::test;
namespace fs = std::filesystem;

namespace {

// The installer is killed at one step of a run; the installed path must still hold one complete
// bundle whose seal verifies (the old one before the exchange, the new one after), and a fresh
// installation from there must succeed.
class UpdaterCrashPointTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (sealKeyFile().empty()) {
            GTEST_SKIP() << "this build cannot seal test bundles";
        }
        becomeSubreaper();
    }
};

constexpr int exchangeStep = 29;

TEST_P(UpdaterCrashPointTest, LeavesOneCompleteBundle)
{
    const int crashStep = GetParam();
    auto& templates = UpdaterTemplates::shared();
    InstallationSite site;
    {
        InstallationAttempt attempt(site, templates.newPackage());
        attempt.onStep = [crashStep](int step) {
            if (step == crashStep) {
                ::raise(SIGKILL);
            }
        };
        const pid_t installer = ::fork();
        ASSERT_GE(installer, 0);
        if (installer == 0) {
            ::_exit(attempt.run() == 0 ? 100 : 101);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(installer, &status, 0), installer);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the run ended before step " << crashStep << " with " << status;
    }
    // Whatever the killed run left running (the old client, a started new client) is gone now.
    killProcessesUnder(site.root());

    ASSERT_TRUE(fs::is_directory(site.app()));
    EXPECT_TRUE(site.installedSealVerifies());
    EXPECT_EQ(site.installedVersion(), crashStep < exchangeStep ? oldVersion : newVersion);
    if (crashStep < 32) {
        EXPECT_EQ(site.stagingFolders().size(), 1u) << "the staging folder of the killed run stays";
    }

    InstallationAttempt fresh(
        site, templates.laterPackage(), attemptOptions([](auto& o) { o.version = laterVersion; }));
    EXPECT_EQ(fresh.run(), 0);
    EXPECT_EQ(fresh.output(), "READY\n");
    EXPECT_EQ(site.installedVersion(), laterVersion);
    EXPECT_TRUE(site.installedSealVerifies());
    EXPECT_FALSE(fs::exists(fresh.runFolder()));
}

INSTANTIATE_TEST_SUITE_P(EveryStep, UpdaterCrashPointTest, testing::Range(1, 33),
    [](const testing::TestParamInfo<int>& step) { return "Step" + std::to_string(step.param); });

} // namespace
