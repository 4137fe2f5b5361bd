/*
 * Writes cursors to one JSON file off the caller's thread. enqueue checks each cursor against the
 * active context and the last accepted cursor under the lock, then either starts writeLoop on the
 * serial queue or keeps the cursor as pending. writeLoop keeps writing until nothing is pending
 * and clears isWriting_ under the same lock, so enqueue never starts a second loop. activate
 * switches the context and forgets earlier cursors, and load runs synchronously on the queue after
 * the writes already submitted.
 */
#include "storage/KVTLocalCursorFile.h"

#include "model/JSONValue.h"

#include <QFileInfo>

#include <tuple>

namespace tovrin {

KVTLocalCursorFile::KVTLocalCursorFile(std::shared_ptr<const FileManager> fileManager, QString fileURL)
    : fileManager_(std::move(fileManager))
    , fileURL_(std::move(fileURL))
    , queue_(queueName)
{ }

std::string KVTLocalCursorFile::contextText(std::string_view sessionID, std::string_view batchRequestID)
{
    // The length prefix keeps apart pairs that join into the same text: ("ab","c") gives "2:abc"
    // and ("a","bc") gives "1:abc".
    std::string text = std::to_string(sessionID.size());
    text += ':';
    text += sessionID;
    text += batchRequestID;
    return text;
}

bool KVTLocalCursorFile::isAhead(const KVTLocalCursor& next, const KVTLocalCursor& previous)
{
    const bool sameIdentity = next.sessionID == previous.sessionID && next.deviceID == previous.deviceID
        && next.serviceOrigin == previous.serviceOrigin && next.selectionRevision == previous.selectionRevision
        && next.batchRequestID == previous.batchRequestID;
    if (!sameIdentity) {
        return true;
    }
    // The comparison is lexicographic: (3, 9) followed by (4, 0) is ahead, but (4, 0) followed by
    // (4, 0) is not, so a repeated cursor is dropped.
    return std::tie(previous.cursorSequence, previous.progressSequence)
        < std::tie(next.cursorSequence, next.progressSequence);
}

void KVTLocalCursorFile::enqueue(const KVTLocalCursor& cursor)
{
    if (!cursor.isUsable()) {
        return;
    }
    {
        std::unique_lock guard(lock_);
        if (!activeContext_ || *activeContext_ != contextText(cursor.sessionID, cursor.batchRequestID)) {
            return;
        }
        // Compared with the last offered cursor rather than the last written one, so an older
        // cursor never replaces a newer one that is pending or written.
        if (latestOffered_ && !isAhead(cursor, *latestOffered_)) {
            return;
        }
        latestOffered_ = cursor;
        if (isWriting_) {
            if (!pending_ || isAhead(cursor, *pending_)) {
                pending_ = cursor;
            }
            return;
        }
        isWriting_ = true;
    }
    // Submitted after the lock is released, with the cursor captured by value.
    queue_.async([this, cursor] { writeLoop(cursor); });
}

void KVTLocalCursorFile::activate(
    const std::optional<std::string>& sessionID, const std::optional<std::string>& batchRequestID)
{
    std::optional<std::string> context;
    if (sessionID && batchRequestID) {
        context = contextText(*sessionID, *batchRequestID);
    }
    std::lock_guard guard(lock_);
    if (context == activeContext_) {
        return;
    }
    activeContext_ = std::move(context);
    pending_.reset();
    latestOffered_.reset();
}

void KVTLocalCursorFile::writeLoop(KVTLocalCursor current)
{
    for (;;) {
        try {
            fileManager_->createDirectories(QFileInfo(fileURL_).path());
            fileManager_->writeJSON(fileURL_, current.encode(), maximumFileBytes);
        } catch (const std::exception&) {
            // This cursor is lost; the next accepted one is written normally.
        }
        std::lock_guard guard(lock_);
        if (!pending_) {
            isWriting_ = false;
            return;
        }
        current = std::move(*pending_);
        pending_.reset();
    }
}

std::optional<KVTLocalCursor> KVTLocalCursorFile::load()
{
    return queue_.sync([this]() -> std::optional<KVTLocalCursor> {
        if (!leftoversRemoved_) {
            // On the queue, so no write of ours runs meanwhile.
            leftoversRemoved_ = true;
            fileManager_->removeTemporaryLeftovers(fileURL_);
        }
        const auto value = fileManager_->readJSON(fileURL_, maximumFileBytes);
        if (!value) {
            return std::nullopt;
        }
        return KVTLocalCursor::decode(*value);
    });
}

} // namespace tovrin
