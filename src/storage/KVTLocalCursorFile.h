#pragma once

#include "model/KVTLocalCursor.h"
#include "storage/FileManager.h"
#include "support/SerialQueue.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tovrin {

// Keeps the cursor file up to date with the learning position without ever making the
// caller wait for the disk. Cursors of another session or batch, or not ahead of the last
// accepted one, are dropped; at most one write runs at a time on the queue
// "com.zentrovia.Tovrin.kvt-cursor" and a newer cursor replaces one still waiting, so a burst
// of advances becomes one write in flight plus one waiting.
//
// Anything submitted to `queue()` after an `enqueue` returned runs only after that cursor
// (or a newer one that replaced it) has been written or has failed: `load()` and the wait at
// quit (`queue().sync([]{})`) rely on it. Write failures are dropped; the next accepted
// cursor is written normally.
class KVTLocalCursorFile {
public:
    static constexpr const char* queueName = "com.zentrovia.Tovrin.kvt-cursor";
    // The bound of the cursor file, read and written. A real one is under 500 bytes: five
    // ids (UUIDs, an item id, a device id) and the service origin beside five numbers; the
    // bound leaves thousands of times that room. A cursor whose text exceeds it is not
    // written (a write failure, dropped as any other).
    static constexpr qint64 maximumFileBytes = 1024 * 1024;

    KVTLocalCursorFile(std::shared_ptr<const FileManager> fileManager, QString fileURL);

    KVTLocalCursorFile(const KVTLocalCursorFile&) = delete;
    KVTLocalCursorFile& operator=(const KVTLocalCursorFile&) = delete;

    const QString& fileURL() const noexcept { return fileURL_; }

    // Offers a cursor; returns at once. Any thread.
    void enqueue(const KVTLocalCursor& cursor);

    // Sets the context whose cursors are accepted; none when either id is none. A new
    // context forgets the waiting and the last accepted cursor. Any thread.
    void activate(const std::optional<std::string>& sessionID, const std::optional<std::string>& batchRequestID);

    // The cursor in the file, or none for a missing, unreadable or undecodable file; the file
    // is read only when it is a regular file (not a link, folder, FIFO, socket or device) of
    // at most `maximumFileBytes`, opened non-blocking (`FileManager::read`). Waits for the
    // writes accepted before it. Not checked for usability. The first load removes
    // the temporary files of interrupted writes (".kvt-cursor.json.tmp-XXXXXX"), nothing else.
    std::optional<KVTLocalCursor> load();

    support::SerialQueue& queue() noexcept { return queue_; }

    // The length-prefixed context text of a session id and a batch request id.
    static std::string contextText(std::string_view sessionID, std::string_view batchRequestID);
    // Whether `next` may follow `previous`: another identity, or the same identity with a
    // larger (cursorSequence, progressSequence) pair.
    static bool isAhead(const KVTLocalCursor& next, const KVTLocalCursor& previous);

private:
    void writeLoop(KVTLocalCursor current);

    std::shared_ptr<const FileManager> fileManager_;
    QString fileURL_;

    // Guards only the four fields below, never file work or a submission to the queue.
    std::mutex lock_;
    bool isWriting_ = false;
    std::optional<KVTLocalCursor> pending_;
    std::optional<KVTLocalCursor> latestOffered_;
    std::optional<std::string> activeContext_;

    // Set by the first load; used only on the queue, outside the lock.
    bool leftoversRemoved_ = false;

    // Last, so that it is destroyed first: its worker finishes with the members intact.
    support::SerialQueue queue_;
};

} // namespace tovrin
