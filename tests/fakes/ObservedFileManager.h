#pragma once

#include "storage/FileManager.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace tovrin::test {

// The real file manager with hooks: it records every atomic write, can hold writes at a gate
// until the test opens it, and can fail the final rename of the next writes, leaving the
// system as a crash between the temporary file and the rename would.
class ObservedFileManager : public FileManager {
public:
    void writeAtomically(const QString& path, const QByteArray& data) const override
    {
        {
            std::unique_lock lock(mutex_);
            ++writesStarted_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !gateClosed_; });
        }
        FileManager::writeAtomically(path, data);
        std::lock_guard lock(mutex_);
        written_.push_back(data);
    }

    // Writes that reached the disk, in order.
    std::vector<QByteArray> written() const
    {
        std::lock_guard lock(mutex_);
        return written_;
    }

    void closeGate()
    {
        std::lock_guard lock(mutex_);
        gateClosed_ = true;
    }
    void openGate()
    {
        std::lock_guard lock(mutex_);
        gateClosed_ = false;
        changed_.notify_all();
    }
    // Waits until `count` writes have started (and may be waiting at the gate).
    void waitForWritesStarted(int count) const
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return writesStarted_ >= count; });
    }

    // After `after` more successful writes, the next `count` writes get as far as a complete
    // temporary file, then the rename fails.
    void failCommits(int count, int after = 0)
    {
        std::lock_guard lock(mutex_);
        commitsToFail_ = count;
        commitsToPass_ = after;
    }

    // How many writes had their rename failed.
    int failedCommits() const
    {
        std::lock_guard lock(mutex_);
        return failedCommits_;
    }

protected:
    bool commit(const QString& temporaryPath, const QString& path) const override
    {
        std::lock_guard lock(mutex_);
        if (commitsToPass_ > 0) {
            --commitsToPass_;
        } else if (commitsToFail_ > 0) {
            --commitsToFail_;
            ++failedCommits_;
            return false; // the file manager throws the temporary file away
        }
        return FileManager::commit(temporaryPath, path);
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::vector<QByteArray> written_;
    mutable int writesStarted_ = 0;
    mutable int commitsToFail_ = 0;
    mutable int commitsToPass_ = 0;
    mutable int failedCommits_ = 0;
    bool gateClosed_ = false;
};

} // namespace tovrin::test
