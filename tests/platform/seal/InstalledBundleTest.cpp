#include "platform/seal/BundleSeal.h"
#include "platform/seal/SealError.h"
#include "updater/testbundle/TestBundle.h"
#include "updater/testbundle/TestProcesses.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace tovrin;

namespace {

// The build seals the bundle it lays out, and installing it changes no sealed byte.
TEST(InstalledBundle, TheBuildsBundleIsSealedAndStaysSealedWhenInstalled)
{
    if (test::sealKeyFile().empty()) {
        GTEST_SKIP() << "this build was given a public key only and lays out an unsealed bundle";
    }
    const auto& trust = seal::SealTrust::builtIn();
    const auto identity = seal::BundleSeal::verify(TOVRIN_BUNDLE_DIR, trust);
    EXPECT_EQ(identity.identifier, "com.zentrovia.Tovrin");
    struct stat updater { };
    ASSERT_EQ(::stat(TOVRIN_BUNDLE_DIR "/Contents/Helpers/TovrinUpdater", &updater), 0);
    EXPECT_NE(updater.st_mode & S_IXUSR, 0u);

    test::TemporaryFolder prefix;
    const auto install = test::spawnProcess(TOVRIN_CMAKE_COMMAND,
        {TOVRIN_CMAKE_COMMAND, "--install", TOVRIN_BINARY_DIR, "--prefix", prefix.path(), "--component", "bundle"});
    ASSERT_EQ(test::waitForExit(install.pid), 0);
    const std::string installed = prefix / TOVRIN_BUNDLE_INSTALL_DIR "/Tovrin.app";
    ASSERT_TRUE(std::filesystem::is_directory(installed));
    EXPECT_EQ(seal::BundleSeal::verify(installed, trust), identity);
    EXPECT_EQ(test::readFile(installed + "/Contents/Helpers/TovrinUpdater"),
        test::readFile(TOVRIN_BUNDLE_DIR "/Contents/Helpers/TovrinUpdater"));
}

} // namespace
