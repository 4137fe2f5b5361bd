// Feeds arbitrary bytes as an update package's payload to the extraction the installer runs
// after a package's signature and digest were checked (the signature check is left out here, as
// a mutated payload would never get past it). Whatever the bytes, the extraction must either
// refuse and leave its folder empty, or leave only folders, files without set-id bits and
// relative links that stay inside "Tovrin.app", all inside its folder; nothing may appear
// beside the folder.
//
//   cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTOVRIN_BUILD_FUZZ=ON
//     -DTOVRIN_BUILD_TESTS=OFF
//   cmake --build build/fuzz --target fuzz_PackageExtraction
//   build/fuzz/fuzz/fuzz_PackageExtraction -max_len=65536 <corpus folder>
// A useful seed is the payload of a real package: `tovrin-seal pack` a small bundle and cut
// the bytes after the signature.

#include "platform/linux/PackageExtraction.h"
#include "platform/linux/FileTree.h"
#include "platform/linux/PlatformError.h"
#include "platform/seal/BundleTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tovrin;

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    require(listing != nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(listing);
    return names;
}

// A private folder holding only the extraction folder "mount".
const std::string& base()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/tovrin-fuzz.XXXXXX";
        require(::mkdtemp(pattern) != nullptr);
        const std::string path = pattern;
        require(::mkdir((path + "/mount").c_str(), 0755) == 0);
        return path;
    }();
    return folder;
}

void checkTree(const std::string& bundle)
{
    const seal::FileDescriptor root(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    require(static_cast<bool>(root));
    seal::walkTree(root.get(), "", [](const seal::TreeEntry& entry) {
        const mode_t mode = entry.status.st_mode;
        require(S_ISDIR(mode) || S_ISREG(mode) || S_ISLNK(mode));
        require((mode & (S_ISUID | S_ISGID)) == 0);
        if (S_ISLNK(mode)) {
            char target[4096] = {};
            const ssize_t length = ::readlinkat(entry.parent, entry.name.c_str(), target, sizeof target - 1);
            require(length > 0);
            // Paths here start with "/"; without it they are relative to Tovrin.app.
            require(
                seal::symlinkStaysInside(entry.path.substr(1), std::string(target, static_cast<std::size_t>(length))));
        }
        return true;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string mount = base() + "/mount";
    bool extracted = false;
    try {
        platform::extractPayload(data, size, mount, platform::ExtractionLimits{2000, 8u << 20});
        extracted = true;
    } catch (const platform::PlatformError&) { }
    require(entries(base()) == std::vector<std::string>{"mount"});
    if (extracted) {
        require(entries(mount) == std::vector<std::string>{"Tovrin.app"});
        checkTree(mount + "/Tovrin.app");
        platform::removeContents(mount);
    } else {
        require(entries(mount).empty());
    }
    return 0;
}
