#pragma once

#include "platform/seal/SealTrust.h"

#include <string>

namespace tovrin::platform {

// What the installer expects of a package before it unpacks a byte of it.
struct PackageExpectation {
    std::string identifier;
    std::string version;
    std::string platform;
    std::string arch;
};

// Opens the package at `packagePath` once and checks it: magic, manifest signature under a
// key of `trust`, identifier, version, platform and architecture as expected, payload size and
// SHA-256. Only then unpacks the payload from the same descriptor into the empty folder
// `mountFolder` (see extractPayload, bounded by the manifest's entries and bytes) and takes
// the write bits from the unpacked tree. Throws PlatformError; a failure leaves the folder empty.
void attachPackage(const std::string& packagePath, const std::string& mountFolder, const PackageExpectation& expected,
    const seal::SealTrust& trust);

// Gives the unpacked tree its write bits back and removes it without following links; the
// mount folder itself stays, empty. Throws PlatformError.
void detachPackage(const std::string& mountFolder);

} // namespace tovrin::platform
