/*
 * Runs a child-process probe that drives a KeychainCredentialStore through a list of operations on
 * one fixed slot and prints one "operation:outcome" line per step, so a parent test can read what
 * the store reports in the D-Bus session it started this program in. The mode is registered at
 * static initialization under keychainProbeArgument. Its first argument names the service, and the
 * remaining arguments are the operations, run in order against a single store.
 */
#include "KeychainProbe.h"

#include "fakes/TaskRunner.h"
#include "testsupport/ChildMode.h"

#include "storage/KeychainCredentialStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>

#include <cstdio>
#include <string>
#include <string_view>

namespace tovrin::test {

namespace {

// Turns a caught store error into "keychain(<status>)" or "other(<status>)". A missing status
// prints as 0, so "keychain(0)" cannot tell status 0 from no status.
std::string describe(const CredentialStoreError& error)
{
    std::string kind = error.kind() == CredentialStoreError::Kind::keychain ? "keychain" : "other";
    return kind + "(" + std::to_string(error.status().value_or(0)) + ")";
}

// Locks the keyring that holds new items, as the user's screen lock or a timeout would.
bool lockDefaultCollection()
{
    auto bus = QDBusConnection::sessionBus();
    auto call = [](const char* method) {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
            QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
            QString::fromLatin1(method));
    };
    // Asks the Secret Service which collection the "default" alias names, then locks that object
    // path. The result is false if either D-Bus call returns no valid reply.
    QDBusMessage readAlias = call("ReadAlias");
    readAlias << QStringLiteral("default");
    QDBusReply<QDBusObjectPath> collection = bus.call(readAlias);
    if (!collection.isValid()) {
        return false;
    }
    QDBusMessage lock = call("Lock");
    lock << QVariant::fromValue(QList<QDBusObjectPath>{collection.value()});
    return bus.call(lock).type() == QDBusMessage::ReplyMessage;
}

} // namespace

int runKeychainProbe(const char* service, const std::vector<std::string>& operations)
{
    KeychainCredentialStore store{QString::fromUtf8(service)};
    const std::string slot = "probe-slot";
    for (const std::string& operation : operations) {
        std::string outcome;
        try {
            if (operation == "load") {
                outcome = test::awaitTask(store.load(slot)) ? "value" : "none";
            } else if (operation == "save") {
                // The saved value is always 64 'a' characters, and load reports only whether a
                // value exists, not what it holds.
                test::awaitTask(store.save(std::string(64, 'a'), slot));
                outcome = "ok";
            } else if (operation == "remove") {
                test::awaitTask(store.remove(slot));
                outcome = "ok";
            } else if (operation == "lock") {
                outcome = lockDefaultCollection() ? "ok" : "failed";
            } else {
                // An unknown operation ends the run with exit code 2; the lines already printed
                // for earlier operations stay in the output.
                return 2;
            }
        } catch (const CredentialStoreError& error) {
            // A store error becomes the outcome instead of ending the run, so later operations
            // still execute.
            outcome = describe(error);
        }
        std::printf("%s:%s\n", operation.c_str(), outcome.c_str());
    }
    return 0;
}

namespace {

// `<program> --keychain-probe <service> <operation>...`: what the store reports in the D-Bus
// environment the test started this program in.
int keychainProbeMode(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) {
        return 2;
    }
    return runKeychainProbe(arguments.front().c_str(), {arguments.begin() + 1, arguments.end()});
}

const ChildModeRegistration keychainProbe(keychainProbeArgument, keychainProbeMode);

} // namespace

} // namespace tovrin::test
