#pragma once

#include "updater/UpdaterEnvironment.h"
#include "updater/testbundle/TestBundle.h"

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::test {

// Versions of the bundles the updater tests install.
inline constexpr const char* oldVersion = "6.20250101.1";
inline constexpr const char* newVersion = "6.20250315.2";
inline constexpr const char* laterVersion = "6.20250401.1";

// Sealed bundles and packages made once for a test program: the installed bundle of the old
// version and packages of the new and a later version, all with the test client as their
// program and a stand-in for the installer (the tests run the installer in-process).
class UpdaterTemplates {
public:
    UpdaterTemplates();

    const std::string& oldBundle() const noexcept { return oldBundle_; }
    const TestPackage& newPackage() const noexcept { return newPackage_; }
    const TestPackage& laterPackage() const noexcept { return laterPackage_; }

    // A sealed and packed bundle laid out as `spec` describes (made in the templates' folder under `name`, once);
    // `afterSeal` may change the bundle after it was sealed and before it is packed.
    const TestPackage& package(const std::string& name, const TestBundleSpec& spec,
        const std::function<void(const std::string& bundle)>& afterSeal = {});

    // The templates of this test program, made on first use.
    static UpdaterTemplates& shared();

private:
    TemporaryFolder folder_;
    std::string oldBundle_;
    TestPackage newPackage_;
    TestPackage laterPackage_;
    std::map<std::string, TestPackage> packages_;
};

// A folder with an installed bundle, a copy of the old template: `apps` holds "Tovrin.app".
class InstallationSite {
public:
    InstallationSite();
    ~InstallationSite();
    InstallationSite(const InstallationSite&) = delete;
    InstallationSite& operator=(const InstallationSite&) = delete;

    const std::string& root() const noexcept { return folder_.path(); }
    std::string apps() const { return folder_ / "apps"; }
    std::string app() const { return folder_ / "apps/Tovrin.app"; }

    // The version the installed bundle says it is, and whether its seal verifies.
    std::string installedVersion() const;
    bool installedSealVerifies() const;
    // The staging folders beside the installed bundle.
    std::vector<std::string> stagingFolders() const;

private:
    TemporaryFolder folder_;
};

// One installation: a staging folder with its request and a stand-in installer copy, a test
// client running from the installed bundle as the parent, the line protocol's pipes ("INSTALL"
// already written unless told otherwise), a fake clock whose sleeps only move its time, and an
// environment that records the steps reached and the alerts shown.
class InstallationAttempt {
public:
    struct Options {
        std::string requestName = "request.json";
        // The request padded with spaces to this many bytes, or a request text of its own.
        std::optional<std::size_t> requestSize;
        std::optional<std::string> requestText;
        std::optional<std::int64_t> size;
        std::optional<std::string> sha256;
        std::optional<std::string> version;
        std::optional<pid_t> parentPID;
        // The line the client sends; none closes the input without a line; `keepInputOpen`
        // sends nothing and keeps it open.
        std::optional<std::string> inputLine = std::string("INSTALL\n");
        bool keepInputOpen = false;
        // The client exits once authorised (the test ends it at step 24).
        bool clientExits = true;
    };

    // Prepares an installation of `package` into the site (nothing runs until `run`).
    InstallationAttempt(InstallationSite& site, const TestPackage& package, Options options);
    InstallationAttempt(InstallationSite& site, const TestPackage& package)
        : InstallationAttempt(site, package, Options{})
    { }
    ~InstallationAttempt();
    InstallationAttempt(const InstallationAttempt&) = delete;
    InstallationAttempt& operator=(const InstallationAttempt&) = delete;

    // The command line of the staged installer.
    std::vector<std::string> arguments;
    // The environment runUpdater gets; tests may change it before `run`.
    UpdaterEnvironment environment;
    // Called at each step after the attempt's own actions.
    std::function<void(int step)> onStep;

    // Runs the installer in this process; returns its exit status.
    int run();
    // Everything the installer wrote on its output (call after `run`).
    std::string output();

    // The staging folder, the client standing in as the parent, the last step the run reached
    // and how many alerts it showed.
    const std::string& runFolder() const noexcept { return runFolder_; }
    pid_t client() const noexcept { return client_; }
    int lastStep() const noexcept { return lastStep_; }
    int alerts() const noexcept { return alerts_; }

private:
    InstallationSite& site_;
    Options options_;
    std::string runFolder_;
    pid_t client_ = -1;
    int input_[2] = {-1, -1};
    int output_[2] = {-1, -1};
    UpdaterEnvironment::Clock::time_point now_;
    int lastStep_ = 0;
    int alerts_ = 0;
};

// The layout of a test bundle of a version with a stand-in installer, adjusted.
inline TestBundleSpec bundleSpec(std::string version, const std::function<void(TestBundleSpec&)>& adjust = {})
{
    TestBundleSpec spec;
    spec.version = std::move(version);
    spec.updater = "";
    if (adjust) {
        adjust(spec);
    }
    return spec;
}

// Attempt options with one change.
inline InstallationAttempt::Options attemptOptions(const std::function<void(InstallationAttempt::Options&)>& adjust)
{
    InstallationAttempt::Options options;
    adjust(options);
    return options;
}

// Waits until a process (a child or not) has ended, through a pidfd.
void waitForEnd(pid_t process);

} // namespace tovrin::test
