#pragma once

#include <QString>

#include <sys/types.h>

#include <map>
#include <utility>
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
    // Threads alive now, and context switches since the process started (voluntary and not)
    // over all its threads alive now: in total and per thread id.
    int threads = 0;
    long long contextSwitches = 0;
    struct Thread {
        pid_t id = 0;
        QString name;
        long long contextSwitches = 0;
        double cpuSeconds = 0;
    };
    std::vector<Thread> threadSamples;
    // Shared objects (".so" files) mapped now.
    int sharedObjects = 0;
};

// `root` and all its descendants that are alive now; empty when `root` is gone.
std::vector<ProcessSample> processTree(pid_t root);

// The shared objects (".so" files) one process has mapped now: their paths, each once.
std::vector<QString> sharedObjectsOf(pid_t pid);

// The web engine's helper processes among `tree`.
int webEngineProcesses(const std::vector<ProcessSample>& tree);

// What a process tree used over a measuring window, from samples of /proc taken during it (call
// `sample` about once a second). A process or thread that appears during the window counts from
// its start; one that ends counts up to its last sample. CPU time is the kernel's per process
// (all its threads, ended ones included); context switches are summed per thread, as the kernel
// counts them per thread only.
class TreeUsage {
public:
    struct Process {
        QString kind;
        bool webEngine = false;
        bool newcomer = false;
        bool alive = false;
        double cpuSeconds = 0;
        long long contextSwitches = 0;
        double threadsMean = 0;
        double rssMeanMB = 0;
        double rssPeakMB = 0;
        double pssMeanMB = 0;
        int sharedObjects = 0;
    };
    // One thread over the window (its name as it was last seen).
    struct Thread {
        pid_t process = 0;
        pid_t id = 0;
        QString name;
        double cpuSeconds = 0;
        long long contextSwitches = 0;
    };

    // Takes the first sample: what ran before it is not counted.
    explicit TreeUsage(pid_t root);
    // Takes one more sample; false when the root has ended.
    bool sample();

    std::map<pid_t, Process> processes() const;
    // Every thread seen during the window, the busiest (CPU, then switches) first.
    std::vector<Thread> threads() const;
    // All processes together: CPU seconds and context switches over the window, and the mean
    // and peak of their summed resident memory over the samples.
    double cpuSeconds() const;
    long long contextSwitches() const;
    double rssMeanMB() const { return samples_ == 0 ? 0 : rssSum_ / samples_; }
    double rssPeakMB() const { return rssPeak_; }

private:
    struct Tracked {
        ProcessSample first;
        ProcessSample last;
        bool newcomer = false;
        bool alive = false;
        int samples = 0;
        double threadsSum = 0;
        double rssSum = 0;
        double rssPeak = 0;
        double pssSum = 0;
        // Per thread: its first and its last sample (a thread that started during the window
        // counts from nothing).
        std::map<pid_t, std::pair<ProcessSample::Thread, ProcessSample::Thread>> threads;
    };

    pid_t root_;
    std::map<pid_t, Tracked> tracked_;
    int samples_ = 0;
    double rssSum_ = 0;
    double rssPeak_ = 0;
};

} // namespace tovrin::bench
