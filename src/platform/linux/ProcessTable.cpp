/*
 * Finds processes by program path through /proc and watches one process for its exit. Paths come
 * from each /proc/<pid>/exe link, so processesRunning compares text exactly as the kernel reports
 * it. ProcessExitWatch holds a pidfd, which stays bound to the process it was opened for.
 */
#include "platform/linux/ProcessTable.h"

#include "platform/linux/PlatformError.h"

#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tovrin::platform {

namespace {

constexpr std::string_view deletedSuffix = " (deleted)";

std::string readExecutableLink(const std::string& link)
{
    char buffer[4096];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    // A failed read, an empty result or one that fills the whole 4096-byte buffer gives the empty
    // text; readlink does not say whether a full buffer was cut off.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        return {};
    }
    std::string path(buffer, static_cast<std::size_t>(length));
    // The kernel appends " (deleted)" to the link of a program whose file was removed; such a
    // process is reported with no path.
    if (path.size() >= deletedSuffix.size()
        && path.compare(path.size() - deletedSuffix.size(), deletedSuffix.size(), deletedSuffix) == 0) {
        return {};
    }
    return path;
}

} // namespace

std::string processExecutablePath(pid_t process)
{
    if (process <= 0) {
        return {};
    }
    return readExecutableLink("/proc/" + std::to_string(process) + "/exe");
}

std::string ownExecutablePath()
{
    return readExecutableLink("/proc/self/exe");
}

std::vector<pid_t> processesRunning(const std::string& executablePath)
{
    std::vector<pid_t> matches;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        throw PlatformError(std::string("cannot list the processes: ") + std::strerror(errno));
    }
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        // Only names made wholly of digits with a positive value are process folders, so "self"
        // and "." are skipped; for example "1234" passes, while "12ab" stops at 'a'.
        if (end == entry->d_name || *end != '\0' || value <= 0) {
            continue;
        }
        const auto process = static_cast<pid_t>(value);
        // With an empty executablePath, every process whose link cannot be read or whose program
        // was deleted matches, since its path also reads empty.
        if (processExecutablePath(process) == executablePath) {
            matches.push_back(process);
        }
    }
    ::closedir(proc);
    return matches;
}

std::optional<ProcessExitWatch> ProcessExitWatch::open(pid_t process)
{
    if (process <= 0) {
        return std::nullopt;
    }
    // Through syscall(): the C library's header of this release declares the wrapper without
    // C linkage.
    seal::FileDescriptor descriptor(static_cast<int>(::syscall(SYS_pidfd_open, process, 0)));
    if (!descriptor) {
        return std::nullopt;
    }
    return ProcessExitWatch(std::move(descriptor));
}

bool ProcessExitWatch::waitForExit(int milliseconds) const
{
    pollfd watch{descriptor_.get(), POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&watch, 1, milliseconds);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            throw PlatformError(std::string("cannot watch a process: ") + std::strerror(errno));
        }
        // A pidfd becomes readable once its process ends; a timeout, with 0 ready, returns false.
        return ready > 0 && (watch.revents & (POLLIN | POLLHUP)) != 0;
    }
}

} // namespace tovrin::platform
