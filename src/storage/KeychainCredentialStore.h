#pragma once

#include "storage/CredentialStoreError.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

namespace tovrin {

// The desktop credentials, one Secret Service item per credential slot: the item's service
// attribute is `service()`, its account attribute the slot, its secret the credential as
// UTF-8. The credential exists nowhere else on disk: the insecure plain-file fallback of the
// keychain library is always off.
//
// A missing item is never an error (`load` answers none, `remove` succeeds). A Secret
// Service that is locked, refuses access or cannot be reached is always an error
// (`CredentialStoreError::keychain` with the keychain library's error code as status, e.g.
// 4 for a locked keyring, 7 for no Secret Service), never "no item": a caller that took it
// for a missing credential would throw the account away. The keychain library reports a
// locked item as missing, so every "missing" is checked with the Secret Service itself.
//
// Lives on the main thread; operations are coroutines and keep no copy of any credential.
// The operations are virtual so that tests can wrap the real store (failures, crash points).
class KeychainCredentialStore : public QObject {
    Q_OBJECT
public:
    // The service of the application's credentials.
    static constexpr const char* defaultService = "com.zentrovia.Tovrin.desktopCredential";

    explicit KeychainCredentialStore(QString service = QString::fromLatin1(defaultService), QObject* parent = nullptr);
    ~KeychainCredentialStore() override = default;

    const QString& service() const noexcept { return service_; }

    // The credential of the slot, or none when the slot has no item.
    // Throws CredentialStoreError::keychain or ::invalidEncoding.
    virtual QCoro::Task<std::optional<std::string>> load(std::string slot);
    // Creates the slot's item or replaces its credential.
    // Throws CredentialStoreError::keychain or ::invalidEncoding.
    virtual QCoro::Task<void> save(std::string credential, std::string slot);
    // Deletes the slot's item; a slot without one counts as done.
    // Throws CredentialStoreError::keychain for any other failure.
    virtual QCoro::Task<void> remove(std::string slot);

private:
    QString service_;
};

} // namespace tovrin
