#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace tovrin {

// What one run of the update installer takes from the world around it, so that the tests can
// stand in for the parts they must control. `real()` gives the system's own.
struct UpdaterEnvironment {
    using Clock = std::chrono::steady_clock;

    // The parent process's id (getppid).
    std::function<pid_t()> parentProcessID;
    // The program path of a process (/proc/<pid>/exe), empty when it cannot be read.
    std::function<std::string(pid_t)> processPath;
    // This process's own program path (/proc/self/exe).
    std::function<std::string()> ownExecutablePath;

    // The monotonic clock, a sleep on it, and a wait of at most `milliseconds` until the
    // descriptor has input: above 0 when it has, 0 on time-out, below 0 on error (as poll).
    std::function<Clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<int(int descriptor, int milliseconds)> waitReadable;

    // The line protocol's descriptors: the client's lines come in on `input`, ours go out on
    // `output`.
    int input = 0;
    int output = 1;

    // Shows the failure alert and returns when it was dismissed (or could not be shown).
    std::function<void()> showAlert;

    // Called after each numbered step of the run (1 to 32) has succeeded.
    std::function<void(int step)> checkpoint;

    // The system's own: getppid, /proc, the steady clock, poll, standard input and output,
    // the alert of `showFailureAlert`, no checkpoint action.
    static UpdaterEnvironment real();
};

} // namespace tovrin
