#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace tovrin {

// The started update installer: a child process of this one, and the client's end of the
// socket that is the installer's standard input. Shared by the preparation work that made it
// and the hand-off that uses it; its operations are safe on any thread.
class RunningUpdateHelper {
public:
    // Takes ownership of `input`.
    RunningUpdateHelper(pid_t process, int input) noexcept;
    // Releases the installer (as `cancel`) unless it was authorised.
    ~RunningUpdateHelper();
    RunningUpdateHelper(const RunningUpdateHelper&) = delete;
    RunningUpdateHelper& operator=(const RunningUpdateHelper&) = delete;

    pid_t process() const noexcept { return process_; }

    // Whether the installer still runs: asked of our own child without waiting (an installer
    // that ended is reaped here). False once it was released.
    bool isRunning();

    // Sends "INSTALL" and a newline and closes the input. Throws ClientUpdateFailure
    // cannotInstall when the installer no longer runs (also when the write finds it gone);
    // any other error of writing or closing passes through as std::system_error. Never raises
    // SIGPIPE.
    void authorize();

    // Closes the input (errors ignored), so the installer gives up, and reaps it on a thread
    // of its own once it exits, so no zombie stays while the client runs. Once only.
    void cancel() noexcept;

    // Waits at most `limit` for a released installer to be reaped; its exit status (128 + the
    // signal that ended it), or none.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

private:
    struct Exit {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<int> status;
    };

    void closeInput() noexcept;
    static int statusOf(int waitStatus) noexcept;

    const pid_t process_;
    std::mutex mutex_;
    int input_ = -1;
    bool authorized_ = false;
    bool released_ = false;
    std::shared_ptr<Exit> exit_;
};

} // namespace tovrin
