#include "storage/AppSettingsStore.h"

#include "model/JSONReader.h"
#include "model/JSONValue.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>

#include <cstdio>
#include <cstdlib>

namespace tovrin {

namespace {

// The thread that made it, as a place to send one call back to: the call runs there, through
// that thread's event loop. Made by the caller, on the caller's thread.
class CallingThread {
public:
    CallingThread()
        : receiver_(std::make_shared<QObject>())
    { }

    // Runs `block` (when there is one) later on that thread; once, from any thread. The
    // receiver goes with the call and is deleted on its own thread after the call ran, or
    // with the call when the thread ended first.
    void post(std::function<void()> block)
    {
        QObject* receiver = receiver_.get();
        QMetaObject::invokeMethod(
            receiver,
            [keep = std::move(receiver_), block = std::move(block)] {
                if (block) {
                    block();
                }
            },
            Qt::QueuedConnection);
    }

private:
    std::shared_ptr<QObject> receiver_;
};

} // namespace

class AppSettingsStore::SettingsFile {
public:
    SettingsFile(std::shared_ptr<const FileManager> fileManager, QString url)
        : fileManager_(std::move(fileManager))
        , url_(std::move(url))
        , queue_(queueName)
    { }

    const QString& url() const noexcept { return url_; }
    support::SerialQueue& queue() noexcept { return queue_; }

    // On the queue.
    AppSettings read()
    {
        if (!leftoversRemoved_) {
            // Temporary files of saves cut short by a crash; no save of ours runs now.
            leftoversRemoved_ = true;
            fileManager_->removeTemporaryLeftovers(url_);
        }
        if (!fileManager_->fileExists(url_)) {
            return AppSettings{};
        }
        // Followed: a settings file kept elsewhere and linked here (as dotfile managers do)
        // is the user's file. What the link leads to must still be a regular file within the
        // bound; a save replaces the link itself.
        const auto data = fileManager_->read(url_, maximumFileBytes, FileManager::LinkAtPath::followed);
        if (!data) {
            keepBeforeReplacing_ = true;
            throw FileError("could not read " + url_.toStdString());
        }
        try {
            return AppSettings::decodeOrThrow(
                JSONValue::parse(std::string_view(data->constData(), static_cast<std::size_t>(data->size()))));
        } catch (const std::exception& error) {
            keepBeforeReplacing_ = true;
            throw FileError("could not decode " + url_.toStdString() + ": " + error.what());
        }
    }

    // On the queue only.
    void write(const AppSettings& settings)
    {
        if (!queue_.isCurrent()) {
            std::fputs("AppSettingsStore: settings written outside their queue\n", stderr);
            std::abort();
        }
        fileManager_->createDirectories(QFileInfo(url_).path());
        if (keepBeforeReplacing_) {
            moveUnreadableFileAside();
        }
        fileManager_->writeJSON(url_, settings.encode(), maximumFileBytes);
    }

private:
    void moveUnreadableFileAside()
    {
        if (fileManager_->fileExists(url_)) {
            const QString base = url_ + QStringLiteral(".unreadable");
            bool moved = false;
            for (int attempt = 1; attempt <= 1000 && !moved; ++attempt) {
                const QString target = attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
                if (!fileManager_->fileExists(target)) {
                    moved = fileManager_->moveAside(url_, target);
                }
            }
            if (!moved) {
                throw FileError("could not keep the unreadable settings file " + url_.toStdString());
            }
        }
        keepBeforeReplacing_ = false;
    }

    std::shared_ptr<const FileManager> fileManager_;
    QString url_;
    // Set when the file on disk could not be read; used only on the queue.
    bool keepBeforeReplacing_ = false;
    // Set by the first read; used only on the queue.
    bool leftoversRemoved_ = false;
    // Last, so that it is destroyed first and its worker finishes with the members intact.
    support::SerialQueue queue_;
};

AppSettingsStore::AppSettingsStore(std::shared_ptr<const FileManager> fileManager, std::optional<QString> folder)
{
    const QString directory
        = folder ? *folder : FileManager::applicationDataFolder() + QStringLiteral("/com.zentrovia.Tovrin");
    file_ = std::make_shared<SettingsFile>(
        std::move(fileManager), QDir(directory).filePath(QString::fromLatin1(fileName)));
}

QString AppSettingsStore::fileURL() const
{
    return file_->url();
}

support::SerialQueue& AppSettingsStore::queue() const
{
    return file_->queue();
}

AppSettings AppSettingsStore::load() const
{
    return file_->queue().sync([file = file_.get()] { return file->read(); });
}

void AppSettingsStore::enqueueSave(const AppSettings& settings, SaveCompletion completion) const
{
    // Blocks hold the file by plain pointer: the queue is its last member and runs every
    // block before the file goes away, and no block may end up destroying its own queue.
    file_->queue().async(
        [file = file_.get(), settings, caller = CallingThread(), completion = std::move(completion)]() mutable {
            std::optional<FileError> failure;
            try {
                file->write(settings);
            } catch (const FileError& error) {
                failure = error;
            } catch (const std::exception& error) {
                failure = FileError(error.what());
            }
            std::function<void()> report;
            if (completion) {
                report = [completion = std::move(completion), failure] { completion(failure); };
            }
            caller.post(std::move(report));
        });
}

void AppSettingsStore::flush(std::function<void()> completion) const
{
    file_->queue().async([caller = CallingThread(), completion = std::move(completion)]() mutable {
        caller.post(std::move(completion));
    });
}

} // namespace tovrin
