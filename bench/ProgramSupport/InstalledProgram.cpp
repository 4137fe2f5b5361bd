/*
 * Sets up an isolated run of the installed program for the benches. The constructor copies the
 * build's bundle into a temporary folder and writes an endpoints file beside it naming the fake
 * service, its web origin and a report path. `environment` builds a fresh home and runtime folder
 * below a given root and sends audio to the private sound server. `WindowManager` keeps openbox
 * running for its lifetime, and `stop` ends it. The free helpers read the report file and spin the
 * Qt event loop, so queued signals and timers keep running while a bench waits.
 */
#include "ProgramSupport/InstalledProgram.h"

#include "ProgramSupport/DesktopWindows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <ctime>
#include <stdexcept>
#include <unistd.h>

namespace tovrin::bench {

double monotonicMs()
{
    // The monotonic clock matches the program's "first-word" line; 12 s and 500000000 ns give
    // 12500.0 ms.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

namespace {

// A missing or unreadable report yields no lines rather than an error. The empty piece after a
// trailing newline matches no prefix.
QList<QByteArray> reportLines(const QString& report)
{
    QFile file(report);
    return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>{};
}

} // namespace

std::optional<double> firstWordAt(const QString& report)
{
    // Only the first matching line with a number that parses counts; one whose second word does
    // not parse is skipped and the search goes on. "first-word 1834.5 hello" gives 1834.5.
    for (const QByteArray& line : reportLines(report)) {
        if (line.startsWith("first-word ")) {
            bool ok = false;
            const double ms = line.split(' ').value(1).toDouble(&ok);
            if (ok) {
                return ms;
            }
        }
    }
    return std::nullopt;
}

int cardsReported(const QString& report)
{
    int cards = 0;
    // Each "card " line adds one, so the same word shown twice counts twice.
    for (const QByteArray& line : reportLines(report)) {
        cards += line.startsWith("card ") ? 1 : 0;
    }
    return cards;
}

bool waitFor(const std::function<bool()>& condition, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the deadline, so even a limit of 0 tests it once; false comes
    // only after a failed test past the limit.
    while (!condition()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        // A nested loop of about 2 ms lets queued events run between tests, where a plain sleep
        // would block them.
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void pause(int ms)
{
    // The event loop keeps running during the pause, unlike a thread sleep.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

InstalledProgram::InstalledProgram()
{
    const QString bundle = scratch_.filePath(QStringLiteral("Tovrin.app"));
    // `cp -a` keeps modes and links, so the copied executable stays runnable; any non-zero result
    // throws.
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral(TOVRIN_BUNDLE_DIR), bundle})
        != 0) {
        throw std::runtime_error("cannot copy the bundle " TOVRIN_BUNDLE_DIR);
    }
    report_ = scratch_.filePath(QStringLiteral("report.txt"));
    // The report path is set first because the endpoints file carries it to the program.
    const QJsonObject endpoints{{QStringLiteral("apiBase"), QString::fromStdString(service_.baseURL())},
        {QStringLiteral("webOrigin"), QString::fromStdString(service_.http().origin())},
        {QStringLiteral("report"), report_}};
    QFile file(scratch_.filePath(QStringLiteral("e2e-endpoints.json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(endpoints).toJson()) < 0) {
        throw std::runtime_error("cannot write e2e-endpoints.json");
    }
}

QString InstalledProgram::program() const
{
    return scratch_.filePath(QStringLiteral("Tovrin.app/Contents/MacOS/Tovrin"));
}

QProcessEnvironment InstalledProgram::environment(const QString& root) const
{
    // `mkpath` also creates `root` and `home` on the way to each nested folder.
    const QDir folder(root);
    for (const char* name : {"home/.local/share", "home/.cache", "home/.config", "runtime"}) {
        folder.mkpath(QString::fromLatin1(name));
    }
    // Owner-only access is the mode the XDG base directory rules require of a runtime folder.
    QFile::setPermissions(
        folder.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), folder.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("home/.local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder.filePath(QStringLiteral("home/.cache")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("home/.config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("PULSE_SERVER"), audio_.serverAddress());
    // Left unset, the program picks its platform plugin itself instead of inheriting the bench's.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (environment.contains(QStringLiteral("ASAN_OPTIONS"))) {
        // The web engine in a sanitizer build (not one to measure, but one that should run).
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            environment.value(QStringLiteral("ASAN_OPTIONS"))
                + QStringLiteral(":new_delete_type_mismatch=0:detect_leaks=0:strict_string_checks=0"));
    }
    if (::geteuid() == 0) {
        // The web engine's sandbox refuses to run as root.
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    }
    return environment;
}

WindowManager::WindowManager()
{
    // openbox's errors reach the bench's stderr; its standard output is discarded.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!process_.waitForStarted(30000)) {
        throw std::runtime_error("openbox does not start");
    }
    // The first window maps only once openbox manages the screen.
    if (!waitFor(hasWindowManager, 30000)) {
        throw std::runtime_error("openbox does not manage the screen");
    }
}

WindowManager::~WindowManager()
{
    // Ends openbox when the object goes out of scope.
    stop(process_);
}

void stop(QProcess& process)
{
    // A process that never started or has already ended is left alone.
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    // SIGTERM gets 20 s; after SIGKILL the wait is bounded at 5 s, and the function returns
    // whatever state follows.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace tovrin::bench
