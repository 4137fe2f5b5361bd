#pragma once

#include "storage/FileManager.h"

#include <QString>

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace tovrin::test {

// The real file manager with a gate before every atomic write and a record of the paths
// written: a closed gate holds the writes of every queue until the test opens it, as a slow
// disk would.
class GatedFileManager : public FileManager {
public:
    void writeAtomically(const QString& path, const QByteArray& data) const override
    {
        {
            std::unique_lock lock(mutex_);
            started_.push_back(path);
            changed_.notify_all();
            changed_.wait(lock, [this] { return !closed_; });
        }
        FileManager::writeAtomically(path, data);
        std::lock_guard lock(mutex_);
        written_.push_back(path);
    }

    void closeGate()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    void openGate()
    {
        std::lock_guard lock(mutex_);
        closed_ = false;
        changed_.notify_all();
    }

    // Writes to paths ending in `suffix` that began (they may wait at the gate) or ended.
    int startedTo(const QString& suffix) const { return count(started_, suffix); }
    int writtenTo(const QString& suffix) const { return count(written_, suffix); }

    // Blocks until that many writes to such paths have begun.
    void waitUntilStarted(const QString& suffix, int wanted) const
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return countLocked(started_, suffix) >= wanted; });
    }

private:
    int count(const std::vector<QString>& paths, const QString& suffix) const
    {
        std::lock_guard lock(mutex_);
        return countLocked(paths, suffix);
    }
    static int countLocked(const std::vector<QString>& paths, const QString& suffix)
    {
        int total = 0;
        for (const QString& path : paths) {
            total += path.endsWith(suffix) ? 1 : 0;
        }
        return total;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::vector<QString> started_;
    mutable std::vector<QString> written_;
    bool closed_ = false;
};

} // namespace tovrin::test
