/*
 * Runs the configured opener program with the encoded address, either detached with no answer or
 * as a watched child whose exit decides the answer. Both paths send the child's standard streams
 * to the null device.
 */
#include "app/adapters/DesktopServicesUrlOpener.h"

#include <QPointer>
#include <QProcess>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

namespace tovrin {

namespace {

QStringList argumentsFor(const QUrl& url)
{
    // `toEncoded` gives a percent-encoded ASCII form, so converting it as Latin-1 loses nothing.
    return {QString::fromLatin1(url.toEncoded())};
}

} // namespace

DesktopServicesUrlOpener::DesktopServicesUrlOpener(QString program)
    : program_(std::move(program))
{ }

bool DesktopServicesUrlOpener::open(const QUrl& url)
{
    // Relative addresses are refused along with invalid ones.
    if (!url.isValid() || url.isRelative()) {
        return false;
    }
    QProcess opener;
    opener.setProgram(program_);
    opener.setArguments(argumentsFor(url));
    opener.setStandardInputFile(QProcess::nullDevice());
    opener.setStandardOutputFile(QProcess::nullDevice());
    opener.setStandardErrorFile(QProcess::nullDevice());
    return opener.startDetached();
}

QCoro::Task<bool> DesktopServicesUrlOpener::openAndConfirm(QUrl url)
{
    if (!url.isValid() || url.isRelative()) {
        co_return false;
    }
    // Parentless: it outlives this wait when the opener is still running, and deletes itself
    // once it has ended.
    QPointer<QProcess> opener = new QProcess();
    opener->setProgram(program_);
    opener->setArguments(argumentsFor(url));
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    // The deadline is taken before starting, so the wait for start and the wait for finish share
    // one `confirmationWait`.
    const auto deadline = std::chrono::steady_clock::now() + confirmationWait;
    opener->start();

    auto watched = qCoro(opener.data());
    auto starting = watched.waitForStarted(confirmationWait);
    const bool started = co_await std::move(starting);
    // The weak pointer is null if the process object was deleted during the wait.
    if (!opener) {
        co_return false;
    }
    if (!started) {
        opener->deleteLater();
        co_return false;
    }
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (opener->state() != QProcess::NotRunning) {
        // At least 1 ms: if starting used the whole budget, `left` is 0 or negative (e.g. 0 after
        // exactly 10,000 ms), and 1 ms still gives a real wait.
        auto finishing = watched.waitForFinished(std::max(left, std::chrono::milliseconds(1)));
        co_await std::move(finishing);
    }
    if (!opener) {
        co_return false;
    }
    if (opener->state() != QProcess::NotRunning) {
        // Still running: the address went to a program that stays in the foreground.
        QObject::connect(opener.data(), &QProcess::finished, opener.data(), &QObject::deleteLater);
        co_return true;
    }
    // Only a normal exit with code 0 counts as opened; a crash or any other code answers false.
    const bool opened = opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
    opener->deleteLater();
    co_return opened;
}

} // namespace tovrin
