/*
 * Tests KeychainCredentialStore and its helpers against the real keychain through QtKeychain, each
 * test using a fresh service name so items never collide between tests or runs. await drives
 * coroutine calls to completion by running the event loop and rethrows their failures. The last
 * tests run this program's own keychain probe as a child process under dbus-run-session or env: on
 * a bus with no services, at a bus address where nothing listens, or with a private keyring that
 * gets locked. The probe's lines, one per operation, are compared to show that each case is
 * reported as a keychain error, not as a missing item.
 */
#include "KeychainProbe.h"
#include "fakes/TaskRunner.h"

#include "model/Identifiers.h"
#include "storage/DesktopCredential.h"
#include "storage/KeychainCredentialStore.h"
#include "testsupport/PrivateBusConfig.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <qt6keychain/keychain.h>

#include <QFile>

#include <set>

using namespace tovrin;

namespace {

// Every test gets a service of its own so that runs and tests never see each other's items.
QString uniqueService()
{
    // A lowercase UUID suffix makes each returned service name unique.
    return QString::fromStdString("com.zentrovia.Tovrin.test." + makeLowercaseUUID());
}

template <typename T>
T await(QCoro::Task<T> task)
{
    // Forwards to awaitTask, which rethrows the task's exception, so the tests can catch
    // CredentialStoreError.
    return tovrin::test::awaitTask(std::move(task));
}

TEST(CredentialStoreError, DescriptionsCarryTheStatusInDecimal)
{
    EXPECT_STREQ(CredentialStoreError::keychain(-25293).what(), "Keychain 操作失败（-25293）。");
    EXPECT_STREQ(CredentialStoreError::keychain(5).what(), "Keychain 操作失败（5）。");
    EXPECT_STREQ(CredentialStoreError::secureRandom(-1).what(), "安全随机凭证生成失败（-1）。");
    EXPECT_STREQ(CredentialStoreError::invalidEncoding().what(), "凭证编码无效。");
    EXPECT_EQ(CredentialStoreError::keychain(-25293).status(), -25293);
    EXPECT_EQ(CredentialStoreError::invalidEncoding().status(), std::nullopt);
}

TEST(DesktopCredential, IsSixtyFourLowerCaseHexDigitsAndNeverRepeats)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string credential = makeDesktopCredential();
        ASSERT_EQ(credential.size(), 64u);
        for (char c : credential) {
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << credential;
        }
        EXPECT_TRUE(seen.insert(credential).second) << credential;
    }
}

TEST(KeychainCredentialStore, SavesReplacesLoadsAndRemovesASlot)
{
    KeychainCredentialStore store(uniqueService());
    const std::string slot = makeLowercaseUUID();
    const std::string first = makeDesktopCredential();
    const std::string second = makeDesktopCredential();

    EXPECT_EQ(await(store.load(slot)), std::nullopt);
    await(store.save(first, slot));
    EXPECT_EQ(await(store.load(slot)), first);
    await(store.save(second, slot));
    EXPECT_EQ(await(store.load(slot)), second);

    await(store.remove(slot));
    EXPECT_EQ(await(store.load(slot)), std::nullopt);
    // Removing what is already gone is no failure.
    EXPECT_NO_THROW(await(store.remove(slot)));
}

TEST(KeychainCredentialStore, SlotsAndServicesAreSeparateItems)
{
    KeychainCredentialStore store(uniqueService());
    KeychainCredentialStore other(uniqueService());
    const std::string slotA = makeLowercaseUUID();
    const std::string slotB = makeLowercaseUUID();

    await(store.save("credential-a", slotA));
    await(store.save("credential-b", slotB));
    await(other.save("credential-other", slotA));

    EXPECT_EQ(await(store.load(slotA)), "credential-a");
    EXPECT_EQ(await(store.load(slotB)), "credential-b");
    EXPECT_EQ(await(other.load(slotA)), "credential-other");
    EXPECT_EQ(await(other.load(slotB)), std::nullopt);

    await(store.remove(slotA));
    EXPECT_EQ(await(store.load(slotB)), "credential-b");
    EXPECT_EQ(await(other.load(slotA)), "credential-other");

    // Clears the remaining items so they do not stay in the keychain after the test.
    await(store.remove(slotB));
    await(other.remove(slotA));
}

TEST(KeychainCredentialStore, RefusesCredentialsThatAreNotUTF8)
{
    KeychainCredentialStore store(uniqueService());
    const std::string slot = makeLowercaseUUID();

    // An item put there by something else, holding bytes that are no UTF-8 text.
    {
        QKeychain::WritePasswordJob job(store.service());
        // The job lives on the stack, so it must not delete itself once finished.
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        job.setKey(QString::fromStdString(slot));
        // The explicit length keeps all 12 bytes; the first three are not valid UTF-8.
        job.setBinaryData(QByteArray("\xff\xfe\x80 not text", 12));
        // start is queued and runs only once waitFor spins the event loop, so finished cannot be
        // emitted before the wait begins.
        QMetaObject::invokeMethod(&job, &QKeychain::Job::start, Qt::QueuedConnection);
        QCoro::waitFor(qCoro(&job, &QKeychain::Job::finished));
        ASSERT_EQ(job.error(), QKeychain::NoError) << job.errorString().toStdString();
    }
    try {
        await(store.load(slot));
        ADD_FAILURE() << "an item that is not UTF-8 was loaded";
    } catch (const CredentialStoreError& error) {
        EXPECT_EQ(error.kind(), CredentialStoreError::Kind::invalidEncoding);
        EXPECT_STREQ(error.what(), "凭证编码无效。");
    }

    try {
        // 0xc3 opens a two-byte sequence, but 0x28 is no continuation byte, so the text is
        // invalid.
        await(store.save("\xc3\x28", slot));
        ADD_FAILURE() << "a credential that is not UTF-8 was saved";
    } catch (const CredentialStoreError& error) {
        EXPECT_EQ(error.kind(), CredentialStoreError::Kind::invalidEncoding);
    }
    await(store.remove(slot));
}

// Runs this test program's keychain probe under `program` (which sets up a D-Bus
// environment and then runs the rest of its arguments) and returns its lines.
QStringList probeIn(const QString& program, QStringList arguments, const QStringList& environmentOverride,
    const QStringList& operations = {"load", "save", "remove"})
{
    // Each "NAME=value" override is split at its first '='. The probe gets this test binary, the
    // probe flag, a fresh service and the operations, and must exit with 0 within two minutes.
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environmentOverride) {
        const auto separator = entry.indexOf('=');
        environment.insert(entry.left(separator), entry.mid(separator + 1));
    }
    probe.setProcessEnvironment(environment);
    arguments << QCoreApplication::applicationFilePath() << tovrin::test::keychainProbeArgument << uniqueService()
              << operations;
    probe.start(program, arguments);
    EXPECT_TRUE(probe.waitForFinished(120000)) << probe.errorString().toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    // Empty lines are dropped, so the list holds one line per operation printed.
    return QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

void expectEveryOperationFailsAsKeychainError(const QStringList& lines)
{
    // The lines must begin with the operation and "keychain(" in the order load, save, remove; the
    // ASSERT stops before indexing when the count is wrong.
    ASSERT_EQ(lines.size(), 3) << lines.join(" | ").toStdString();
    const char* operations[] = {"load:keychain(", "save:keychain(", "remove:keychain("};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(lines[i].startsWith(QLatin1String(operations[i]))) << lines[i].toStdString();
    }
}

// Writes the configuration of a private session bus that can start no services.
QString writeBusWithoutServices(const QTemporaryDir& dir)
{
    const QString config = dir.filePath("bus.conf");
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::busConfigWithoutServices);
    return config;
}

TEST(KeychainCredentialStore, ABusWithoutSecretServiceIsAnErrorNotAMissingItem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = writeBusWithoutServices(dir);
    // dbus-run-session starts a private bus from this config and runs the probe given after "--";
    // no Secret Service can be started on that bus.
    expectEveryOperationFailsAsKeychainError(probeIn("dbus-run-session", {"--config-file=" + config, "--"}, {}));
}

TEST(KeychainCredentialStore, AnUnreachableBusIsAnErrorNotAMissingItem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A socket path inside the empty temporary folder, where nothing listens.
    const QString address = "unix:path=" + dir.filePath("no-bus-here");
    expectEveryOperationFailsAsKeychainError(probeIn("env", {}, {"DBUS_SESSION_BUS_ADDRESS=" + address}));
}

// Run by the locked-keyring test on its private bus: starts a keyring of its own in the
// folder given first, then runs the rest of its arguments.
const char* const privateKeyringScript = R"sh(set -eu
export HOME="$1" XDG_DATA_HOME="$1/share" XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache"
export XDG_RUNTIME_DIR="$1/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
keyring=$(printf '%s' locked-test | gnome-keyring-daemon --unlock --components=secrets)
eval "$(printf '%s\n' "$keyring" | sed -n 's/^\([A-Z_]*\)=\(.*\)$/export \1="\2"/p')"
shift
exec "$@"
)sh";

TEST(KeychainCredentialStore, ALockedKeyringIsAnErrorNotAMissingItem)
{
    // A keyring of its own on a bus of its own, so that locking it touches no other test.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = writeBusWithoutServices(dir);
    const QStringList arguments{
        "--config-file=" + config, "--", "sh", "-c", QString::fromUtf8(privateKeyringScript), "sh", dir.path()};
    const QStringList lines
        = probeIn("dbus-run-session", arguments, {}, {"save", "load", "lock", "load", "save", "remove"});
    const QStringList expected{
        "save:ok", "load:value", "lock:ok", "load:keychain(4)", "save:keychain(4)", "remove:keychain(4)"};
    EXPECT_EQ(lines, expected) << lines.join(" | ").toStdString();
}

} // namespace
