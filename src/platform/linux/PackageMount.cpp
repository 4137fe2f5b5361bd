/*
 * Installs an update package's unpacked bundle into a folder and removes it again. attachPackage
 * opens the package once and keeps that descriptor for the signature and hash checks, the manifest
 * comparison and the extraction, rather than reopening the path. Each check throws PlatformError
 * before anything is written; only extraction and the read-only step touch mountFolder.
 */
#include "platform/linux/PackageMount.h"

#include "platform/file/LocalFile.h"
#include "platform/linux/FileTree.h"
#include "platform/linux/PackageExtraction.h"
#include "platform/linux/PlatformError.h"
#include "platform/seal/BundleTree.h"
#include "platform/seal/PackageFile.h"
#include "platform/seal/SealError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tovrin::platform {

void attachPackage(const std::string& packagePath, const std::string& mountFolder, const PackageExpectation& expected,
    const seal::SealTrust& trust)
{
    RegularFile package;
    try {
        package = openRegularFile(AT_FDCWD, packagePath);
    } catch (const LocalFileError& failure) {
        throw PlatformError("cannot open the package " + packagePath + ": " + failure.what());
    }
    seal::PackageFile::VerifiedPackage verified;
    try {
        verified = seal::PackageFile::verify(package.descriptor.get(), trust);
    } catch (const seal::SealError& error) {
        throw PlatformError(error.what());
    }
    const auto& manifest = verified.manifest;
    if (manifest.identifier != expected.identifier || manifest.version != expected.version
        || manifest.platform != expected.platform || manifest.arch != expected.arch) {
        throw PlatformError("the package is for another bundle, version, platform or architecture");
    }
    // The manifest's counts are refused above the fixed caps before they become the extraction
    // limits, so a signed manifest cannot raise those caps.
    if (manifest.entries > ExtractionLimits::largestEntryCount
        || manifest.unpackedBytes > ExtractionLimits::largestByteCount) {
        throw PlatformError("the package declares more than the installer unpacks");
    }
    // Verification read through this descriptor, so its offset is set back to the payload's start;
    // extractPayload reads from the current offset.
    if (::lseek(package.descriptor.get(), static_cast<off_t>(verified.payloadOffset), SEEK_SET) < 0) {
        throw PlatformError("cannot read the package payload");
    }
    // The manifest's own counts become the limits, so an archive holding more entries or bytes
    // than it declares fails.
    extractPayload(package.descriptor.get(), mountFolder, ExtractionLimits{manifest.entries, manifest.unpackedBytes});
    try {
        makeReadOnly(mountFolder + "/Tovrin.app");
    } catch (const PlatformError&) {
        // extractPayload removes its own output when it fails; only a failure after it succeeded
        // needs this cleanup.
        removeContents(mountFolder);
        throw;
    }
}

void detachPackage(const std::string& mountFolder)
{
    removeContents(mountFolder);
}

} // namespace tovrin::platform
