#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tovrin::test {

// A child process started by `spawnProcess`, with the test's ends of its pipes (-1 where the
// stream was not piped: standard input then reads /dev/null, standard output is inherited).
struct SpawnedProcess {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
};

// Starts `program` with `arguments` (argv[0] is the program), its standard error discarded.
SpawnedProcess spawnProcess(const std::string& program, const std::vector<std::string>& arguments,
    bool pipeInput = false, bool pipeOutput = false);

// Waits for a child of this process to end and reaps it: its exit status, or 128 + the
// signal that ended it.
int waitForExit(pid_t process);

// Waits for a child to end without reaping it, so it stays in the process table as exited.
void waitUntilExited(pid_t process);

// Sends SIGKILL to the child and reaps it.
void killAndReap(pid_t process);

// Everything the descriptor yields until its end; closes it.
std::string readToEnd(int descriptor);

// Makes this process adopt the orphans of its descendants (PR_SET_CHILD_SUBREAPER), so that a
// test can reap an installer whose client exited and the client the installer started.
void becomeSubreaper();

// The processes whose program lies at or below `folder`.
std::vector<pid_t> processesUnder(const std::string& folder);

// Kills every process whose program lies below `folder` and reaps those that are (or became)
// children of this process.
void killProcessesUnder(const std::string& folder);

// Waits until `condition` holds, checking every few milliseconds, for at most `limit`;
// returns whether it held. For conditions that another process makes true.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60));

// The markers the test client writes beside its bundle ("tovrin-test-client.<pid>"): the
// process ids of test clients running without arguments from bundles in `folder`.
std::vector<pid_t> clientMarkers(const std::string& folder);

} // namespace tovrin::test
