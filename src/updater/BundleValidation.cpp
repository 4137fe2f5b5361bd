#include "updater/BundleValidation.h"

#include "BuildSettings.h"
#include "installation/BundleInformation.h"
#include "installation/InstallationError.h"
#include "installation/InstallationSafety.h"
#include "installation/PathResolution.h"
#include "platform/linux/ExecutableArchitecture.h"
#include "platform/linux/PlatformError.h"
#include "platform/seal/BundleTree.h"
#include "platform/seal/SealError.h"
#include "updater/NumericVersion.h"

#include <fcntl.h>

#include <system_error>

namespace tovrin {

namespace {

// Every item below the candidate, links not followed into, must resolve inside it.
void checkItemsStayInside(const std::string& candidate)
{
    std::string root;
    try {
        root = standardizedPath(resolvedPath(candidate)) + "/";
    } catch (const std::system_error&) {
        throw InstallationError::unsafePath();
    }
    const seal::FileDescriptor folder(::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        throw InstallationError::invalidPackage();
    }
    try {
        seal::walkTree(folder.get(), candidate, [&](const seal::TreeEntry& entry) {
            std::string resolved;
            try {
                resolved = standardizedPath(resolvedPath(entry.path));
            } catch (const std::system_error&) {
                throw InstallationError::unsafePath();
            }
            if (resolved.rfind(root, 0) != 0) {
                throw InstallationError::unsafePath();
            }
            return true;
        });
    } catch (const seal::SealError&) {
        throw InstallationError::invalidPackage();
    }
}

} // namespace

void validateBundle(const std::string& candidate, const InstallationRequest& request,
    const seal::BundleSealIdentity& requirement, const seal::SealTrust& trust)
{
    const std::string path
        = InstallationSafety::localPath(InstallationSafety::canonical(InstallationSafety::fileURL(candidate)));
    const std::string installedPath
        = InstallationSafety::localPath(InstallationSafety::canonical(request.application()));
    const auto installed = BundleInformation::read(installedPath);
    const auto information = BundleInformation::read(path);
    if (!installed || !information) {
        throw InstallationError::invalidPackage();
    }
    const auto identifier = information->value("CFBundleIdentifier");
    if (!identifier || *identifier != clientBundleIdentifier || installed->value("CFBundleIdentifier") != identifier) {
        throw InstallationError::invalidPackage();
    }
    if (information->value("CFBundleExecutable") != clientExecutableName) {
        throw InstallationError::invalidPackage();
    }
    if (information->value("CFBundleShortVersionString") != request.version()) {
        throw InstallationError::invalidPackage();
    }
    const auto minimumSystem = information->value("LSMinimumSystemVersion");
    if (!minimumSystem || compareNumericVersions(runningSystemVersion(), *minimumSystem) < 0) {
        throw InstallationError::invalidPackage();
    }
    const auto installedVersion = installed->value("CFBundleShortVersionString");
    if (!installedVersion || compareNumericVersions(request.version(), *installedVersion) <= 0) {
        throw InstallationError::invalidPackage();
    }
    checkItemsStayInside(path);
    try {
        if (seal::BundleSeal::verify(path, trust) != requirement) {
            throw InstallationError::invalidPackage();
        }
    } catch (const seal::SealError&) {
        throw InstallationError::invalidPackage();
    }
    try {
        platform::verifyExecutableArchitecture(
            path + "/" + std::string(InstallationSafety::executablePath), TOVRIN_ARCH);
    } catch (const platform::PlatformError&) {
        throw InstallationError::failedCommand();
    }
}

} // namespace tovrin
