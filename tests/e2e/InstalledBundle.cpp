/*
 * Helpers for end-to-end tests that run the installed app bundle on a real X display. Free
 * functions query windows through xdotool, poll a condition while Qt events keep flowing, read
 * files and save full-screen screenshots. InstalledBundle copies the bundle into a temporary root
 * and writes an endpoints file pointing the app at the stateful fake service. It also builds an
 * environment with private home, XDG and runtime folders and an audio server, then starts app
 * processes owned by the object. WindowManager runs openbox for as long as it lives.
 */
#include "InstalledBundle.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tovrin::test {

// Returns an empty string on a timeout after 30 s, an abnormal exit or a nonzero exit code, so
// failure looks the same as empty output.
QString xdotoolOutput(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString activeWindowName()
{
    return xdotoolOutput({QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
}

QStringList visibleMainWindows()
{
    // Yields the ids of visible windows whose name starts with "Zentrovia - ", one per output
    // line. The list is empty when none exist or xdotool fails.
    return xdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                             QStringLiteral("^Zentrovia - ")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Checks the condition before the clock, so it runs at least once even with a limit of 0. Between
// checks, a local event loop runs for 20 ms so process output and timers are still handled.
bool waitFor(const std::function<bool()>& condition, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QString readText(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty string.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void saveScreenshot(const QString& name)
{
    const QString path = QStringLiteral(TOVRIN_TEST_OUTPUT_DIR "/%1.png").arg(name);
    // Window id 0 grabs the whole screen, and the image goes to the test output folder.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path)) << path.toStdString();
}

InstalledBundle::InstalledBundle(StatefulZentroviaService& service)
{
    // Deletes the whole temporary root, copied bundle included, when the object is destroyed.
    root_.setAutoRemove(true);
    bundle_ = root_.filePath(QStringLiteral("Tovrin.app"));
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral(TOVRIN_BUNDLE_DIR), bundle_});
    copy.waitForFinished(60000);
    if (copy.exitCode() != 0) {
        throw std::runtime_error("cannot copy the bundle");
    }
    // Writes the fake service's API base and web origin, and the report path, to a file at the
    // root beside the bundle.
    const QJsonObject endpoints{{QStringLiteral("apiBase"), QString::fromStdString(service.baseURL())},
        {QStringLiteral("webOrigin"), QString::fromStdString(service.http().origin())},
        {QStringLiteral("report"), reportPath()}};
    QFile file(root_.filePath(QStringLiteral("e2e-endpoints.json")));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(endpoints).toJson());
    file.close();

    // mkpath creates missing parents, so the order of these folders does not matter.
    for (const char* folder : {"home", "home/.local/share", "home/.cache", "home/.config", "runtime"}) {
        QDir(root_.path()).mkpath(QString::fromLatin1(folder));
    }
    // Leaves the runtime folder accessible to its owner only, as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(
        root_.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert(QStringLiteral("HOME"), root_.filePath(QStringLiteral("home")));
    environment_.insert(QStringLiteral("XDG_DATA_HOME"), root_.filePath(QStringLiteral("home/.local/share")));
    environment_.insert(QStringLiteral("XDG_CACHE_HOME"), root_.filePath(QStringLiteral("home/.cache")));
    environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), root_.filePath(QStringLiteral("home/.config")));
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath(QStringLiteral("runtime")));
    environment_.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    environment_.insert(QStringLiteral("PULSE_SERVER"), audio_.serverAddress());
    // With no forced platform plugin, the app uses its default and the inherited DISPLAY.
    environment_.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The web engine under the sanitizers (see DESIGN.md).
    environment_.insert(QStringLiteral("ASAN_OPTIONS"),
        qEnvironmentVariable("ASAN_OPTIONS")
            + QStringLiteral(":new_delete_type_mismatch=0:detect_leaks=0:strict_string_checks=0"));
}

QProcess* InstalledBundle::start(const QStringList& links)
{
    // Parented to owner_, so each started process is freed along with the bundle object.
    auto* process = new QProcess(&owner_);
    process->setProcessEnvironment(environment_);
    // The app's stdout and stderr go straight to the test's own output.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(program(), links);
    return process;
}

WindowManager::WindowManager()
{
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts openbox without session management and waits up to 30 s for it to start.
    process_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    process_.waitForStarted(30000);
}

WindowManager::~WindowManager()
{
    // Asks openbox to exit, then waits up to 10 s.
    process_.terminate();
    process_.waitForFinished(10000);
}

} // namespace tovrin::test
