#include "update/service/RunningUpdateHelper.h"

#include "platform/linux/ProcessTable.h"
#include "update/ClientUpdateFailure.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace tovrin {

namespace {

constexpr std::string_view authorisationLine = "INSTALL\n";
// How long a write that found the installer's input closed waits for the installer to end.
constexpr int exitAfterClosedInputMilliseconds = 1000;

} // namespace

RunningUpdateHelper::RunningUpdateHelper(pid_t process, int input) noexcept
    : process_(process)
    , input_(input)
    , exit_(std::make_shared<Exit>())
{ }

RunningUpdateHelper::~RunningUpdateHelper()
{
    bool authorized = false;
    {
        std::lock_guard lock(mutex_);
        authorized = authorized_;
    }
    if (!authorized) {
        cancel();
    }
    closeInput();
}

int RunningUpdateHelper::statusOf(int waitStatus) noexcept
{
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return -1;
}

bool RunningUpdateHelper::isRunning()
{
    std::lock_guard lock(mutex_);
    if (released_) {
        return false;
    }
    {
        std::lock_guard exitLock(exit_->mutex);
        if (exit_->status) {
            return false;
        }
    }
    int waitStatus = 0;
    const pid_t result = ::waitpid(process_, &waitStatus, WNOHANG);
    if (result == 0) {
        return true;
    }
    if (result == process_) {
        std::lock_guard exitLock(exit_->mutex);
        exit_->status = statusOf(waitStatus);
        exit_->changed.notify_all();
    }
    return false;
}

void RunningUpdateHelper::closeInput() noexcept
{
    std::lock_guard lock(mutex_);
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
}

void RunningUpdateHelper::authorize()
{
    if (!isRunning()) {
        throw ClientUpdateFailure::cannotInstall();
    }
    std::unique_lock lock(mutex_);
    if (input_ < 0) {
        throw ClientUpdateFailure::cannotInstall();
    }
    std::string_view rest = authorisationLine;
    while (!rest.empty()) {
        const ssize_t sent = ::send(input_, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0) {
            const int error = errno;
            ::close(std::exchange(input_, -1));
            lock.unlock();
            if (error == EPIPE) {
                // The installer closed its input: it is ending, or it ended already.
                const auto watch = platform::ProcessExitWatch::open(process_);
                if (!watch || watch->waitForExit(exitAfterClosedInputMilliseconds)) {
                    throw ClientUpdateFailure::cannotInstall();
                }
            }
            throw std::system_error(error, std::generic_category(), "cannot authorise the update installer");
        }
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
    authorized_ = true;
    const int input = std::exchange(input_, -1);
    if (::close(input) != 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "cannot close the update installer's input");
    }
}

void RunningUpdateHelper::cancel() noexcept
{
    closeInput();
    std::lock_guard lock(mutex_);
    if (released_) {
        return;
    }
    released_ = true;
    {
        std::lock_guard exitLock(exit_->mutex);
        if (exit_->status) {
            return; // reaped already
        }
    }
    try {
        std::thread([process = process_, exit = exit_] {
            int waitStatus = 0;
            pid_t result = -1;
            do {
                result = ::waitpid(process, &waitStatus, 0);
            } while (result < 0 && errno == EINTR);
            std::lock_guard exitLock(exit->mutex);
            exit->status = result == process ? statusOf(waitStatus) : -1;
            exit->changed.notify_all();
        }).detach();
    } catch (...) {
        // Without a thread the installer stays unreaped until the client ends.
    }
}

std::optional<int> RunningUpdateHelper::waitForExit(std::chrono::milliseconds limit)
{
    std::unique_lock lock(exit_->mutex);
    exit_->changed.wait_for(lock, limit, [this] { return exit_->status.has_value(); });
    return exit_->status;
}

} // namespace tovrin
