/*
 * Reads a process tree from /proc and turns repeated readings into use over a window.
 * `processTree` maps every live pid to its parent from each stat file, then walks down from the
 * root and samples each process. A sample takes CPU from stat, memory and thread count from
 * status, per-thread switches and CPU from each task folder, mapped shared objects from maps, and
 * Pss from smaps_rollup. `TreeUsage` keeps, per pid and per thread, the first and latest sample
 * plus running sums. Its accessors subtract first from last for use within the window and divide
 * sums by sample counts for means.
 */
#include "ProgramSupport/ProcessTree.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <map>
#include <set>
#include <unistd.h>

namespace tovrin::bench {

namespace {

QByteArray readProc(pid_t pid, const char* name)
{
    // An empty result, for example when the process ended after being listed, leaves the caller's
    // values at zero.
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fields of /proc/<pid>/stat after the command name (which may hold spaces): the first is
// the state, the second the parent's id.
QList<QByteArray> statFields(const QByteArray& stat)
{
    // The name sits in parentheses and may itself contain ')', so the last ')' ends it; `end + 2`
    // skips ") ". "42 (a b) S 1 …" gives ["S", "1", …]; with no ')' the list is empty.
    const qsizetype end = stat.lastIndexOf(')');
    return end < 0 ? QList<QByteArray>{} : stat.mid(end + 2).trimmed().split(' ');
}

// The user and system CPU time in a process's or a thread's stat line, in seconds.
double cpuSecondsOf(const QByteArray& stat)
{
    // With 150 user and 50 system ticks at 100 ticks per second, the result is 2.0 s. A short or
    // empty line gives 0.
    const QList<QByteArray> fields = statFields(stat);
    // utime and stime are the 14th and 15th fields of the whole line, 12th and 13th here.
    return fields.size() > 12
        ? double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK))
        : 0;
}

ProcessSample sample(pid_t pid, bool root)
{
    // Fields whose files cannot be read stay at their zero defaults.
    ProcessSample process;
    process.pid = pid;
    process.cpuSeconds = cpuSecondsOf(readProc(pid, "stat"));
    for (const QByteArray& line : readProc(pid, "status").split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // VmRSS is in kB: "VmRSS:   204800 kB" gives 200 MB.
            process.rssMB = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        } else if (line.startsWith("Threads:")) {
            process.threads = line.mid(8).trimmed().toInt();
        }
    }
    // The process's own status counts the switches of its first thread only: each thread's
    // status has its own.
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    // Thread folders whose names are not numbers, or whose status vanished since the listing, are
    // skipped.
    for (const QString& entry : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t thread = entry.toInt(&number);
        QFile status(tasks + QLatin1Char('/') + entry + QStringLiteral("/status"));
        if (!number || !status.open(QIODevice::ReadOnly)) {
            continue;
        }
        ProcessSample::Thread sampled;
        sampled.id = thread;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:")) {
                // Voluntary and involuntary switches are added into one count per thread.
                sampled.contextSwitches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            } else if (line.startsWith("Name:")) {
                sampled.name = QString::fromUtf8(line.mid(5).trimmed());
            }
        }
        QFile stat(tasks + QLatin1Char('/') + entry + QStringLiteral("/stat"));
        if (stat.open(QIODevice::ReadOnly)) {
            sampled.cpuSeconds = cpuSecondsOf(stat.readAll());
        }
        // The process total covers only the threads listed now, so switches of threads that
        // already ended are missing from it.
        process.contextSwitches += sampled.contextSwitches;
        process.threadSamples.push_back(std::move(sampled));
    }
    // This reads the maps file a second time through the public helper.
    process.sharedObjects = int(sharedObjectsOf(pid).size());
    for (const QByteArray& line : readProc(pid, "smaps_rollup").split('\n')) {
        if (line.startsWith("Pss:")) {
            // Pss is in kB too; without a readable smaps_rollup it stays 0.
            process.pssMB = line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    // The web engine's helpers rewrite their command line into one text with spaces.
    const QList<QByteArray> arguments = readProc(pid, "cmdline").replace('\0', ' ').split(' ');
    // The first word of the command line is the executable's path.
    process.webEngine = arguments.value(0).endsWith("QtWebEngineProcess");
    // Non-root processes take their comm name; for web engine helpers a `--type=` argument
    // replaces it (the last one wins), so "--type=renderer" gives "renderer".
    process.kind = root ? QStringLiteral("main") : QString::fromUtf8(readProc(pid, "comm").trimmed());
    for (const QByteArray& argument : arguments) {
        if (process.webEngine && argument.startsWith("--type=")) {
            process.kind = QString::fromUtf8(argument.mid(7));
        }
    }
    return process;
}

} // namespace

std::vector<ProcessSample> processTree(pid_t root)
{
    // The parent links come from one pass over all of /proc before the walk. A process whose stat
    // cannot be read is left out together with its descendants.
    std::multimap<pid_t, pid_t> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (number) {
            const QList<QByteArray> fields = statFields(readProc(pid, "stat"));
            if (fields.size() > 1) {
                children.emplace(fields[1].toInt(), pid);
            }
        }
    }
    std::vector<ProcessSample> tree;
    // Checked after the scan, so a root that has gone yields an empty tree.
    if (!QFile::exists(QStringLiteral("/proc/%1").arg(root))) {
        return tree;
    }
    // A depth-first walk with an explicit stack puts the root first. Children are pushed in
    // ascending pid order and therefore visited in reverse.
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        tree.push_back(sample(pid, pid == root));
        const auto [begin, end] = children.equal_range(pid);
        for (auto child = begin; child != end; ++child) {
            pending.push_back(child->second);
        }
    }
    return tree;
}

std::vector<QString> sharedObjectsOf(pid_t pid)
{
    std::set<QString> paths;
    for (const QByteArray& line : readProc(pid, "maps").split('\n')) {
        // Lines with no '/' are anonymous mappings and are skipped; the path runs from the first
        // '/' to the line's end.
        const qsizetype slash = line.indexOf('/');
        if (slash < 0) {
            continue;
        }
        const QByteArray path = line.mid(slash).trimmed();
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        // Matches both "libfoo.so" and "libfoo.so.6". The set keeps one path per file across its
        // many mappings and returns them sorted.
        if (name.endsWith(".so") || name.contains(".so.")) {
            paths.insert(QString::fromUtf8(path));
        }
    }
    return {paths.begin(), paths.end()};
}

int webEngineProcesses(const std::vector<ProcessSample>& tree)
{
    int count = 0;
    for (const ProcessSample& process : tree) {
        count += process.webEngine ? 1 : 0;
    }
    return count;
}

TreeUsage::TreeUsage(pid_t root)
    : root_(root)
{
    for (const ProcessSample& process : processTree(root_)) {
        Tracked& entry = tracked_[process.pid];
        // First and last both start as this reading, so nothing used earlier counts. `samples`
        // stays 0, so these processes show up in `processes` only after a `sample` call sees them.
        entry.first = entry.last = process;
        entry.alive = true;
        for (const ProcessSample::Thread& thread : process.threadSamples) {
            entry.threads[thread.id] = {thread, thread};
        }
    }
}

bool TreeUsage::sample()
{
    const std::vector<ProcessSample> tree = processTree(root_);
    // Everything is marked ended, then revived when found; an ended process keeps its last sample.
    for (auto& [pid, entry] : tracked_) {
        entry.alive = false;
    }
    double rss = 0;
    for (const ProcessSample& process : tree) {
        auto [found, added] = tracked_.try_emplace(process.pid);
        Tracked& entry = found->second;
        // A newcomer's first sample is zero, so all its use since start counts: a child that used
        // 0.3 s before this reading reports 0.3.
        if (added) {
            // Started during the window: all of its use falls into it.
            entry.newcomer = true;
            entry.first = ProcessSample{};
        }
        entry.last = process;
        entry.alive = true;
        ++entry.samples;
        entry.threadsSum += process.threads;
        entry.rssSum += process.rssMB;
        entry.rssPeak = std::max(entry.rssPeak, process.rssMB);
        entry.pssSum += process.pssMB;
        for (const ProcessSample::Thread& thread : process.threadSamples) {
            // A new thread starts from zero counts, keeping only its id and name. A known thread
            // keeps its first sample, and only its last is replaced.
            ProcessSample::Thread before;
            before.id = thread.id;
            before.name = thread.name;
            auto [counted, newThread] = entry.threads.try_emplace(thread.id, before, thread);
            counted->second.second = thread;
        }
        rss += process.rssMB;
    }
    // A reading with no tree adds nothing to the whole-tree totals.
    if (!tree.empty()) {
        ++samples_;
        rssSum_ += rss;
        rssPeak_ = std::max(rssPeak_, rss);
    }
    return !tree.empty();
}

std::map<pid_t, TreeUsage::Process> TreeUsage::processes() const
{
    std::map<pid_t, Process> result;
    for (const auto& [pid, entry] : tracked_) {
        // Processes seen at construction but gone before the first `sample` call are left out.
        if (entry.samples == 0) {
            continue;
        }
        Process& process = result[pid];
        process.kind = entry.last.kind;
        process.webEngine = entry.last.webEngine;
        process.newcomer = entry.newcomer;
        process.alive = entry.alive;
        // CPU comes from the process's own totals, which include ended threads; switches come from
        // per-thread differences, which keep ended threads at their last sample.
        process.cpuSeconds = entry.last.cpuSeconds - entry.first.cpuSeconds;
        for (const auto& [thread, counts] : entry.threads) {
            process.contextSwitches += counts.second.contextSwitches - counts.first.contextSwitches;
        }
        // Means are taken over the samples this process appeared in, not over all samples of the
        // tree.
        process.threadsMean = entry.threadsSum / entry.samples;
        process.rssMeanMB = entry.rssSum / entry.samples;
        process.rssPeakMB = entry.rssPeak;
        process.pssMeanMB = entry.pssSum / entry.samples;
        process.sharedObjects = entry.last.sharedObjects;
    }
    return result;
}

std::vector<TreeUsage::Thread> TreeUsage::threads() const
{
    std::vector<Thread> result;
    for (const auto& [pid, entry] : tracked_) {
        for (const auto& [id, counts] : entry.threads) {
            result.push_back(Thread{pid, id, counts.second.name, counts.second.cpuSeconds - counts.first.cpuSeconds,
                counts.second.contextSwitches - counts.first.contextSwitches});
        }
    }
    // Busiest first by CPU; ties are broken by the larger switch count.
    std::sort(result.begin(), result.end(), [](const Thread& a, const Thread& b) {
        return a.cpuSeconds != b.cpuSeconds ? a.cpuSeconds > b.cpuSeconds : a.contextSwitches > b.contextSwitches;
    });
    return result;
}

double TreeUsage::cpuSeconds() const
{
    double total = 0;
    // Each call rebuilds the whole process map.
    for (const auto& [pid, process] : processes()) {
        total += process.cpuSeconds;
    }
    return total;
}

long long TreeUsage::contextSwitches() const
{
    long long total = 0;
    // Rebuilds the process map as `cpuSeconds` does.
    for (const auto& [pid, process] : processes()) {
        total += process.contextSwitches;
    }
    return total;
}

} // namespace tovrin::bench
