// tovrin-seal: seals the bundle the build lays out, packs an update package of a sealed
// bundle, and checks a bundle's seal against the build's trusted key.
//   tovrin-seal seal <bundle> --key <private key PEM>
//   tovrin-seal pack <bundle> <package> --key <private key PEM>
//   tovrin-seal verify <bundle>

#include "BuildSettings.h"
#include "installation/BundleInformation.h"
#include "platform/seal/BundleArchive.h"
#include "platform/seal/BundleSeal.h"
#include "platform/seal/PackageFile.h"
#include "platform/seal/SealError.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace tovrin;

// Exit code 2 marks wrong usage, apart from 1 for a failed command.
int usage()
{
    std::fputs("usage: tovrin-seal seal <bundle> --key <pem>\n"
               "       tovrin-seal pack <bundle> <package> --key <pem>\n"
               "       tovrin-seal verify <bundle>\n",
        stderr);
    return 2;
}

// The bundle's identifier and version from its information file.
BundleInformation readInformation(const std::string& bundle)
{
    auto information = BundleInformation::read(bundle);
    // A missing information file and a missing identifier fail in the same way.
    if (!information || !information->value("CFBundleIdentifier")) {
        throw seal::SealError("the bundle " + bundle + " has no identifier in Contents/Info.plist");
    }
    return *information;
}

int sealBundle(const std::string& bundle, const std::string& keyFile)
{
    const auto key = seal::SealPrivateKey::loadPEM(keyFile);
    seal::BundleSeal::seal(bundle, *readInformation(bundle).value("CFBundleIdentifier"), key);
    // The fresh seal is checked against the public half of the same key; anything this throws
    // reaches main, which prints it and exits with 1.
    seal::BundleSeal::verify(bundle, seal::SealTrust({key.publicKey()}));
    return 0;
}

int packBundle(const std::string& bundle, const std::string& package, const std::string& keyFile)
{
    const auto key = seal::SealPrivateKey::loadPEM(keyFile);
    // The bundle's seal is checked against this key before anything is archived.
    seal::BundleSeal::verify(bundle, seal::SealTrust({key.publicKey()}));
    const auto information = readInformation(bundle);
    const auto version = information.value("CFBundleShortVersionString");
    if (!version) {
        throw seal::SealError("the bundle " + bundle + " has no version in Contents/Info.plist");
    }
    // For the package "out.pkg", the payload is written to "out.pkg.payload" beside it.
    const std::string payload = package + ".payload";
    const auto summary = seal::writeBundleArchive(bundle, payload);
    seal::PackageManifest manifest;
    manifest.identifier = *information.value("CFBundleIdentifier");
    manifest.version = *version;
    manifest.platform = TOVRIN_PLATFORM;
    manifest.arch = TOVRIN_ARCH;
    manifest.unpackedBytes = summary.unpackedBytes;
    manifest.entries = summary.entries;
    // The payload is removed whether or not writing succeeds; rethrowing lets main report the
    // error.
    try {
        seal::PackageFile::write(package, manifest, payload, key);
    } catch (...) {
        ::unlink(payload.c_str());
        throw;
    }
    ::unlink(payload.c_str());
    return 0;
}

int verifyBundle(const std::string& bundle)
{
    // Only the built-in trusted keys are accepted, never a key from the command line.
    const auto identity = seal::BundleSeal::verify(bundle, seal::SealTrust::builtIn());
    std::printf("%s: sealed for %s by key %s\n", bundle.c_str(), identity.identifier.c_str(), identity.keyID.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The program name is skipped.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        // Both the argument count and the positions are exact: "seal app --key k.pem" is four
        // arguments. Any other order falls through to usage.
        if (arguments.size() == 4 && arguments[0] == "seal" && arguments[2] == "--key") {
            return sealBundle(arguments[1], arguments[3]);
        }
        if (arguments.size() == 5 && arguments[0] == "pack" && arguments[3] == "--key") {
            return packBundle(arguments[1], arguments[2], arguments[4]);
        }
        if (arguments.size() == 2 && arguments[0] == "verify") {
            return verifyBundle(arguments[1]);
        }
        return usage();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovrin-seal: %s\n", error.what());
        return 1;
    }
}
