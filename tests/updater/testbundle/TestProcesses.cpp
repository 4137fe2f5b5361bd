/*
 * Starts, waits for and kills child processes for tests, and finds the processes and markers that
 * test clients leave. spawnProcess hands back pipe ends that readToEnd drains, while waitForExit,
 * waitUntilExited and killAndReap reap or observe children. becomeSubreaper must be called before
 * the processes whose orphans a test wants to reap are started. processesUnder scans /proc by
 * executable path, and waitFor polls for conditions that other processes make true.
 */
#include "updater/testbundle/TestProcesses.h"

#include "platform/linux/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tovrin::test {

SpawnedProcess spawnProcess(
    const std::string& program, const std::vector<std::string>& arguments, bool pipeInput, bool pipeOutput)
{
    int inputPipe[2] = {-1, -1};
    int outputPipe[2] = {-1, -1};
    // The pipes are close-on-exec, so the child keeps only the ends duplicated onto descriptors 0
    // and 1.
    if ((pipeInput && ::pipe2(inputPipe, O_CLOEXEC) != 0) || (pipeOutput && ::pipe2(outputPipe, O_CLOEXEC) != 0)) {
        throw std::runtime_error("cannot make a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipeInput) {
        posix_spawn_file_actions_adddup2(&actions, inputPipe[0], 0);
    } else {
        // An unpiped standard input reads /dev/null, so the child does not read the test's own
        // input.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (pipeOutput) {
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t process = -1;
    const int status = posix_spawn(&process, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    SpawnedProcess spawned;
    // The child's ends are closed in this process, so the test's reads see end of file once the
    // child exits.
    if (pipeInput) {
        ::close(inputPipe[0]);
        spawned.input = inputPipe[1];
    }
    if (pipeOutput) {
        ::close(outputPipe[1]);
        spawned.output = outputPipe[0];
    }
    if (status != 0) {
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(status));
    }
    spawned.pid = process;
    return spawned;
}

int waitForExit(pid_t process)
{
    int status = 0;
    while (::waitpid(process, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("cannot wait for process " + std::to_string(process));
        }
    }
    // For example, a child killed by SIGKILL (signal 9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void waitUntilExited(pid_t process)
{
    siginfo_t info{};
    // WNOWAIT leaves the child as a zombie, so its pid stays taken and waitForExit can still reap
    // it later.
    while (::waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("cannot wait for process " + std::to_string(process));
        }
    }
}

void killAndReap(pid_t process)
{
    ::kill(process, SIGKILL);
    waitForExit(process);
}

std::string readToEnd(int descriptor)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return text;
}

void becomeSubreaper()
{
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        throw std::runtime_error("cannot become a subreaper");
    }
}

std::vector<pid_t> processesUnder(const std::string& folder)
{
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    const std::string prefix = folder + "/";
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        // Only names that are wholly a positive number are process folders, so entries like "self"
        // are skipped.
        if (end == entry->d_name || *end != '\0' || value <= 0) {
            continue;
        }
        // rfind at position 0 is a prefix test. The trailing slash keeps "/a/bc" from matching the
        // folder "/a/b".
        if (platform::processExecutablePath(static_cast<pid_t>(value)).rfind(prefix, 0) == 0) {
            found.push_back(static_cast<pid_t>(value));
        }
    }
    ::closedir(proc);
    return found;
}

void killProcessesUnder(const std::string& folder)
{
    for (const pid_t process : processesUnder(folder)) {
        ::kill(process, SIGKILL);
        int status = 0;
        // waitpid on a process that is not this process's child fails with ECHILD and ends the
        // loop, so such a process is only killed.
        while (::waitpid(process, &status, 0) < 0 && errno == EINTR) { }
    }
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The condition is checked before the first sleep, so one that already holds returns at
        // once.
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<pid_t> clientMarkers(const std::string& folder)
{
    std::vector<pid_t> markers;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return markers;
    }
    constexpr std::string_view prefix = "tovrin-test-client.";
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        // The hidden temporary names start with "." and so never match. The pid is parsed with
        // strtol, and a non-number gives 0.
        if (name.substr(0, prefix.size()) == prefix) {
            markers.push_back(static_cast<pid_t>(std::strtol(entry->d_name + prefix.size(), nullptr, 10)));
        }
    }
    ::closedir(listing);
    return markers;
}

} // namespace tovrin::test
