#pragma once

#include "platform/seal/BundleTree.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tovrin::platform {

// The path of a process's program as /proc/<pid>/exe gives it, or the empty text when it
// cannot be read (no such process, an exited one, no access) or the program file was deleted.
std::string processExecutablePath(pid_t process);

// The path of this process's own program (/proc/self/exe), by the same rules.
std::string ownExecutablePath();

// The processes whose program path equals `executablePath` (unreadable entries skipped).
std::vector<pid_t> processesRunning(const std::string& executablePath);

// Watches one process through a pidfd: the process watched is the one that had the id when
// the watch was made, even if the id is reused later.
class ProcessExitWatch {
public:
    // A watch of `process`, or none when it cannot be made (no such process).
    static std::optional<ProcessExitWatch> open(pid_t process);

    // True once the process has ended (exited or killed, reaped or not).
    bool hasExited() const { return waitForExit(0); }
    // Waits at most `milliseconds` (-1: without limit) for the process to end; whether it has.
    bool waitForExit(int milliseconds) const;

private:
    explicit ProcessExitWatch(seal::FileDescriptor descriptor) noexcept
        : descriptor_(std::move(descriptor))
    { }
    seal::FileDescriptor descriptor_;
};

} // namespace tovrin::platform
