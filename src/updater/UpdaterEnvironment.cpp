/*
 * Binds the installer's environment hooks to the running system: getppid and /proc for processes,
 * the steady clock and a thread sleep, poll for input, standard input and output for the line
 * protocol, and the failure alert shown from a forked child.
 */
#include "updater/UpdaterEnvironment.h"

#include "platform/linux/ProcessTable.h"
#include "updater/UpdaterAlert.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace tovrin {

UpdaterEnvironment UpdaterEnvironment::real()
{
    UpdaterEnvironment environment;
    environment.parentProcessID = [] { return ::getppid(); };
    environment.processPath = [](pid_t process) { return platform::processExecutablePath(process); };
    environment.ownExecutablePath = [] { return platform::ownExecutablePath(); };
    environment.now = [] { return Clock::now(); };
    environment.sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
    // The deadline is fixed once, so after a signal the poll resumes only for the time left: with
    // 500 ms asked and an interruption at 200, the retry waits about 300, and a passed deadline
    // polls with 0.
    environment.waitReadable = [](int descriptor, int milliseconds) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd watch{descriptor, POLLIN, 0};
            const int ready = ::poll(&watch, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            return ready;
        }
    };
    environment.input = STDIN_FILENO;
    environment.output = STDOUT_FILENO;
    environment.showAlert = [] { showFailureAlert(); };
    environment.checkpoint = [](int) {};
    return environment;
}

} // namespace tovrin
