/*
 * Finds the descendants of a process whose command lines hold a marker, from one snapshot of
 * /proc. A first pass records each process's parent and its command line with NULs turned into
 * spaces. A second pass walks each process's ancestor chain until it meets the root or runs out.
 * Processes that vanish between the listing and the reads are skipped.
 */
#include "fakes/ProcessTree.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>

namespace tovrin::test {

std::vector<int> descendantsWith(qint64 root, const QByteArray& marker)
{
    std::map<int, int> parents;
    std::map<int, QByteArray> commands;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !command.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray text = stat.readAll();
        // Fields are taken after the last ')' and its space, so fields[0] is the state and
        // fields[1] the parent; for example "42 (a) b) S 7 ..." gives parent 7.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) {
            parents[pid] = fields[1].toInt();
            commands[pid] = command.readAll().replace('\0', ' ');
        }
    }
    std::vector<int> found;
    for (const auto& [pid, command] : commands) {
        // The walk climbs parents until it meets root; a parent of 1 or 0, or one not in the
        // snapshot (read as 0), ends the chain without a match.
        for (int up = parents[pid]; up > 1; up = parents.count(up) ? parents[up] : 0) {
            if (up == root) {
                if (command.contains(marker)) {
                    found.push_back(pid);
                }
                break;
            }
        }
    }
    return found;
}

} // namespace tovrin::test
