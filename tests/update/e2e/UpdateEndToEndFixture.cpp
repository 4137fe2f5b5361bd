/*
 * Supports the end-to-end update tests with snapshots and comparisons of folder trees, sealed
 * bundles and packages made once per test run, and a site that runs the update test client from an
 * installed copy. UpdateTemplates::shared either reads templates that a child mode made earlier
 * and marked complete, or makes its own. UpdateSite copies the installed bundle from them.
 * runClient spawns the client, pumps the Qt event loop while reading its output, and returns a
 * ClientRun whose lines the tests query.
 */
#include "update/e2e/UpdateEndToEndFixture.h"

#include "platform/linux/CraftedArchive.h"
#include "platform/seal/PackageFile.h"
#include "testsupport/ChildMode.h"
#include "updater/testbundle/TestProcesses.h"

#include "BuildSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tovrin::test {

namespace fs = std::filesystem;

std::string updateTestClientProgram()
{
    // The path comes from a build setting compiled into the tests.
    return TOVRIN_UPDATE_TEST_CLIENT;
}

// Uses lstat so that links are recorded as links, not followed. A link keeps its target as
// contents, a regular file its bytes, a folder nothing. Keys keep the leading slash: under folder
// /t/app, the item /t/app/Contents is stored as /Contents. Any item that cannot be read throws.
Tree treeContents(const std::string& folder)
{
    Tree contents;
    for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator(); ++entry) {
        const std::string path = entry->path().string();
        struct stat status { };
        if (::lstat(path.c_str(), &status) != 0) {
            throw std::runtime_error("cannot read " + path);
        }
        TreeItem item{status.st_mode, {}};
        if (S_ISLNK(status.st_mode)) {
            item.contents = fs::read_symlink(entry->path()).string();
        } else if (S_ISREG(status.st_mode)) {
            item.contents = readFile(path);
        }
        contents[path.substr(folder.size())] = std::move(item);
    }
    return contents;
}

// A path is reported when the other tree lacks it, its contents differ, or its mode differs. With
// compareModes false only the S_IFMT type bits are compared, so a permission change alone is not
// reported. The second loop adds paths found only in other, so each path appears at most once.
std::vector<std::string> treeDifferences(const Tree& one, const Tree& other, bool compareModes)
{
    std::vector<std::string> differences;
    for (const auto& [path, item] : one) {
        const auto match = other.find(path);
        if (match == other.end() || match->second.contents != item.contents
            || (compareModes ? match->second.mode != item.mode
                             : (match->second.mode & S_IFMT) != (item.mode & S_IFMT))) {
            differences.push_back(path);
        }
    }
    for (const auto& [path, item] : other) {
        if (one.find(path) == one.end()) {
            differences.push_back(path);
        }
    }
    return differences;
}

UpdateTemplates::UpdateTemplates()
    : own_(std::make_unique<TemporaryFolder>())
{
    make(own_->path());
    read(own_->path());
}

// Reads only: the caller must know that make finished there, as shared checks with isMade.
UpdateTemplates::UpdateTemplates(const std::string& folder)
{
    read(folder);
}

void UpdateTemplates::make(const std::string& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto layout = [](const char* version) {
        TestBundleSpec made;
        made.version = version;
        made.program = updateTestClientProgram();
        return made;
    };
    makeSealedBundle(folder + "/installed/Tovrin.app", layout(installedVersion));
    makeSealedBundle(folder + "/update/Tovrin.app", layout(updateVersion));
    makeSealedBundle(folder + "/rollback/Tovrin.app", layout(rollbackVersion));
    packBundle(folder + "/update/Tovrin.app", folder + "/packages/update.tovrinpkg", buildSealKey());
    packBundle(folder + "/update/Tovrin.app", folder + "/packages/foreign.tovrinpkg", seal::SealPrivateKey::generate());
    packBundle(folder + "/rollback/Tovrin.app", folder + "/packages/rollback.tovrinpkg", buildSealKey());
    // Last: a folder without it is one whose making did not end.
    writeFile(folder + "/complete", "");
}

bool UpdateTemplates::isMade(const std::string& folder)
{
    return fs::exists(folder + "/complete");
}

void UpdateTemplates::read(const std::string& folder)
{
    installed_ = folder + "/installed/Tovrin.app";
    update_ = folder + "/update/Tovrin.app";
    updatePackage_ = describeFile(folder + "/packages/update.tovrinpkg");
    foreignPackage_ = describeFile(folder + "/packages/foreign.tovrinpkg");
    rollbackPackage_ = describeFile(folder + "/packages/rollback.tovrinpkg");
}

// Packages are cached by name: a second call with a known name returns the first package and
// ignores the new arguments, so each distinct content needs its own name.
const TestPackage& UpdateTemplates::craftedPackage(
    const std::string& name, const std::vector<Extra>& extra, std::uint64_t extraEntries, std::uint64_t extraBytes)
{
    if (const auto made = crafted_.find(name); made != crafted_.end()) {
        return made->second;
    }
    // The update's bundle as hand-written entries, parents first.
    std::vector<CraftedEntry> entries{CraftedEntry{CraftedEntry::Kind::folder, "Tovrin.app/", {}, {}, 0755, 0}};
    std::uint64_t bytes = 0;
    // The iteration visits each folder before its contents, keeping parents ahead of children
    // after the root entry; folder paths get a trailing slash.
    for (auto item = fs::recursive_directory_iterator(update_); item != fs::recursive_directory_iterator(); ++item) {
        const std::string path = item->path().string();
        const std::string relative = "Tovrin.app" + path.substr(update_.size());
        struct stat status { };
        if (::lstat(path.c_str(), &status) != 0) {
            throw std::runtime_error("cannot read " + path);
        }
        const mode_t permissions = status.st_mode & 0777;
        if (S_ISDIR(status.st_mode)) {
            entries.push_back(CraftedEntry{CraftedEntry::Kind::folder, relative + "/", {}, {}, permissions, 0});
        } else if (S_ISLNK(status.st_mode)) {
            entries.push_back(CraftedEntry{
                CraftedEntry::Kind::symlink, relative, {}, fs::read_symlink(item->path()).string(), 0777, 0});
        } else {
            entries.push_back(CraftedEntry{CraftedEntry::Kind::file, relative, readFile(path), {}, permissions, 0});
            bytes += static_cast<std::uint64_t>(status.st_size);
        }
    }
    // Counted before the extras and including the root entry, so the manifest's entry count is
    // this plus extraEntries, however many extras there really are. For example, one extra file
    // with extraEntries 0 leaves the archive one entry beyond its manifest.
    const std::uint64_t bundleEntries = entries.size();
    for (const Extra& added : extra) {
        entries.push_back(CraftedEntry{
            added.kind == Extra::Kind::file ? CraftedEntry::Kind::file : CraftedEntry::Kind::symlink, added.path,
            added.contents, added.target, added.kind == Extra::Kind::file ? 0644U : 0777U, added.zeros});
    }
    const std::string payload = craftedFolder_ / (name + ".payload");
    writeCraftedArchive(payload, entries);
    seal::PackageManifest manifest;
    manifest.identifier = "com.zentrovia.Tovrin";
    manifest.version = updateVersion;
    manifest.platform = TOVRIN_PLATFORM;
    manifest.arch = TOVRIN_ARCH;
    manifest.entries = bundleEntries + extraEntries;
    manifest.unpackedBytes = bytes + extraBytes;
    const std::string path = craftedFolder_ / (name + ".tovrinpkg");
    seal::PackageFile::write(path, manifest, payload, buildSealKey());
    ::unlink(payload.c_str());
    return crafted_.emplace(name, describeFile(path)).first->second;
}

UpdateTemplates& UpdateTemplates::shared()
{
    // A function-local static, built once per process. The environment's folder is used only when
    // it is named, non-empty and holds the complete marker; otherwise the templates are made here.
    static const std::unique_ptr<UpdateTemplates> templates = [] {
        const char* const folder = std::getenv(folderVariable);
        if (folder && *folder && isMade(folder)) {
            return std::make_unique<UpdateTemplates>(folder);
        }
        return std::make_unique<UpdateTemplates>();
    }();
    return *templates;
}

namespace {

// --make-update-templates <folder>: makes the templates there for the test processes.
int makeTemplatesMode(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 1) {
        std::fprintf(stderr, "--make-update-templates takes one folder\n");
        return 2;
    }
    if (sealKeyFile().empty()) {
        // The tests skip themselves: nothing to make.
        return 0;
    }
    UpdateTemplates::make(arguments[0]);
    return 0;
}
const ChildModeRegistration makeTemplatesRegistration("--make-update-templates", makeTemplatesMode);

} // namespace

std::string ClientRun::finalState() const
{
    // Scans from the last line back so that the latest state wins, and drops the six characters of
    // the STATE prefix.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->rfind("STATE ", 0) == 0) {
            return line->substr(6);
        }
    }
    return {};
}

bool ClientRun::printed(const std::string& line) const
{
    for (const auto& printedLine : lines) {
        if (printedLine == line) {
            return true;
        }
    }
    return false;
}

std::string ClientRun::output() const
{
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

UpdateSite::UpdateSite()
{
    copyFolder(UpdateTemplates::shared().installedBundle(), app());
    fs::create_directories(folder_ / "cache");
}

ClientRun UpdateSite::runClient(const std::string& mode, const std::string& api, const FakeReleaseHost& host,
    const std::string& authorityFile, bool trusted)
{
    // The client runs from the site's installed copy and reaches the release host through the
    // host's proxy port; only a trusted run passes the authority file.
    const std::string program = app() + "/Contents/MacOS/Tovrin";
    std::vector<std::string> arguments{program, mode, "--api", api, "--cache", folder_ / "cache", "--proxy-port",
        std::to_string(host.session().proxy->port())};
    if (trusted) {
        arguments.push_back("--authority");
        arguments.push_back(authorityFile);
    }
    ClientRun run;
    // The output descriptor is then made non-blocking, so the read loop below can drain it without
    // stalling the event loop.
    const SpawnedProcess client = spawnProcess(program, arguments, false, true);
    run.process = client.pid;
    ::fcntl(client.output, F_SETFL, ::fcntl(client.output, F_GETFL) | O_NONBLOCK);

    // The release host's proxy relays on this thread: the event loop runs while the client
    // works, and its output is read as it comes until the client closes it by ending.
    std::string received;
    bool ended = false;
    QSocketNotifier readable(client.output, QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        // Reads until the descriptor is empty. EINTR retries; end of file marks the client ended
        // and stops the notifier. Any other failure, such as no data yet, leaves the loop until
        // the next notification.
        for (;;) {
            const ssize_t count = ::read(client.output, buffer, sizeof buffer);
            if (count > 0) {
                received.append(buffer, static_cast<std::size_t>(count));
                continue;
            }
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count == 0) {
                ended = true;
                readable.setEnabled(false);
            }
            break;
        }
    });
    // Each pass waits at most 100 ms for events, so the three-minute deadline is rechecked often
    // even while the client is silent.
    QDeadlineTimer guard(std::chrono::minutes(3));
    while (!ended && !guard.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    }
    readable.setEnabled(false);
    ::close(client.output);
    // A client still running at the deadline is killed and reported with status -1; otherwise its
    // exit status is collected.
    if (!ended) {
        killAndReap(client.pid);
        run.status = -1;
    } else {
        run.status = waitForExit(client.pid);
    }
    // Splits on newlines and keeps a last line that has none: "A\nB" gives A and B, while "A\n"
    // gives only A.
    std::size_t start = 0;
    for (std::size_t end = received.find('\n'); end != std::string::npos; end = received.find('\n', start)) {
        run.lines.push_back(received.substr(start, end - start));
        start = end + 1;
    }
    if (start < received.size()) {
        run.lines.push_back(received.substr(start));
    }
    return run;
}

std::vector<std::string> UpdateSite::stagingFolders() const
{
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(apps())) {
        if (entry.path().filename().string().rfind(".zentrovia-update-", 0) == 0) {
            folders.push_back(entry.path().string());
        }
    }
    return folders;
}

} // namespace tovrin::test
