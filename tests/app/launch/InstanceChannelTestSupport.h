#pragma once

// What the tests of the single-instance channel share: a runtime folder, real starts of the test
// program in its "--instance-claim" child mode (registered in InstanceChannelTest.cpp) and waits
// with generous hang limits.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tovrin::test {

// How long a wait may last before the test calls it a hang.
inline constexpr int instanceHangLimitMs = 30000;

// A folder laid out as the session's runtime folder is: owned by the user, mode 0700.
struct RuntimeFolder {
    QTemporaryDir dir;
    RuntimeFolder() { QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
    QString path() const { return dir.path(); }
};

// Starts a later (or first) start in the folder; its standard error is kept to be read when
// `keepErrors` is set, else passed on.
inline QProcess* startClaim(const QString& folder, const QStringList& urls, QObject* parent, bool keepErrors = false)
{
    auto* process = new QProcess(parent);
    process->setProgram(QCoreApplication::applicationFilePath());
    process->setArguments(QStringList{QStringLiteral("--instance-claim"), folder} + urls);
    process->setProcessChannelMode(keepErrors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    process->start();
    return process;
}

// The lock file's path in the folder.
inline QString lockPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("com.zentrovia.Tovrin.instance.lock"));
}

// Waits for the process with the event loop running, so a channel of this process answers.
inline QString finish(QProcess* process)
{
    if (process->state() != QProcess::NotRunning) {
        QSignalSpy finished(process, &QProcess::finished);
        EXPECT_TRUE(finished.wait(instanceHangLimitMs));
    }
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    return QString::fromUtf8(process->readAllStandardOutput());
}

// Waits until the claim child in `folder` listens (it leaves the file "listening"); false when it
// ended first or did not listen within the hang limit.
inline bool waitUntilListening(const QString& folder, QProcess* process)
{
    const QString ready = QDir(folder).filePath(QStringLiteral("listening"));
    const QDeadlineTimer deadline(instanceHangLimitMs);
    while (!QFile::exists(ready) && process->state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process->waitForReadyRead(50);
    }
    return QFile::exists(ready);
}

} // namespace tovrin::test
