#pragma once

#include <QString>

#include <sys/types.h>
#include <vector>

namespace tovrin::bench {

// One process as /proc shows it at the moment it is read.
struct ProcessSample {
    pid_t pid = 0;
    // The kind of process: "main" for the root of the tree, the web engine's "--type=" value
    // ("zygote", "renderer", "utility", …) for its helpers, else the command name.
    QString kind;
    bool webEngine = false;
    // User and system CPU time since the process started, in seconds.
    double cpuSeconds = 0;
    // Resident memory in MB (VmRSS), and its proportional share (Pss: each shared page counted
    // once over the processes that map it, so the shares of several processes add up).
    double rssMB = 0;
    double pssMB = 0;
    // Threads alive now, and context switches since the process started (voluntary and not).
    int threads = 0;
    long long contextSwitches = 0;
    // Shared objects (".so" files) mapped now.
    int sharedObjects = 0;
};

// `root` and all its descendants that are alive now; empty when `root` is gone.
std::vector<ProcessSample> processTree(pid_t root);

// The shared objects (".so" files) one process has mapped now: their paths, each once.
std::vector<QString> sharedObjectsOf(pid_t pid);

// The web engine's helper processes among `tree`.
int webEngineProcesses(const std::vector<ProcessSample>& tree);

} // namespace tovrin::bench
