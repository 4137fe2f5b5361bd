/*
 * Drives the freedesktop Secret Service over D-Bus for keyring tests. It can run this test program
 * again on a private session bus with its own gnome-keyring, delete items by their "server"
 * attribute, and lock or unlock the default collection. Locking and unlocking first resolve the
 * "default" alias to a collection path. Unlocking opens a plain session and sends the password as
 * a SecretValue, which is why that struct has D-Bus stream operators and a registered metatype.
 */
#include "KeyringControl.h"

#include "testsupport/PrivateBusConfig.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// A secret as the Secret Service passes it: (session, parameters, value, content type).
struct SecretValue {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// Marshals the secret as one D-Bus structure (object path, bytes, bytes, string). operator>> below
// must read the fields in this same order.
QDBusArgument& operator<<(QDBusArgument& argument, const SecretValue& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SecretValue& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace

// Lets QVariant hold a SecretValue. qDBusRegisterMetaType in unlockDefaultKeyring then makes it
// marshallable at run time.
Q_DECLARE_METATYPE(SecretValue)

namespace tovrin::test {

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");

// Builds a call on the Service interface of the well-known secrets object. The caller appends the
// arguments.
QDBusMessage serviceCall(const char* method)
{
    return QDBusMessage::createMethodCall(
        secretsService, secretsPath, QStringLiteral("org.freedesktop.Secret.Service"), QString::fromLatin1(method));
}

// ReadAlias maps "default" to a collection object path. Any failed call yields nullopt, so lock
// and unlock then report false.
std::optional<QDBusObjectPath> defaultCollection()
{
    QDBusMessage readAlias = serviceCall("ReadAlias");
    readAlias << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> collection = QDBusConnection::sessionBus().call(readAlias);
    if (!collection.isValid()) {
        return std::nullopt;
    }
    return collection.value();
}

// Writes the configuration of a session bus that can start no services.
QString writeBusWithoutServices(const QString& folder)
{
    // Answers an empty string when the file cannot be opened for writing.
    const QString config = folder + QStringLiteral("/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write(test::busConfigWithoutServices);
    return config;
}

// Starts a keyring of its own in the folder given first, then runs the rest of its arguments.
const char* const privateKeyringScript = R"sh(set -eu
export HOME="$1" XDG_DATA_HOME="$1/share" XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache"
export XDG_RUNTIME_DIR="$1/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
keyring=$(printf '%s' "$2" | gnome-keyring-daemon --unlock --components=secrets)
eval "$(printf '%s\n' "$keyring" | sed -n 's/^\([A-Z_]*\)=\(.*\)$/export \1="\2"/p')"
shift 2
exec "$@"
)sh";

} // namespace

// Runs dbus-run-session with the written config around `sh -c`. The script gets "sh" as $0, the
// folder as $1, the password as $2, then this program's path and the given arguments. It points
// HOME and the XDG folders into the folder and feeds the password to gnome-keyring-daemon on
// stdin. It exports the NAME=value lines the daemon prints, then execs the program. The child may
// run for up to 300000 ms (five minutes). Whatever stdout it produced is returned even when an
// expectation failed.
QString runOnPrivateKeyring(const QString& folder, const QStringList& arguments)
{
    const QString config = writeBusWithoutServices(folder);
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList all{"--config-file=" + config, "--", "sh", "-c", QString::fromUtf8(privateKeyringScript), "sh", folder,
        QString::fromLatin1(privateKeyringPassword), QCoreApplication::applicationFilePath()};
    all << arguments;
    child.start(QStringLiteral("dbus-run-session"), all);
    EXPECT_TRUE(child.waitForFinished(300000)) << child.errorString().toStdString();
    const QString errors = QString::fromUtf8(child.readAllStandardError());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << errors.toStdString();
    return QString::fromUtf8(child.readAllStandardOutput());
}

int removeKeychainItems(const QString& service)
{
    // Registers the string map so the attribute filter can be sent as a D-Bus dictionary of
    // strings.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage search = serviceCall("SearchItems");
    search << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("server"), service}});
    const QDBusMessage found = QDBusConnection::sessionBus().call(search);
    // A failed or empty reply records a test failure and counts zero removals, so the caller's own
    // count check also fails.
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().isEmpty()) {
        ADD_FAILURE() << "SearchItems: " << found.errorMessage().toStdString();
        return 0;
    }
    int removed = 0;
    // SearchItems answers two lists, unlocked items and then locked ones. Only the first is used,
    // so items in a locked collection stay.
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0));
    for (const QDBusObjectPath& item : unlocked) {
        const QDBusMessage remove = QDBusMessage::createMethodCall(
            secretsService, item.path(), QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Delete"));
        // Only deletes that received a reply are counted; a refused delete is skipped without a
        // failure.
        removed += QDBusConnection::sessionBus().call(remove).type() == QDBusMessage::ReplyMessage ? 1 : 0;
    }
    return removed;
}

bool lockDefaultKeyring()
{
    const auto collection = defaultCollection();
    if (!collection) {
        return false;
    }
    QDBusMessage lock = serviceCall("Lock");
    // Lock takes a list of objects; only the default collection is passed.
    lock << QVariant::fromValue(QList<QDBusObjectPath>{*collection});
    return QDBusConnection::sessionBus().call(lock).type() == QDBusMessage::ReplyMessage;
}

bool unlockDefaultKeyring(const QString& password)
{
    qDBusRegisterMetaType<SecretValue>();
    const auto collection = defaultCollection();
    if (!collection) {
        return false;
    }
    // A session that passes secrets in plain form: this bus is the test's own.
    QDBusMessage open = serviceCall("OpenSession");
    // The "plain" algorithm takes an empty string variant as its input.
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = QDBusConnection::sessionBus().call(open);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2) {
        return false;
    }
    SecretValue master;
    // OpenSession answers (output, session path). The session path is the second argument, hence
    // the size check above.
    master.session = opened.arguments().at(1).value<QDBusObjectPath>();
    master.value = password.toUtf8();
    master.contentType = QStringLiteral("text/plain");
    // UnlockWithMasterPassword is gnome-keyring's own interface. It unlocks the collection with
    // the given secret, with no prompt.
    QDBusMessage unlock = QDBusMessage::createMethodCall(secretsService, secretsPath,
        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"));
    unlock << QVariant::fromValue(*collection) << QVariant::fromValue(master);
    return QDBusConnection::sessionBus().call(unlock).type() == QDBusMessage::ReplyMessage;
}

} // namespace tovrin::test
