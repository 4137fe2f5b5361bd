#pragma once

#include "model/AppSettings.h"
#include "storage/FileManager.h"
#include "support/SerialQueue.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tovrin {

// Reads and writes the settings file "settings.json" on the serial queue
// "com.zentrovia.Tovrin.settings". The store keeps no copy of the settings; copies of the
// store share one file and one queue. Save and flush completions come back to the thread
// that asked, which must run a Qt event loop (the main thread does).
//
// A settings file that exists but cannot be read or decoded is never silently destroyed:
// `load()` reports it, and the first save afterwards first moves it aside, beside the new
// file, under the name "settings.json.unreadable" (or "settings.json.unreadable-2", … when
// that is taken), so the user's old settings can still be recovered.
//
// The file is read only when it is a regular file, or a symbolic link to one, of at most
// `maximumFileBytes`, opened non-blocking (`FileManager::read`); anything else at its path (a
// folder, FIFO, socket or device, or a link to one) is an unreadable file as above, kept aside
// by the first save. A link that leads nowhere is no file: the defaults apply. A save never
// writes through a link: it replaces the link with the store's own file.
class AppSettingsStore {
public:
    static constexpr const char* queueName = "com.zentrovia.Tovrin.settings";
    static constexpr const char* fileName = "settings.json";
    // The bound of the settings file, read and written. A real one is under 2 KB: some thirty
    // flags and numbers, and a few short texts (colours, shortcuts, a font family, a screen
    // id); the bound leaves hundreds of times that room for long texts. A save above it fails.
    static constexpr qint64 maximumFileBytes = 1024 * 1024;

    // Success, or the failure of the save.
    using SaveCompletion = std::function<void(const std::optional<FileError>&)>;

    // The file lies in "com.zentrovia.Tovrin" of the user's application data folder, or in
    // `folder` when one is given. Touches no file.
    explicit AppSettingsStore(std::shared_ptr<const FileManager> fileManager = FileManager::standard(),
        std::optional<QString> folder = std::nullopt);

    QString fileURL() const;

    // Runs on the queue; the caller waits. A missing file gives the defaults and writes
    // nothing. Throws FileError when the file exists but cannot be read or decoded. The
    // first load removes the temporary files that interrupted saves left beside the file
    // (".settings.json.tmp-XXXXXX"), and nothing else.
    AppSettings load() const;

    // Queues a save of these settings and returns at once. After the write the completion
    // runs on the thread that called, through that thread's Qt event loop (never inline and
    // never on the queue), with none or the failure. Completions of one thread run in the
    // order they were queued.
    void enqueueSave(const AppSettings& settings, SaveCompletion completion) const;

    // Returns at once; the completion runs on the thread that called, through its event loop,
    // after every save queued before it (and after their completions of that thread).
    void flush(std::function<void()> completion) const;

    support::SerialQueue& queue() const;

private:
    class SettingsFile;
    std::shared_ptr<SettingsFile> file_;
};

} // namespace tovrin
