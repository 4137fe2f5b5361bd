#pragma once

#include <QString>
#include <QStringList>

namespace tovrin::test {

// The password of the private keyring that `runOnPrivateKeyring` starts.
inline constexpr const char* privateKeyringPassword = "locked-test";

// Runs this test program again as `<program> <arguments>...` on a D-Bus session bus of its own
// with a gnome-keyring of its own (unlocked at start, in a folder under `folder`), so that
// locking that keyring touches no other test and no password prompt can appear. Answers the
// program's standard output; the exit status must be 0.
QString runOnPrivateKeyring(const QString& folder, const QStringList& arguments);

// Locks or unlocks the default keyring of the current session bus, as a screen lock or the
// user's password would. False when the Secret Service refused.
bool lockDefaultKeyring();
bool unlockDefaultKeyring(const QString& password);

// Deletes every item of the keychain service (the credential store's items: attribute "server"
// = the service) from the unlocked keyrings of the current session bus; answers how many.
int removeKeychainItems(const QString& service);

} // namespace tovrin::test
