#pragma once

#include "app/ports/AlertPresenter.h"
#include "app/ports/CornerTrigger.h"
#include "app/ports/HotKeys.h"
#include "app/ports/QuickCapture.h"
#include "app/ports/Speech.h"
#include "app/ports/UpdateService.h"
#include "app/ports/UrlOpener.h"
#include "app/ports/WordWindows.h"
#include "storage/FileManager.h"
#include "support/CancelToken.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tovrin {

class AppRuntime;
class KeychainCredentialStore;
class KVTMainWindowPresenter;

// The neighbours the runtime drives, handed to it at construction. The runtime owns them from
// then on. The word windows, hot keys and quick capture are required; pronunciation and the
// corner trigger are made through their factories on first use; the update service is made by
// its factory as the last step of construction (none without one).
struct RuntimeServices {
    // Sleeps for the duration; true when all of it passed, false when the token cut it short.
    using SleepFunction = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancelToken)>;

    std::unique_ptr<WordWindows> wordWindows;
    std::unique_ptr<HotKeys> hotKeys;
    std::unique_ptr<QuickCapture> quickCapture;
    std::function<std::unique_ptr<Speech>()> makeSpeech;
    std::function<std::unique_ptr<CornerTrigger>()> makeCornerTrigger;
    // Given the runtime under construction (its word feed is ready to be called from closures).
    std::function<std::unique_ptr<UpdateService>(AppRuntime&)> makeUpdateService;
    // The holder of the main window, made by the web shell; may stay empty.
    std::shared_ptr<KVTMainWindowPresenter> mainWindowPresenter;

    // The program's own alert and address opener (message boxes and the desktop's opener
    // unless replaced).
    std::unique_ptr<AlertPresenter> alerts;
    std::unique_ptr<UrlOpener> urlOpener;

    // The waits of rotation and learning recovery: the cancellable sleep on the monotonic
    // clock (long waits in chunks) unless replaced.
    SleepFunction sleep;
    // The file work of the settings and session stores.
    std::shared_ptr<const FileManager> fileManager;
    // Makes the credential store for a keychain service (the keychain store unless replaced).
    std::function<std::unique_ptr<KeychainCredentialStore>(const QString& service)> makeCredentialStore;
    // Seed of the sample experience's random advance; none seeds it from the secure source.
    std::optional<std::uint64_t> randomSeed;

    // Fills every empty optional member with the program's own: message-box alerts, the
    // desktop opener, the cancellable steady sleep, the standard file manager and the keychain
    // store.
    void fillDefaults();
};

} // namespace tovrin
