#include "storage/KeychainCredentialStore.h"

#include "model/Unicode.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
#include <QMetaObject>

#include <memory>

namespace tovrin {

namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename JobType>
using JobPointer = std::unique_ptr<JobType, DeleteLater>;

template <typename JobType>
JobPointer<JobType> makeJob(const QString& service, const std::string& slot)
{
    JobPointer<JobType> job(new JobType(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(slot));
    return job;
}

// Starts the job from the event loop, after the wait for its end is in place, so that a job
// that finishes at once is not missed.
QCoro::Task<void> run(QKeychain::Job& job)
{
    QMetaObject::invokeMethod(&job, &QKeychain::Job::start, Qt::QueuedConnection);
    co_await qCoro(&job, &QKeychain::Job::finished);
}

using SecretAttributes = QMap<QString, QString>;

// The keychain library reads a locked item as a missing one. Before "no item" is believed,
// the Secret Service itself is asked for items of the slot (under the attributes the
// keychain library gives its items): one that exists but is locked, or a search that fails,
// is the keychain error; no status means the slot really has no item.
QCoro::Task<std::optional<std::int32_t>> refusalBehindMissingItem(const QString& service, const std::string& slot)
{
    static const QMetaType registered = qDBusRegisterMetaType<SecretAttributes>();
    Q_UNUSED(registered);
    QDBusMessage search = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
        QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
        QStringLiteral("SearchItems"));
    const SecretAttributes attributes{
        {QStringLiteral("server"), service}, {QStringLiteral("user"), QString::fromStdString(slot)}};
    search << QVariant::fromValue(attributes);
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(search));
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = watcher;
    if (reply.isError()) {
        // No Secret Service on the bus: the keychain library answered from another backend
        // (KWallet), whose "no item" stands.
        if (reply.error().type() == QDBusError::ServiceUnknown) {
            co_return std::nullopt;
        }
        co_return static_cast<std::int32_t>(QKeychain::OtherError);
    }
    if (!reply.argumentAt<1>().isEmpty()) {
        co_return static_cast<std::int32_t>(QKeychain::AccessDenied);
    }
    co_return std::nullopt;
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, QObject* parent)
    : QObject(parent)
    , service_(std::move(service))
{ }

QCoro::Task<std::optional<std::string>> KeychainCredentialStore::load(std::string slot)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, slot);
    co_await run(*job);
    switch (job->error()) {
    case QKeychain::NoError:
        break;
    case QKeychain::EntryNotFound:
        if (auto refusal = co_await refusalBehindMissingItem(service_, slot)) {
            throw CredentialStoreError::keychain(*refusal);
        }
        co_return std::nullopt;
    default:
        throw CredentialStoreError::keychain(static_cast<std::int32_t>(job->error()));
    }
    const QByteArray data = job->binaryData();
    std::string credential(data.constData(), static_cast<std::size_t>(data.size()));
    if (!isValidUTF8(credential)) {
        throw CredentialStoreError::invalidEncoding();
    }
    co_return credential;
}

QCoro::Task<void> KeychainCredentialStore::save(std::string credential, std::string slot)
{
    if (!isValidUTF8(credential)) {
        throw CredentialStoreError::invalidEncoding();
    }
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, slot);
    job->setTextData(QString::fromStdString(credential));
    co_await run(*job);
    if (job->error() != QKeychain::NoError) {
        throw CredentialStoreError::keychain(static_cast<std::int32_t>(job->error()));
    }
}

QCoro::Task<void> KeychainCredentialStore::remove(std::string slot)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, slot);
    co_await run(*job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        throw CredentialStoreError::keychain(static_cast<std::int32_t>(job->error()));
    }
    // A locked keyring deletes nothing and says so as quietly as it reports a missing item.
    if (auto refusal = co_await refusalBehindMissingItem(service_, slot)) {
        throw CredentialStoreError::keychain(*refusal);
    }
}

} // namespace tovrin
