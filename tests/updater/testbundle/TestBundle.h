#pragma once

#include "platform/seal/PackageManifest.h"
#include "platform/seal/SealKey.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrin::test {

// The test client program, the real TovrinUpdater of this build, and the build's own seal key
// file (empty when the build was given only a public key and cannot sign).
std::string testClientProgram();
std::string updaterProgram();
std::string sealKeyFile();

// The build's seal key, which the programs of this build trust; throws when the build has none.
seal::SealPrivateKey buildSealKey();

// The minimum system version the build writes into its bundle.
std::string buildMinimumSystemVersion();

// A fresh folder under the system's temporary folder, its path with links resolved, removed
// with everything in it (read-only trees included) when it goes out of scope.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const noexcept { return path_; }
    // path() + "/" + relative.
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// What a test bundle holds.
struct TestBundleSpec {
    // CFBundleShortVersionString.
    std::string version;
    // The file copied to Contents/MacOS/Tovrin.
    std::string program = testClientProgram();
    // The file copied to Contents/Helpers/TovrinUpdater; empty for a small stand-in file
    // (enough where the installer is not started from the bundle).
    std::string updater = updaterProgram();
    // Info.plist values over the defaults (identifier "com.zentrovia.Tovrin", program
    // "Tovrin", the version, the build's minimum system); an empty value removes the key.
    std::map<std::string, std::string> information;
    // Further files under Contents/, path relative to it and contents.
    std::vector<std::pair<std::string, std::string>> files;
};

// Lays out an unsealed bundle folder at `bundlePath` (which must not exist).
void layOutBundle(const std::string& bundlePath, const TestBundleSpec& spec);

// Seals the bundle with `key` for the identifier in its Info.plist.
void sealBundle(const std::string& bundlePath, const seal::SealPrivateKey& key);

// Lays out and seals with the build's key.
void makeSealedBundle(const std::string& bundlePath, const TestBundleSpec& spec);

// A package written by `packBundle`: its path, size and lower-case SHA-256.
struct TestPackage {
    std::string path;
    std::int64_t size = 0;
    std::string sha256;
};

// Packs the sealed bundle into an update package signed by `key`, the manifest filled from
// the bundle (identifier, version, this build's platform and architecture, entries, bytes);
// `adjust` may change the manifest before it is signed.
TestPackage packBundle(const std::string& bundlePath, const std::string& packagePath, const seal::SealPrivateKey& key,
    const std::function<void(seal::PackageManifest&)>& adjust = {});

// Size and SHA-256 of any file, as a package's.
TestPackage describeFile(const std::string& path);

// Copies a folder tree (files, folders, links, executable bits), making missing parents.
void copyFolder(const std::string& source, const std::string& destination);

// Writes a file (replacing it), with the executable bits when asked.
void writeFile(const std::string& path, const std::string& contents, bool executable = false);
// The whole contents of a file; throws when it cannot be read.
std::string readFile(const std::string& path);

} // namespace tovrin::test
