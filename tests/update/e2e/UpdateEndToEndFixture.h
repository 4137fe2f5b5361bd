#pragma once

#include "update/releasehost/FakeReleaseHost.h"
#include "updater/testbundle/TestBundle.h"

#include "fakes/FakeZentroviaService.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tovrin::test {

// Versions of the bundles: the installed one, the update, and an older build.
inline constexpr const char* installedVersion = "6.20250101.1";
inline constexpr const char* updateVersion = "6.20250315.2";
inline constexpr const char* rollbackVersion = "6.20241201.1";

// The update test client of this build (Contents/MacOS/Tovrin of every bundle here).
std::string updateTestClientProgram();

// One item of a folder tree: its type and permission bits, and its bytes (a link's target).
struct TreeItem {
    mode_t mode = 0;
    std::string contents;
};
// Every item of a folder tree by its path relative to the folder.
using Tree = std::map<std::string, TreeItem>;
Tree treeContents(const std::string& folder);

// The relative paths of the items that only one tree holds or that differ in contents or
// type (and permission bits when `compareModes`).
std::vector<std::string> treeDifferences(const Tree& one, const Tree& other, bool compareModes = true);

// The sealed bundles and packages of the tests, made once: the installed bundle, the update's
// bundle, and packages made from them. Under CTest they are made once for all the test
// processes, by this program's "--make-update-templates <folder>" (a fixture set-up), and
// every process only reads them; a program run alone makes its own.
class UpdateTemplates {
public:
    // Made in a folder of this object's own.
    UpdateTemplates();
    // Those made in `folder` by `make`.
    explicit UpdateTemplates(const std::string& folder);
    UpdateTemplates(const UpdateTemplates&) = delete;
    UpdateTemplates& operator=(const UpdateTemplates&) = delete;

    // Makes the templates in `folder`, emptied first.
    static void make(const std::string& folder);
    // Whether `make` has completed in `folder`.
    static bool isMade(const std::string& folder);
    // The environment variable that names the folder made for the test processes.
    static constexpr const char* folderVariable = "TOVRIN_UPDATE_TEMPLATES";

    const std::string& installedBundle() const noexcept { return installed_; }
    const std::string& updateBundle() const noexcept { return update_; }
    // The update sealed and signed with the build's key.
    const TestPackage& updatePackage() const noexcept { return updatePackage_; }
    // The same bundle signed by a key of its own.
    const TestPackage& foreignPackage() const noexcept { return foreignPackage_; }
    // A sealed build of the older version, signed with the build's key.
    const TestPackage& rollbackPackage() const noexcept { return rollbackPackage_; }

    // A package of the update's version signed with the build's key whose archive holds the
    // update's bundle followed by `extra` hand-written entries (see CraftedArchive.h);
    // `extraEntries`/`extraBytes` are how many of them the manifest counts. Made once per name,
    // in a folder of this process's own.
    struct Extra {
        enum class Kind { file, symlink } kind = Kind::file;
        std::string path;
        std::string contents;
        std::string target;
        std::uint64_t zeros = 0;
    };
    const TestPackage& craftedPackage(
        const std::string& name, const std::vector<Extra>& extra, std::uint64_t extraEntries, std::uint64_t extraBytes);

    // The test program's templates, on first use read from the folder that the environment
    // names when they are made there, else made.
    static UpdateTemplates& shared();

private:
    void read(const std::string& folder);

    // The folder of the templates when they are this object's own.
    std::unique_ptr<TemporaryFolder> own_;
    // Where the crafted packages go.
    TemporaryFolder craftedFolder_;
    std::string installed_;
    std::string update_;
    TestPackage updatePackage_;
    TestPackage foreignPackage_;
    TestPackage rollbackPackage_;
    std::map<std::string, TestPackage> crafted_;
};

// What one run of the update test client did.
struct ClientRun {
    pid_t process = -1;
    // Its exit status (128 + signal when a signal ended it).
    int status = -1;
    // Its output lines, without their newlines.
    std::vector<std::string> lines;

    // The last "STATE <state>\t<message>" line, as "<state>\t<message>"; empty without one.
    std::string finalState() const;
    bool printed(const std::string& line) const;
    std::string output() const;
};

// A folder holding an installed copy of the templates' installed bundle ("apps/Tovrin.app"),
// and the client's cache; runs the update test client from the installed bundle against the
// fake service and the release host.
class UpdateSite {
public:
    UpdateSite();

    std::string apps() const { return folder_ / "apps"; }
    std::string app() const { return folder_ / "apps/Tovrin.app"; }
    const std::string& root() const noexcept { return folder_.path(); }

    // Runs the installed client: "manual" or "automatic", with the service at `api`, the
    // release host's proxy and (when `trusted`) its authority; returns once the client ended.
    ClientRun runClient(const std::string& mode, const std::string& api, const FakeReleaseHost& host,
        const std::string& authorityFile, bool trusted);

    // The staging folders beside the installed bundle.
    std::vector<std::string> stagingFolders() const;

private:
    TemporaryFolder folder_;
};

} // namespace tovrin::test
