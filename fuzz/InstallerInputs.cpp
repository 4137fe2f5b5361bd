// Feeds arbitrary bytes to the update installer's readers of outside input: the installation
// request, an update package's header and manifest, a bundle's information file and a bundle
// seal's signed list of files. Packages and seals are also signed with a key of this target
// (fuzz/seal-key.pem, trusted only here), so that the readers behind the signature check are
// reached too. Besides crashes and undefined behaviour it checks that every reader either
// refuses with its own error or gives what its writer would read back: requests, manifests and
// information files round-trip, a verified package's manifest is the one it was signed with
// and its payload ends at the end of the file, a verified seal names the signing key.
//
//   cmake --build build/fuzz --target fuzz_InstallerInputs
//   build/fuzz/fuzz/fuzz_InstallerInputs -max_len=16384 fuzz/corpus/InstallerInputs
// Seeds: a request ("request.json"), a manifest, an information file and a seal list
// ("tovrin-seal seal" on the bundle this target builds, see `sealedBundle`).

#include "FuzzSupport.h"

#include "installation/BundleInformation.h"
#include "installation/InstallationRequest.h"
#include "platform/seal/BundleSeal.h"
#include "platform/seal/PackageFile.h"
#include "platform/seal/PackageManifest.h"
#include "platform/seal/SealError.h"
#include "platform/seal/SealKey.h"
#include "platform/seal/SealTrust.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#ifndef TOVRIN_FUZZ_FOLDER
#error "TOVRIN_FUZZ_FOLDER names the fuzz folder of the source tree"
#endif

namespace {

using namespace tovrin;
using fuzz::require;

const seal::SealPrivateKey& key()
{
    static const seal::SealPrivateKey loaded = seal::SealPrivateKey::loadPEM(TOVRIN_FUZZ_FOLDER "/seal-key.pem");
    return loaded;
}

const seal::SealTrust& trust()
{
    static const seal::SealTrust trusted({key().publicKey()});
    return trusted;
}

std::string scratch(const char* name)
{
    return fuzz::scratchFolder().toStdString() + "/" + name;
}

void writeFile(const std::string& path, std::string_view bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    file.close();
    require(file.good());
}

void makeFolder(const std::string& path)
{
    require(::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST);
}

void readRequest(std::string_view input)
{
    const auto request = InstallationRequest::decode(input);
    if (request) {
        const std::string encoded = request->encode();
        const auto again = InstallationRequest::decode(encoded);
        require(again && *again == *request);
        require(again->encode() == encoded);
    }
}

void readManifest(std::string_view input)
{
    if (const auto manifest = seal::PackageManifest::decode(input)) {
        require(manifest->keyID.size() == 16 && manifest->payloadSHA256.size() == 64);
        const auto again = seal::PackageManifest::decode(manifest->encode());
        require(again && *again == *manifest);
    }
}

// The information file of a bundle, read from its text and from the bundle.
void readInformation(std::string_view input)
{
    const std::string text(input);
    const auto values = BundleInformation::parse(text);
    if (values) {
        const auto again = BundleInformation::parse(BundleInformation::write(*values));
        require(again && *again == *values);
    }
    static const std::string bundle = [] {
        const std::string path = scratch("Information.app");
        makeFolder(path);
        makeFolder(path + "/Contents");
        return path;
    }();
    writeFile(bundle + "/" + BundleInformation::fileName, input);
    const auto information = BundleInformation::read(bundle);
    require(information.has_value());
    for (const char* name :
        {"CFBundleIdentifier", "CFBundleExecutable", "CFBundleShortVersionString", "LSMinimumSystemVersion", ""}) {
        std::optional<std::string> expected;
        if (values) {
            if (const auto found = values->find(name); found != values->end()) {
                expected = found->second;
            }
        }
        require(information->value(name) == expected);
    }
}

// The bytes as a whole package file.
void readPackage(std::string_view input)
{
    const int descriptor = ::memfd_create("package", MFD_CLOEXEC);
    require(descriptor >= 0);
    require(::write(descriptor, input.data(), input.size()) == ssize_t(input.size()));
    require(::lseek(descriptor, 0, SEEK_SET) == 0);
    try {
        const auto verified = seal::PackageFile::verify(descriptor, trust());
        require(verified.payloadOffset + verified.manifest.payloadSize == input.size());
    } catch (const seal::SealError&) { }
    ::close(descriptor);
}

// The bytes up to the first NUL as a manifest text and the rest as the payload, signed.
void readSignedPackage(std::string_view input)
{
    const std::size_t cut = std::min(input.find('\0'), input.size());
    const std::string_view manifestText = input.substr(0, cut);
    const std::string_view payload = input.substr(std::min(cut + 1, input.size()));
    const std::string payloadPath = scratch("payload");
    const std::string packagePath = scratch("package.tovrinpkg");
    writeFile(payloadPath, payload);
    try {
        seal::PackageFile::writeSigned(packagePath, manifestText, payloadPath, key());
    } catch (const seal::SealError&) {
        return;
    }
    const int descriptor = ::open(packagePath.c_str(), O_RDONLY | O_CLOEXEC);
    require(descriptor >= 0);
    try {
        const auto verified = seal::PackageFile::verify(descriptor, trust());
        const auto manifest = seal::PackageManifest::decode(manifestText);
        require(manifest && *manifest == verified.manifest);
        require(verified.manifest.payloadSize == payload.size());
        struct stat status { };
        require(::fstat(descriptor, &status) == 0);
        require(verified.payloadOffset + payload.size() == std::uint64_t(status.st_size));
    } catch (const seal::SealError&) { }
    ::close(descriptor);
}

// A small bundle of every kind of item a seal lists: folders, an executable and a plain file,
// and a relative link.
const std::string& sealedBundle()
{
    static const std::string bundle = [] {
        const std::string path = scratch("Sealed.app");
        makeFolder(path);
        makeFolder(path + "/Contents");
        makeFolder(path + "/Contents/MacOS");
        makeFolder(path + "/Contents/Resources");
        makeFolder(path + "/Contents/_CodeSignature");
        writeFile(path + "/Contents/Info.plist", BundleInformation::write({{"CFBundleIdentifier", "fuzz.sealed"}}));
        writeFile(path + "/Contents/MacOS/Tovrin", "#!/bin/sh\n");
        require(::chmod((path + "/Contents/MacOS/Tovrin").c_str(), 0755) == 0);
        require(::symlink("../Info.plist", (path + "/Contents/Resources/Info.plist").c_str()) == 0);
        return path;
    }();
    return bundle;
}

// The bytes as a seal's list, signed.
void readSealList(std::string_view input)
{
    const std::string folder = sealedBundle() + "/Contents/_CodeSignature/";
    std::string message(seal::BundleSeal::signaturePrefix);
    message += input;
    const seal::SealSignature signature = key().sign(message);
    writeFile(folder + seal::BundleSeal::listName, input);
    writeFile(folder + seal::BundleSeal::signatureName,
        std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()));
    try {
        const auto identity = seal::BundleSeal::verify(sealedBundle(), trust());
        require(identity.keyID == key().publicKey().keyID() && !identity.identifier.empty());
    } catch (const seal::SealError&) { }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = fuzz::text(data, size);
    readRequest(input);
    readManifest(input);
    readInformation(input);
    readPackage(input);
    readSignedPackage(input);
    readSealList(input);
    return 0;
}
