/*
 * Builds test bundles and update packages on disk. layOutBundle writes the Info.plist, the
 * program, the updater and any extra files; sealBundle signs that tree; packBundle archives a
 * sealed bundle and signs a manifest over it. Build settings supply the programs, the seal key and
 * the minimum system version. TemporaryFolder gives each test a scratch root that is removed with
 * its contents, and every file goes through writeFile, which makes parent folders and replaces any
 * existing file.
 */
#include "updater/testbundle/TestBundle.h"

#include "BuildSettings.h"
#include "installation/BundleInformation.h"
#include "platform/linux/FileTree.h"
#include "platform/linux/TreeCopy.h"
#include "platform/seal/BundleArchive.h"
#include "platform/seal/BundleSeal.h"
#include "platform/seal/BundleTree.h"
#include "platform/seal/PackageFile.h"
#include "platform/seal/Sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tovrin::test {

namespace {

void makeFolders(const std::string& path)
{
    std::error_code error;
    // The error_code overload reports failure through the code instead of throwing
    // filesystem_error. An existing folder is not an error.
    std::filesystem::create_directories(path, error);
    if (error) {
        throw std::runtime_error("cannot make " + path + ": " + error.message());
    }
}

void copyFile(const std::string& from, const std::string& to, bool executable)
{
    writeFile(to, readFile(from), executable);
}

} // namespace

std::string testClientProgram()
{
    return TOVRIN_TEST_CLIENT_PROGRAM;
}

std::string updaterProgram()
{
    return TOVRIN_UPDATER_PROGRAM;
}

std::string sealKeyFile()
{
    return TOVRIN_TEST_SEAL_KEY_FILE;
}

seal::SealPrivateKey buildSealKey()
{
    // Checking the path first makes a build without a private key fail with a clear message rather
    // than a load error.
    if (sealKeyFile().empty()) {
        throw std::runtime_error("this build has no private seal key");
    }
    return seal::SealPrivateKey::loadPEM(sealKeyFile());
}

std::string buildMinimumSystemVersion()
{
    return TOVRIN_TEST_MINIMUM_SYSTEM_VERSION;
}

TemporaryFolder::TemporaryFolder()
{
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp rewrites the six X characters in place,
    // which is why the pattern is a mutable string.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tovrin-test.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(std::string("cannot make a temporary folder: ") + std::strerror(errno));
    }
    // realpath resolves links, so paths built from path() compare equal to resolved paths from
    // other code. Its result is allocated with malloc and is freed once copied.
    char* resolved = ::realpath(pattern.c_str(), nullptr);
    if (resolved == nullptr) {
        throw std::runtime_error("cannot resolve the temporary folder");
    }
    path_ = resolved;
    std::free(resolved);
}

TemporaryFolder::~TemporaryFolder()
{
    // A destructor must not throw, so a failed removal is swallowed and the folder may remain.
    try {
        platform::removeTree(path_);
    } catch (...) { }
}

void writeFile(const std::string& path, const std::string& contents, bool executable)
{
    makeFolders(platform::parentPath(path));
    ::unlink(path.c_str());
    const seal::FileDescriptor file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, executable ? 0755 : 0644));
    if (!file) {
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    }
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t count = ::write(file.get(), contents.data() + written, contents.size() - written);
        // A zero or negative count ends the write with an exception carrying errno's text.
        if (count <= 0) {
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
        }
        written += static_cast<std::size_t>(count);
    }
    ::fchmod(file.get(), executable ? 0755 : 0644);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void layOutBundle(const std::string& bundlePath, const TestBundleSpec& spec)
{
    // An existing path is refused, so a bundle is never laid over an older tree.
    if (::access(bundlePath.c_str(), F_OK) == 0) {
        throw std::runtime_error(bundlePath + " exists already");
    }
    std::map<std::string, std::string> information{
        {"CFBundleIdentifier", "com.zentrovia.Tovrin"},
        {"CFBundleExecutable", "Tovrin"},
        {"CFBundleShortVersionString", spec.version},
        {"LSMinimumSystemVersion", buildMinimumSystemVersion()},
    };
    // Spec entries override the defaults, and an empty value erases the key. For example,
    // {"LSMinimumSystemVersion", ""} leaves the plist without that key.
    for (const auto& [key, value] : spec.information) {
        if (value.empty()) {
            information.erase(key);
        } else {
            information[key] = value;
        }
    }
    writeFile(bundlePath + "/Contents/Info.plist", BundleInformation::write(information));
    copyFile(spec.program, bundlePath + "/Contents/MacOS/Tovrin", true);
    // With no updater given, a shell script that exits with status 1 takes its place, so the
    // helper path still exists and is executable.
    if (spec.updater.empty()) {
        writeFile(bundlePath + "/Contents/Helpers/TovrinUpdater", "#!/bin/sh\nexit 1\n", true);
    } else {
        copyFile(spec.updater, bundlePath + "/Contents/Helpers/TovrinUpdater", true);
    }
    writeFile(bundlePath + "/Contents/Resources/version.txt", spec.version + "\n");
    for (const auto& [path, contents] : spec.files) {
        writeFile(bundlePath + "/Contents/" + path, contents);
    }
}

void sealBundle(const std::string& bundlePath, const seal::SealPrivateKey& key)
{
    const auto information = BundleInformation::read(bundlePath);
    // Falls back to the default identifier when the plist cannot be read or lacks the key.
    const auto identifier = information ? information->value("CFBundleIdentifier") : std::nullopt;
    seal::BundleSeal::seal(bundlePath, identifier.value_or("com.zentrovia.Tovrin"), key);
}

void makeSealedBundle(const std::string& bundlePath, const TestBundleSpec& spec)
{
    layOutBundle(bundlePath, spec);
    sealBundle(bundlePath, buildSealKey());
}

TestPackage describeFile(const std::string& path)
{
    const std::string contents = readFile(path);
    return TestPackage{path, static_cast<std::int64_t>(contents.size()), seal::hexText(seal::Sha256::of(contents))};
}

TestPackage packBundle(const std::string& bundlePath, const std::string& packagePath, const seal::SealPrivateKey& key,
    const std::function<void(seal::PackageManifest&)>& adjust)
{
    makeFolders(platform::parentPath(packagePath));
    // The archive is first written to a sibling ".payload" file, which PackageFile::write takes in
    // and which is then deleted.
    const std::string payload = packagePath + ".payload";
    const auto summary = seal::writeBundleArchive(bundlePath, payload);
    const auto information = BundleInformation::read(bundlePath);
    seal::PackageManifest manifest;
    // The bundle must have a readable Info.plist here. A missing identifier or version key becomes
    // an empty string.
    manifest.identifier = information->value("CFBundleIdentifier").value_or("");
    manifest.version = information->value("CFBundleShortVersionString").value_or("");
    manifest.platform = TOVRIN_PLATFORM;
    manifest.arch = TOVRIN_ARCH;
    manifest.entries = summary.entries;
    manifest.unpackedBytes = summary.unpackedBytes;
    if (adjust) {
        // Key id, payload size and digest are filled in by the writer; a test that wants to
        // change those writes the manifest itself with PackageFile::writeSigned.
        adjust(manifest);
    }
    seal::PackageFile::write(packagePath, manifest, payload, key);
    ::unlink(payload.c_str());
    // The size and digest returned are those of the finished package, read back from disk.
    return describeFile(packagePath);
}

void copyFolder(const std::string& source, const std::string& destination)
{
    // Missing parents of the destination are made before the tree is copied.
    makeFolders(platform::parentPath(destination));
    platform::copyTree(source, destination);
}

} // namespace tovrin::test
