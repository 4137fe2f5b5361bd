#include "updater/Updater.h"

#include "BuildSettings.h"
#include "installation/InstallationError.h"
#include "installation/InstallationRequest.h"
#include "installation/InstallationSafety.h"
#include "installation/PathResolution.h"
#include "platform/file/LocalFile.h"
#include "platform/linux/ApplicationLauncher.h"
#include "platform/linux/FileTree.h"
#include "platform/linux/PackageMount.h"
#include "platform/linux/PlatformError.h"
#include "platform/linux/ProcessTable.h"
#include "platform/linux/TreeCopy.h"
#include "platform/seal/BundleSeal.h"
#include "platform/seal/SealError.h"
#include "updater/BundleValidation.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <system_error>

namespace tovrin {

namespace {

using namespace std::chrono_literals;
namespace Safety = InstallationSafety;

constexpr std::size_t argumentCount = 2;
constexpr std::size_t largestRequest = 16384;
constexpr const char* updaterName = "TovrinUpdater";
constexpr const char* mountName = "mount";
constexpr int installWaitMilliseconds = 60000;
constexpr auto clientExitWait = 60s;
constexpr auto launchWait = 10s;
constexpr auto pollInterval = 100ms;
constexpr std::size_t longestLine = 9;

// A failed step whose kind nobody reads: the installer reports no reason.
struct StepFailure { };

void require(bool condition)
{
    if (!condition) {
        throw StepFailure{};
    }
}

// Writes a line to the parent; false on any error (a closed pipe included: SIGPIPE is ignored).
bool writeLine(int descriptor, std::string_view line)
{
    return platform::writeAll(descriptor, line.data(), line.size());
}

// The request file, at most one byte more than the largest request is read.
std::string readRequestFile(const std::string& path)
{
    try {
        return platform::readRegularFile<std::string>(AT_FDCWD, path, largestRequest);
    } catch (const platform::LocalFileError&) {
        throw StepFailure{};
    }
}

std::string resolved(const std::string& path)
{
    try {
        return standardizedPath(resolvedPath(path));
    } catch (const std::system_error&) {
        return {};
    }
}

std::string lowercased(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

class UpdaterRun {
public:
    explicit UpdaterRun(UpdaterEnvironment& environment)
        : environment_(environment)
    { }

    int run(const std::vector<std::string>& arguments)
    {
        try {
            install(arguments);
            return 0;
        } catch (...) {
            return fail();
        }
    }

private:
    void install(const std::vector<std::string>& arguments)
    {
        // Start.
        didAuthorize_ = false;
        ::signal(SIGPIPE, SIG_IGN);
        step(1);
        require(arguments.size() == argumentCount);
        step(2);
        const QUrl requestURL = Safety::canonical(Safety::fileURL(arguments[1]));
        const std::string requestPath = Safety::localPath(requestURL);
        step(3);
        const std::string requestText = readRequestFile(requestPath);
        step(4);
        const auto decoded = InstallationRequest::decode(requestText);
        require(decoded.has_value());
        const InstallationRequest& request = *decoded;
        step(5);

        // Surroundings.
        runPath_ = platform::parentPath(requestPath);
        Safety::validateLocations(request.application(), Safety::fileURL(runPath_));
        const std::string application = Safety::localPath(Safety::canonical(request.application()));
        const std::string executable = application + "/" + std::string(Safety::executablePath);
        step(6);
        require(platform::lastComponent(requestPath) == Safety::requestFileName);
        step(7);
        const pid_t parent = environment_.parentProcessID();
        require(request.parentPID() == parent);
        // The watch is made before the parent is asked for again, so the process watched is
        // the client that started us and not a later process with a reused id.
        auto parentWatch = platform::ProcessExitWatch::open(parent);
        require(parentWatch.has_value() && environment_.parentProcessID() == parent);
        step(8);
        const std::string parentProgram = environment_.processPath(parent);
        require(!parentProgram.empty() && resolved(parentProgram) == executable);
        step(9);
        const std::string ownProgram = environment_.ownExecutablePath();
        require(!ownProgram.empty() && resolved(ownProgram) == runPath_ + "/" + updaterName);
        step(10);

        // Installed bundle.
        const std::string startFingerprint = Safety::digest(Safety::fileURL(executable));
        step(11);
        const seal::SealTrust& trust = seal::SealTrust::builtIn();
        seal::BundleSealIdentity requirement;
        try {
            requirement = seal::BundleSeal::verify(application, trust);
        } catch (const seal::SealError&) {
            throw InstallationError::invalidPackage();
        }
        step(12);
        step(13);

        // Package.
        const std::string package = Safety::localPath(request.package());
        struct stat packageStatus { };
        require(!package.empty() && ::stat(package.c_str(), &packageStatus) == 0);
        require(S_ISREG(packageStatus.st_mode) && packageStatus.st_size == request.size());
        step(14);
        require(Safety::digest(request.package()) == lowercased(request.sha256()));
        step(15);

        // Mounting and staging.
        mountPath_ = runPath_ + "/" + mountName;
        require(::mkdir(mountPath_.c_str(), 0777) == 0);
        step(16);
        try {
            platform::attachPackage(
                package, mountPath_, {clientBundleIdentifier, request.version(), TOVRIN_PLATFORM, TOVRIN_ARCH}, trust);
        } catch (const platform::PlatformError&) {
            throw InstallationError::failedCommand();
        }
        attached_ = true;
        step(17);
        const std::string mounted = mountPath_ + "/" + std::string(Safety::bundleName);
        const std::string staged = runPath_ + "/" + std::string(Safety::bundleName);
        validateBundle(mounted, request, requirement, trust);
        step(18);
        try {
            platform::copyTree(mounted, staged);
        } catch (const platform::PlatformError&) {
            throw InstallationError::failedCommand();
        }
        step(19);
        validateBundle(staged, request, requirement, trust);
        step(20);

        // Hand-shake.
        require(writeLine(environment_.output, "READY\n"));
        step(21);
        const auto authorisationDeadline = environment_.now() + std::chrono::milliseconds(installWaitMilliseconds);
        require(environment_.waitReadable(environment_.input, installWaitMilliseconds) >= 1);
        step(22);
        require(readLine(authorisationDeadline) == "INSTALL");
        step(23);
        didAuthorize_ = true;
        step(24);

        // Installation.
        const auto exitDeadline = environment_.now() + clientExitWait;
        while (!parentWatch->hasExited() && environment_.now() < exitDeadline) {
            environment_.sleep(pollInterval);
        }
        require(parentWatch->hasExited());
        step(25);
        require(platform::processesRunning(executable).empty());
        step(26);
        try {
            require(seal::BundleSeal::verify(application, trust) == requirement);
        } catch (const seal::SealError&) {
            throw InstallationError::invalidPackage();
        }
        step(27);
        validateBundle(staged, request, requirement, trust);
        step(28);
        Safety::replace(request.application(), Safety::fileURL(runPath_), startFingerprint);
        step(29);
        try {
            platform::launchApplication(application);
        } catch (const platform::PlatformError&) {
            throw InstallationError::failedCommand();
        }
        step(30);
        const auto launchDeadline = environment_.now() + launchWait;
        for (;;) {
            const auto running = platform::processesRunning(executable);
            if (std::any_of(running.begin(), running.end(), [&](pid_t process) { return process != parent; })) {
                break;
            }
            environment_.sleep(pollInterval);
            require(environment_.now() < launchDeadline);
        }
        step(31);

        // Success.
        detach();
        try {
            platform::removeTree(runPath_);
        } catch (const platform::PlatformError&) {
            // What cannot be removed stays; the new client is installed and running.
        }
        step(32);
    }

    // One line from the client, without its newline: read a byte at a time so nothing after
    // the line is taken, with each wait bounded by the authorisation deadline. An end of input
    // before any byte, or more than `longestLine` bytes without a newline, fails.
    std::string readLine(UpdaterEnvironment::Clock::time_point deadline)
    {
        std::string line;
        for (;;) {
            if (!line.empty()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - environment_.now());
                require(left.count() > 0
                    && environment_.waitReadable(environment_.input, static_cast<int>(left.count())) >= 1);
            }
            char byte = 0;
            const ssize_t count = ::read(environment_.input, &byte, 1);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            require(count >= 0);
            if (count == 0) {
                require(!line.empty());
                return line;
            }
            if (byte == '\n') {
                return line;
            }
            line.push_back(byte);
            require(line.size() < longestLine);
        }
    }

    void detach() noexcept
    {
        if (!attached_) {
            return;
        }
        attached_ = false;
        try {
            platform::detachPackage(mountPath_);
        } catch (...) {
            // As a failed unmount: ignored.
        }
    }

    int fail() noexcept
    {
        detach();
        writeLine(environment_.output, "FAILED\n");
        if (didAuthorize_) {
            try {
                environment_.showAlert();
            } catch (...) { }
        }
        return 1;
    }

    void step(int number) { environment_.checkpoint(number); }

    UpdaterEnvironment& environment_;
    bool didAuthorize_ = false;
    bool attached_ = false;
    std::string runPath_;
    std::string mountPath_;
};

} // namespace

int runUpdater(const std::vector<std::string>& arguments, UpdaterEnvironment& environment)
{
    return UpdaterRun(environment).run(arguments);
}

} // namespace tovrin
