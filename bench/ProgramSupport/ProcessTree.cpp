#include "ProgramSupport/ProcessTree.h"

#include <QDir>
#include <QFile>

#include <map>
#include <set>
#include <unistd.h>

namespace tovrin::bench {

namespace {

QByteArray readProc(pid_t pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fields of /proc/<pid>/stat after the command name (which may hold spaces): the first is
// the state, the second the parent's id.
QList<QByteArray> statFields(const QByteArray& stat)
{
    const qsizetype end = stat.lastIndexOf(')');
    return end < 0 ? QList<QByteArray>{} : stat.mid(end + 2).trimmed().split(' ');
}

ProcessSample sample(pid_t pid, bool root)
{
    ProcessSample process;
    process.pid = pid;
    const QList<QByteArray> fields = statFields(readProc(pid, "stat"));
    // utime and stime are the 14th and 15th fields of the whole line, 12th and 13th here.
    if (fields.size() > 12) {
        process.cpuSeconds = double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }
    for (const QByteArray& line : readProc(pid, "status").split('\n')) {
        if (line.startsWith("VmRSS:")) {
            process.rssMB = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        } else if (line.startsWith("Threads:")) {
            process.threads = line.mid(8).trimmed().toInt();
        } else if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:")) {
            process.contextSwitches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    process.sharedObjects = int(sharedObjectsOf(pid).size());
    for (const QByteArray& line : readProc(pid, "smaps_rollup").split('\n')) {
        if (line.startsWith("Pss:")) {
            process.pssMB = line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    // The web engine's helpers rewrite their command line into one text with spaces.
    const QList<QByteArray> arguments = readProc(pid, "cmdline").replace('\0', ' ').split(' ');
    process.webEngine = arguments.value(0).endsWith("QtWebEngineProcess");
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
    if (!QFile::exists(QStringLiteral("/proc/%1").arg(root))) {
        return tree;
    }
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
        const qsizetype slash = line.indexOf('/');
        if (slash < 0) {
            continue;
        }
        const QByteArray path = line.mid(slash).trimmed();
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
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

} // namespace tovrin::bench
