/*
 * Fills only the members still empty after the caller's composition, so anything given beforehand
 * (a test's sleep or opener, for instance) is kept.
 */
#include "app/RuntimeServices.h"

#include "app/adapters/DesktopServicesUrlOpener.h"
#include "app/adapters/MessageBoxAlertPresenter.h"
#include "storage/KeychainCredentialStore.h"
#include "support/SleepFor.h"

namespace tovrin {

void RuntimeServices::fillDefaults()
{
    if (!alerts) {
        alerts = std::make_unique<MessageBoxAlertPresenter>();
    }
    if (!urlOpener) {
        urlOpener = std::make_unique<DesktopServicesUrlOpener>();
    }
    if (!sleep) {
        // The sleep runs on the steady clock, so changes to the wall clock do not shorten or
        // stretch rotation and recovery waits.
        sleep = [](std::chrono::milliseconds duration, CancelToken cancel) {
            return support::sleepFor(duration, std::move(cancel), support::SleepClock::steady);
        };
    }
    if (!fileManager) {
        fileManager = FileManager::standard();
    }
    if (!makeCredentialStore) {
        makeCredentialStore = [](const QString& service) { return std::make_unique<KeychainCredentialStore>(service); };
    }
}

} // namespace tovrin
