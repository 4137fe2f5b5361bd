/*
 * Builds the on-disk fixtures for the updater tests and drives one updater run inside the test
 * process. UpdaterTemplates seals and packs bundles once per program and caches the packages by
 * name. InstallationSite copies the old template into a fresh folder. InstallationAttempt stages a
 * request beside that copy, starts a client from it to act as the parent, and wires an
 * UpdaterEnvironment whose clock moves only when the updater sleeps or waits on input. An attempt
 * keeps a reference to its site and kills processes under the site's root, so it must be built
 * after the site and destroyed before it; the environment's callbacks capture the attempt itself.
 */
#include "updater/UpdaterFixture.h"

#include "installation/InstallationRequest.h"
#include "installation/InstallationSafety.h"
#include "platform/linux/FileTree.h"
#include "platform/linux/ProcessTable.h"
#include "platform/seal/BundleSeal.h"
#include "platform/seal/SealError.h"
#include "updater/Updater.h"
#include "updater/testbundle/TestProcesses.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace tovrin::test {

namespace {

std::string upperCaseUUID()
{
    // Sixteen random bytes are needed; a short read from getrandom throws rather than leaving part
    // of the identifier zero.
    unsigned char bytes[16] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        throw std::runtime_error("no random bytes");
    }
    // Sets the version nibble to 4 and the two variant bits to 10, the random-UUID layout. The
    // result is 36 upper-case characters in groups of 8-4-4-4-12, with dashes placed before bytes
    // 4, 6, 8 and 10.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

} // namespace

void waitForEnd(pid_t process)
{
    // When no watch can be opened, the function returns at once without waiting; otherwise it
    // waits, passing -1 as the timeout.
    auto watch = platform::ProcessExitWatch::open(process);
    if (!watch) {
        return;
    }
    watch->waitForExit(-1);
}

UpdaterTemplates::UpdaterTemplates()
{
    // The old bundle is sealed in place. The new and later ones go through package, so they are
    // cached under "new" and "later" like any other variant.
    oldBundle_ = folder_ / "old/Tovrin.app";
    makeSealedBundle(oldBundle_, bundleSpec(oldVersion));
    newPackage_ = package("new", bundleSpec(newVersion));
    laterPackage_ = package("later", bundleSpec(laterVersion));
}

const TestPackage& UpdaterTemplates::package(const std::string& name, const TestBundleSpec& spec,
    const std::function<void(const std::string& bundle)>& afterSeal)
{
    // The cache is keyed by name alone: a later call with the same name returns the first package
    // and ignores its spec and afterSeal.
    if (const auto made = packages_.find(name); made != packages_.end()) {
        return made->second;
    }
    const std::string bundle = folder_ / (name + "/Tovrin.app");
    makeSealedBundle(bundle, spec);
    // Runs between sealing and packing, so its changes reach the package whether or not it reseals
    // the bundle itself.
    if (afterSeal) {
        afterSeal(bundle);
    }
    return packages_[name] = packBundle(bundle, folder_ / (name + ".tovrinpkg"), buildSealKey());
}

UpdaterTemplates& UpdaterTemplates::shared()
{
    // A function-local static, built on the first call and shared by every test in the program.
    static UpdaterTemplates templates;
    return templates;
}

InstallationSite::InstallationSite()
{
    // Each site gets its own copy, so a test may alter the installed bundle without touching the
    // template.
    copyFolder(UpdaterTemplates::shared().oldBundle(), app());
}

InstallationSite::~InstallationSite()
{
    // Ends whatever is still running from this site's folder, such as clients started from the
    // installed bundle.
    killProcessesUnder(root());
}

std::string InstallationSite::installedVersion() const
{
    try {
        std::string text = readFile(app() + "/Contents/Resources/version.txt");
        // Only one trailing newline is dropped: a file holding "6.1\n" gives "6.1".
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    } catch (const std::exception&) {
        return "none";
    }
}

bool InstallationSite::installedSealVerifies() const
{
    try {
        seal::BundleSeal::verify(app(), seal::SealTrust::builtIn());
        return true;
    } catch (const seal::SealError&) {
        return false;
    }
}

std::vector<std::string> InstallationSite::stagingFolders() const
{
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(apps())) {
        const std::string name = entry.path().filename();
        // rfind at position 0 matches the prefix only. The full paths of the matching direct
        // entries of apps() are returned.
        if (name.rfind(".zentrovia-update-", 0) == 0) {
            folders.push_back(entry.path());
        }
    }
    return folders;
}

InstallationAttempt::InstallationAttempt(InstallationSite& site, const TestPackage& package, Options options)
    : site_(site)
    , options_(std::move(options))
{
    // The random suffix makes each staging folder name unique, and mkdir fails if the folder
    // already exists.
    runFolder_ = site.apps() + "/.zentrovia-update-" + upperCaseUUID();
    if (::mkdir(runFolder_.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot make the staging folder");
    }
    writeFile(runFolder_ + "/TovrinUpdater", "stand-in for the staged installer", true);

    // The client runs the installed program, so it has the parent's expected path. Its pid is the
    // default parentPID in the request below.
    const auto client = spawnProcess(site.app() + "/Contents/MacOS/Tovrin", {site.app() + "/Contents/MacOS/Tovrin"});
    client_ = client.pid;

    const std::string requestPath = runFolder_ + "/" + options_.requestName;
    const InstallationRequest request(InstallationSafety::fileURL(site.app()),
        InstallationSafety::fileURL(package.path), options_.version.value_or(newVersion),
        options_.size.value_or(package.size), options_.sha256.value_or(package.sha256),
        static_cast<std::int32_t>(options_.parentPID.value_or(client_)));
    // A requestText replaces the encoded request entirely. requestSize then pads the text with
    // spaces, or cuts it when smaller; 16384, for example, gives a request of exactly 16384 bytes.
    std::string requestText = options_.requestText.value_or(request.encode());
    if (options_.requestSize) {
        requestText.resize(*options_.requestSize, ' ');
    }
    writeFile(requestPath, requestText);
    arguments = {runFolder_ + "/TovrinUpdater", requestPath};

    // O_CLOEXEC keeps these pipe ends out of the processes the tests spawn later.
    if (::pipe2(input_, O_CLOEXEC) != 0 || ::pipe2(output_, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make the pipes");
    }
    // The line is written before run, so it sits in the pipe buffer until the updater's first
    // read.
    if (options_.inputLine && !options_.keepInputOpen) {
        if (::write(input_[1], options_.inputLine->data(), options_.inputLine->size())
            != static_cast<ssize_t>(options_.inputLine->size())) {
            throw std::runtime_error("cannot write the input line");
        }
    }
    // Closing the write end lets the updater see end of input after the line, or at once when
    // there is no line. With keepInputOpen nothing is written and the end never comes.
    if (!options_.keepInputOpen) {
        ::close(input_[1]);
        input_[1] = -1;
    }

    // The test clock starts at real time and afterwards moves only through sleep and waitReadable
    // below.
    now_ = UpdaterEnvironment::Clock::now();
    environment = UpdaterEnvironment::real();
    environment.parentProcessID = [this] { return client_; };
    environment.ownExecutablePath = [this] { return runFolder_ + "/TovrinUpdater"; };
    environment.now = [this] { return now_; };
    environment.sleep = [this](std::chrono::milliseconds duration) { now_ += duration; };
    // Polls without blocking. When nothing is readable, it advances the test clock by the whole
    // timeout, so a 60 s wait on input passes after a few calls. poll's result, including -1 on
    // error, is returned unchanged.
    environment.waitReadable = [this](int descriptor, int milliseconds) {
        pollfd watch{descriptor, POLLIN, 0};
        const int ready = ::poll(&watch, 1, 0);
        if (ready == 0) {
            now_ += std::chrono::milliseconds(milliseconds);
        }
        return ready;
    };
    environment.input = input_[0];
    environment.output = output_[1];
    environment.showAlert = [this] { ++alerts_; };
    environment.checkpoint = [this](int step) {
        lastStep_ = step;
        // With clientExits set, the client is terminated and waited for at step 24, before onStep
        // runs.
        if (step == 24 && options_.clientExits) {
            // The client quits once it has authorised the installation.
            ::kill(client_, SIGTERM);
            waitForEnd(client_);
        }
        if (onStep) {
            onStep(step);
        }
    };
}

InstallationAttempt::~InstallationAttempt()
{
    // Descriptors that are already closed are -1 and are skipped.
    for (int descriptor : {input_[0], input_[1], output_[0], output_[1]}) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    // Only a client that is still an unreaped child of this process is killed here: an id that
    // was reaped already may belong to another process by now.
    int status = 0;
    if (::waitpid(client_, &status, WNOHANG) == 0) {
        ::kill(client_, SIGKILL);
        ::waitpid(client_, &status, 0);
    }
    // Also ends processes the run started from the site, such as a new client.
    killProcessesUnder(site_.root());
}

int InstallationAttempt::run()
{
    return runUpdater(arguments, environment);
}

std::string InstallationAttempt::output()
{
    // The updater wrote through this process's own write end, so that end must be closed here for
    // readToEnd to reach end of file.
    if (output_[1] >= 0) {
        ::close(output_[1]);
        output_[1] = -1;
    }
    const std::string text = readToEnd(output_[0]);
    // Marked as -1 so the destructor skips it.
    output_[0] = -1;
    return text;
}

} // namespace tovrin::test
