#pragma once

#include "storage/CredentialStoreError.h"
#include "storage/KeychainCredentialStore.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tovrin::test {

// The real keychain store with hooks: it remembers every slot it touched (so a test can clean
// up after itself), can fail the next saves or loads with a keychain error, and calls a step
// hook before and after every save and removal (the crash tests stop the program there).
class ObservedCredentialStore : public KeychainCredentialStore {
public:
    using KeychainCredentialStore::KeychainCredentialStore;

    // "save:before", "save:after", "remove:before", "remove:after".
    std::function<void(std::string_view step)> onStep;

    // The next `count` saves (loads) fail with CredentialStoreError::keychain(status) before
    // reaching the keychain.
    void failNextSaves(int count, std::int32_t status = 4)
    {
        savesToFail_ = count;
        failureStatus_ = status;
    }
    void failNextLoads(int count, std::int32_t status = 4)
    {
        loadsToFail_ = count;
        failureStatus_ = status;
    }

    const std::set<std::string>& touchedSlots() const noexcept { return touched_; }

    QCoro::Task<std::optional<std::string>> load(std::string slot) override
    {
        touched_.insert(slot);
        if (loadsToFail_ > 0) {
            --loadsToFail_;
            throw CredentialStoreError::keychain(failureStatus_);
        }
        co_return co_await KeychainCredentialStore::load(std::move(slot));
    }

    QCoro::Task<void> save(std::string credential, std::string slot) override
    {
        touched_.insert(slot);
        if (savesToFail_ > 0) {
            --savesToFail_;
            throw CredentialStoreError::keychain(failureStatus_);
        }
        step("save:before");
        co_await KeychainCredentialStore::save(std::move(credential), std::move(slot));
        step("save:after");
    }

    QCoro::Task<void> remove(std::string slot) override
    {
        touched_.insert(slot);
        step("remove:before");
        co_await KeychainCredentialStore::remove(std::move(slot));
        step("remove:after");
    }

    // Deletes the items of every slot this store touched; failures are ignored.
    QCoro::Task<void> removeTouchedItems()
    {
        const std::set<std::string> taken = touched_;
        for (const std::string& slot : taken) {
            try {
                co_await KeychainCredentialStore::remove(slot);
            } catch (...) { }
        }
    }

private:
    void step(std::string_view name)
    {
        if (onStep) {
            onStep(name);
        }
    }

    std::set<std::string> touched_;
    int savesToFail_ = 0;
    int loadsToFail_ = 0;
    std::int32_t failureStatus_ = 4;
};

} // namespace tovrin::test
