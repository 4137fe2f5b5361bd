/*
 * Leaves a marker file beside the bundle that names the running program, then blocks until SIGTERM
 * or SIGINT arrives. The marker is first written under a hidden temporary name and then renamed,
 * so a reader never sees it half written.
 */
#include "ClientMarker.h"

#include "platform/linux/FileTree.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tovrin::test {

namespace {

bool writeAll(int descriptor, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

int runMarkedUntilEnded(const std::string& program, const std::string& bundle)
{
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    // SIGTERM and SIGINT are blocked before anything else, so a signal sent as soon as the marker
    // appears stays pending for sigwait instead of ending the process through its default action.
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    const std::string folder = platform::parentPath(bundle);
    const std::string name = "tovrin-test-client." + std::to_string(::getpid());
    const std::string temporary = folder + "/." + name;
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) {
        return 3;
    }
    // Both the write and fsync must succeed. The descriptor is closed either way before the result
    // is checked.
    const bool written = writeAll(file, program + "\n") && ::fsync(file) == 0;
    ::close(file);
    // rename within one folder replaces atomically. For example, pid 412 writes
    // ".tovrin-test-client.412" and then renames it to "tovrin-test-client.412".
    if (!written || ::rename(temporary.c_str(), (folder + "/" + name).c_str()) != 0) {
        return 3;
    }
    int signal = 0;
    sigwait(&ending, &signal);
    return 0;
}

} // namespace tovrin::test
