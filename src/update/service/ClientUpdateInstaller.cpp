/*
 * Prepares the update installer from the client's side. startInstaller builds an
 * InstallationRequest from the resolved paths of the bundle and the package. prepareInstaller then
 * runs on a worker thread: it verifies the bundle's seal, makes a fresh staging folder beside the
 * bundle, copies the installer and writes the request into it, and spawns the installer with a
 * socket for input and a pipe for output. The installer is kept only if its one answer line is
 * READY and it still runs. prepare wraps the helper in commit and cancel functions for the main
 * thread.
 */
#include "update/service/ClientUpdateInstaller.h"

#include "update/service/WorkerThread.h"

#include "installation/InstallationRequest.h"
#include "installation/InstallationSafety.h"
#include "platform/linux/FileTree.h"
#include "platform/linux/ProcessTable.h"
#include "platform/seal/BundleSeal.h"
#include "support/ScopeExit.h"
#include "update/ClientUpdateFailure.h"

#include <QSaveFile>
#include <QUuid>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

extern char** environ;

namespace tovrin::ClientUpdateInstaller {

namespace {

namespace Safety = InstallationSafety;

// The exact answer expected, newline included; any longer or different line never compares equal.
constexpr std::string_view readyLine = "READY\n";
// The most bytes read from the installer.
constexpr std::size_t longestAnswer = 16;

[[noreturn]] void failWithErrno(const char* what)
{
    // Reads errno when called, so it must follow the failing call with nothing in between.
    throw std::system_error(errno, std::generic_category(), what);
}

std::string resolvedPath(const std::string& path)
{
    // realpath may write up to PATH_MAX bytes, which is why the buffer has that size.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        failWithErrno("cannot resolve a path of the installation");
    }
    return resolved;
}

void copyExecutable(const std::string& source, const std::string& destination)
{
    // O_NOFOLLOW makes the open fail when the installer in the bundle is a symbolic link.
    const int input = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (input < 0) {
        failWithErrno("cannot open the update installer");
    }
    support::ScopeExit closeInput([input] { ::close(input); });
    // O_EXCL refuses any existing file at the destination, so the staged copy is always newly
    // made, with mode 0700 before the umask.
    int output = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (output < 0) {
        failWithErrno("cannot create the staged update installer");
    }
    // Captured by reference so the final close below, which sets the descriptor to -1, is not
    // repeated by this guard.
    support::ScopeExit closeOutput([&output] {
        if (output >= 0) {
            ::close(output);
        }
    });
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(input, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            failWithErrno("cannot read the update installer");
        }
        if (count == 0) {
            break;
        }
        for (ssize_t done = 0; done < count;) {
            const ssize_t written = ::write(output, buffer + done, static_cast<std::size_t>(count - done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            // A zero return would never advance done, so it is treated as a failure.
            if (written <= 0) {
                failWithErrno("cannot write the staged update installer");
            }
            done += written;
        }
    }
    // The copy is synced before it is closed so it is on disk before the installer is started from
    // it; a failing close also counts as a failure.
    if (::fsync(output) != 0 || ::close(std::exchange(output, -1)) != 0) {
        failWithErrno("cannot finish the staged update installer");
    }
}

void writeRequest(const std::string& path, const InstallationRequest& request)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no partial request at the path.
    QSaveFile file(QString::fromStdString(path));
    const std::string text = request.encode();
    if (!file.open(QIODevice::WriteOnly)
        || file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())
        || !file.commit()) {
        throw std::runtime_error("cannot write the installation request");
    }
}

// Starts the staged installer with the socket end `input` as its standard input, `output` as
// its standard output, /dev/null as its standard error and no other descriptor.
pid_t spawnInstaller(const std::string& program, const std::string& requestPath, int input, int output)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        throw std::runtime_error("cannot start the update installer");
    }
    // Each guard is created only after its init succeeded, so only initialised objects are ever
    // destroyed.
    support::ScopeExit destroyActions([&actions] { posix_spawn_file_actions_destroy(&actions); });
    if (posix_spawnattr_init(&attributes) != 0) {
        throw std::runtime_error("cannot start the update installer");
    }
    support::ScopeExit destroyAttributes([&attributes] { posix_spawnattr_destroy(&attributes); });

    // The installer starts with no blocked signal and every handled signal at its default.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigfillset(&defaults);
    // SIGKILL and SIGSTOP cannot be caught or reset, so they are left out of the set that is reset
    // to default.
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    // Descriptor 2 is opened on /dev/null and everything above it is closed, so the child keeps
    // only its three standard descriptors, even any the client opened without O_CLOEXEC.
    if (posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO) != 0
        || posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO) != 0
        || posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0
        || posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) != 0
        || posix_spawnattr_setsigmask(&attributes, &none) != 0
        || posix_spawnattr_setsigdefault(&attributes, &defaults) != 0
        || posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0) {
        throw std::runtime_error("cannot start the update installer");
    }
    // argv[0] is the program path and argv[1] the request file; the casts only meet posix_spawn's
    // char* const[] signature.
    char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(requestPath.c_str()), nullptr};
    pid_t process = -1;
    if (const int error = posix_spawn(&process, program.c_str(), &actions, &attributes, arguments, environ);
        error != 0) {
        // posix_spawn returns its error number instead of setting errno.
        throw std::system_error(error, std::generic_category(), "cannot start the update installer");
    }
    return process;
}

// Reads the installer's answer: one byte a read, up to a newline, the end of its output, or
// `longestAnswer` bytes.
std::string readAnswer(int output)
{
    std::string answer;
    while (answer.size() < longestAnswer) {
        char byte = 0;
        // Reading one byte at a time never takes anything past the newline out of the pipe.
        const ssize_t count = ::read(output, &byte, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            failWithErrno("cannot read the update installer's answer");
        }
        // End of output before a newline returns what was read, which then fails the READY
        // comparison.
        if (count == 0) {
            break;
        }
        answer.push_back(byte);
        if (byte == '\n') {
            break;
        }
    }
    return answer;
}

// The blocking preparation; any failure throws.
std::shared_ptr<RunningUpdateHelper> prepareInstaller(const InstallationRequest& request)
{
    const std::string application = Safety::localPath(request.application());

    // The running bundle must still be exactly what was sealed by the trusted key.
    seal::BundleSeal::verify(application, seal::SealTrust::builtIn());

    const std::string staging = platform::parentPath(application) + "/" + std::string(Safety::stagingPrefix)
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    // The location check runs before mkdir, so if it throws nothing has been created yet.
    Safety::validateLocations(request.application(), Safety::fileURL(staging));
    // mkdir fails on an existing folder, so each attempt works in its own newly made, owner-only
    // folder.
    if (::mkdir(staging.c_str(), 0700) != 0) {
        failWithErrno("cannot make the staging folder");
    }

    const std::string installer = staging + "/" + installerName;
    copyExecutable(application + "/" + installerInBundle, installer);
    const std::string requestPath = staging + "/" + std::string(Safety::requestFileName);
    writeRequest(requestPath, request);

    // Every end starts at -1 and is swapped to -1 when handed elsewhere, so the guard closes only
    // descriptors this function still owns.
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    support::ScopeExit closePipes([&input, &output] {
        for (int descriptor : {input[0], input[1], output[0], output[1]}) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        }
    });
    // SOCK_CLOEXEC keeps the client's ends out of the child, which receives input[1] only through
    // the dup2 action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
        failWithErrno("cannot make the installer's input");
    }
    if (::pipe2(output, O_CLOEXEC) != 0) {
        failWithErrno("cannot make the installer's output");
    }
    const pid_t process = spawnInstaller(installer, requestPath, input[1], output[1]);
    // The helper takes the client's end of the socket; the exchange leaves -1 so the guard does
    // not close it as well.
    auto helper = std::make_shared<RunningUpdateHelper>(process, std::exchange(input[0], -1));
    try {
        // The child's ends must be closed here, or the output pipe would never reach end-of-file
        // when the installer exits, and readAnswer would wait on our own write end.
        if (::close(std::exchange(input[1], -1)) != 0 || ::close(std::exchange(output[1], -1)) != 0) {
            failWithErrno("cannot close the installer's ends");
        }
        const std::string answer = readAnswer(output[0]);
        ::close(std::exchange(output[0], -1));
        // Both must hold: the exact READY line, and the helper reporting that the process still
        // runs after saying it.
        if (answer != readyLine || !helper->isRunning()) {
            throw ClientUpdateFailure::cannotInstall();
        }
    } catch (...) {
        // Any failure after the spawn releases the installer through the helper before rethrowing,
        // so no started installer is left waiting.
        helper->cancel();
        throw;
    }
    return helper;
}

} // namespace

QString runningApplication()
{
    const std::string program = platform::ownExecutablePath();
    // A program path that cannot be told gives an empty result rather than an exception.
    if (program.empty()) {
        return {};
    }
    // Three parent steps up from the executable: /opt/App/Contents/Bin/prog gives /opt/App.
    const std::string bundle = platform::parentPath(platform::parentPath(platform::parentPath(program)));
    char resolved[PATH_MAX];
    if (::realpath(bundle.c_str(), resolved) == nullptr) {
        return {};
    }
    return QString::fromStdString(resolved);
}

QCoro::Task<std::shared_ptr<RunningUpdateHelper>> startInstaller(
    QString packagePath, ClientUpdateOffer offer, std::optional<QString> application)
{
    std::optional<InstallationRequest> request;
    try {
        const QString applicationPath = application ? *application : runningApplication();
        if (applicationPath.isEmpty()) {
            throw ClientUpdateFailure::cannotInstall();
        }
        // Both paths are resolved before the request is built, so it names real locations; a
        // missing path throws here. The client's own pid goes into the request too.
        request.emplace(Safety::fileURL(resolvedPath(applicationPath.toStdString())),
            Safety::fileURL(resolvedPath(packagePath.toStdString())), offer.version, offer.size, offer.sha256,
            static_cast<std::int32_t>(::getpid()));
    } catch (...) {
        // Every failure here, of any type, becomes cannotInstall, so callers see one kind whatever
        // went wrong.
        throw ClientUpdateFailure::cannotInstall();
    }
    std::shared_ptr<RunningUpdateHelper> helper;
    try {
        auto preparation = runOnWorkerThread<std::shared_ptr<RunningUpdateHelper>>(
            [request = *request] { return prepareInstaller(request); });
        // The worker's exception is dropped here; only the absent helper is reported below.
        helper = co_await std::move(preparation);
    } catch (...) {
        // The reason is not kept.
    }
    if (!helper) {
        throw ClientUpdateFailure::cannotInstall();
    }
    co_return helper;
}

QCoro::Task<ClientUpdateHandoff> prepare(
    QString packagePath, ClientUpdateOffer offer, std::function<void()> quit, std::optional<QString> application)
{
    auto helperTask = startInstaller(std::move(packagePath), std::move(offer), std::move(application));
    std::shared_ptr<RunningUpdateHelper> helper = co_await std::move(helperTask);
    ClientUpdateHandoff handoff;
    // Both lambdas share the helper, which lives as long as either is kept. If authorize throws,
    // quit is never reached and the client keeps running.
    handoff.commit = [helper, quit = std::move(quit)] {
        helper->authorize();
        quit();
    };
    handoff.cancel = [helper] { helper->cancel(); };
    co_return handoff;
}

} // namespace tovrin::ClientUpdateInstaller
