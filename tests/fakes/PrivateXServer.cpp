/*
 * Starts a private Xvfb server for one test and stops it on destruction, and offers a helper that
 * runs xdotool and throws when it fails. The constructor starts Xvfb with -displayfd 1, reads
 * standard output until a whole line has arrived, and parses that line as the display number, so
 * displayName_ is set only once the server has reported it. The destructor sends SIGTERM first and
 * SIGKILL later. xdotool inherits this process's environment, so its DISPLAY decides which server
 * it drives.
 */
#include "fakes/PrivateXServer.h"

#include <QProcess>

#include <stdexcept>

#include <csignal>
#include <sys/prctl.h>

namespace tovrin::test {

PrivateXServer::PrivateXServer()
    : process_(std::make_unique<QProcess>())
{
    // The server writes its display number to standard output once it accepts clients.
    process_->setProgram(QStringLiteral("Xvfb"));
    // -terminate makes the server exit when its last client disconnects, and -nolisten tcp limits
    // it to local connections.
    process_->setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24"),
        QStringLiteral("-terminate")});
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setStandardErrorFile(QProcess::nullDevice());
    // The server goes with the test process even when the test dies without cleaning up.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_->start();
    if (!process_->waitForStarted(30000)) {
        throw std::runtime_error("Xvfb does not start");
    }
    QByteArray output;
    // Output may arrive in pieces, so reading continues until a newline; this way toInt sees the
    // whole number, for example "99" and not just its first "9".
    while (!output.contains('\n')) {
        if (!process_->waitForReadyRead(30000)) {
            throw std::runtime_error("Xvfb names no display");
        }
        output += process_->readAllStandardOutput();
    }
    bool ok = false;
    // trimmed drops the newline; a line that is not a number leaves ok false and throws.
    const int number = output.trimmed().toInt(&ok);
    if (!ok) {
        throw std::runtime_error("Xvfb names no display");
    }
    displayName_ = QStringLiteral(":%1").arg(number);
}

PrivateXServer::~PrivateXServer()
{
    // A server that has already exited is left alone; otherwise it gets SIGTERM, then SIGKILL if
    // it is still running after ten seconds.
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(10000)) {
            process_->kill();
            process_->waitForFinished(10000);
        }
    }
}

void xdotool(const QStringList& arguments)
{
    QProcess process;
    process.setProgram(QStringLiteral("xdotool"));
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    // A timeout, a crash and a nonzero exit code all throw, and the message carries the joined
    // arguments.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error("xdotool " + arguments.join(QLatin1Char(' ')).toStdString() + " failed");
    }
}

} // namespace tovrin::test
