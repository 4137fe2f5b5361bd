/*
 * Writes files and pipe data for the test clients. writeAll loops until every byte is out,
 * writeFileAtomically builds on it to publish a file by rename, and runMarkedUntilEnded uses that
 * to leave its marker before blocking until ended.
 */
#include "TestClientSupport.h"

#include "platform/linux/FileTree.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tovrin::test {

bool writeAll(int descriptor, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried. Zero or any other error fails.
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

bool writeFileAtomically(
    const std::string& path, const std::string& temporary, const std::string& contents, mode_t mode)
{
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (file < 0) {
        return false;
    }
    const bool written = writeAll(file, contents) && ::fsync(file) == 0;
    ::close(file);
    // The file appears at path only after its contents reached the disk. On failure, false is
    // returned and the temporary file may remain.
    return written && ::rename(temporary.c_str(), path.c_str()) == 0;
}

int runMarkedUntilEnded(const std::string& program, const std::string& bundle)
{
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    // Blocking first keeps a signal sent right after the marker appears pending for sigwait rather
    // than ending the process.
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    const std::string folder = platform::parentPath(bundle);
    const std::string name = "tovrin-test-client." + std::to_string(::getpid());
    if (!writeFileAtomically(folder + "/" + name, folder + "/." + name, program + "\n", 0644)) {
        return 3;
    }
    int signal = 0;
    sigwait(&ending, &signal);
    return 0;
}

} // namespace tovrin::test
