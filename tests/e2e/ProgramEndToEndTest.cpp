// The program as a user runs it: the bundle's Tovrin started by QProcess with a fresh HOME and
// runtime folder, on a private X display with openbox and a null audio sink, against the
// stateful fake service of this process (reached through "e2e-endpoints.json" beside the
// bundle, which only a test build reads).

#include "fakes/PrivateDisplayEnvironment.h"
#include "fakes/PrivatePulseAudio.h"
#include "fakes/PrivateXServer.h"
#include "fakes/StatefulZentroviaService.h"
#include "model/JSONValue.h"
#include "testsupport/BatchFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace tovrin::test {
namespace {

const auto* display = testing::AddGlobalTestEnvironment(new PrivateDisplayEnvironment);

// Runs the event loop until the condition holds or `limit` passed (a bound for a broken
// program, not a timing requirement).
bool waitFor(const std::function<bool()>& condition, int limitMs = 90000)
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
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void saveScreenshot(const QString& name)
{
    const QString path = QStringLiteral(TOVRIN_TEST_OUTPUT_DIR "/%1.png").arg(name);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path)) << path.toStdString();
}

// One installed copy of the bundle with its own HOME, runtime folder and report file.
class InstalledProgram {
public:
    explicit InstalledProgram(StatefulZentroviaService& service)
    {
        root_.setAutoRemove(true);
        bundle_ = root_.filePath(QStringLiteral("Tovrin.app"));
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral(TOVRIN_BUNDLE_DIR), bundle_});
        copy.waitForFinished(60000);
        if (copy.exitCode() != 0) {
            throw std::runtime_error("cannot copy the bundle");
        }
        const QString origin = QString::fromStdString(service.http().origin());
        QJsonObject endpoints{{QStringLiteral("apiBase"), QString::fromStdString(service.baseURL())},
            {QStringLiteral("webOrigin"), origin}, {QStringLiteral("report"), reportPath()}};
        QFile file(root_.filePath(QStringLiteral("e2e-endpoints.json")));
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(endpoints).toJson());
        file.close();

        for (const char* folder : {"home", "home/.local/share", "home/.cache", "home/.config", "runtime"}) {
            QDir(root_.path()).mkpath(QString::fromLatin1(folder));
        }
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
        environment_.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // The web engine under the sanitizers (see DESIGN.md) and as root.
        environment_.insert(QStringLiteral("ASAN_OPTIONS"),
            qEnvironmentVariable("ASAN_OPTIONS")
                + QStringLiteral(":new_delete_type_mismatch=0:detect_leaks=0:strict_string_checks=0"));
        if (::geteuid() == 0) {
            environment_.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        }
    }

    QString program() const { return bundle_ + QStringLiteral("/Contents/MacOS/Tovrin"); }
    QString reportPath() const { return root_.filePath(QStringLiteral("report.txt")); }
    QString report() const { return readText(reportPath()); }
    QString dataFolder() const { return root_.filePath(QStringLiteral("home/.local/share/com.zentrovia.Tovrin")); }

    // Starts the program with launch links; the process belongs to `parent`.
    QProcess* start(const QStringList& links = {})
    {
        auto* process = new QProcess(&owner_);
        process->setProcessEnvironment(environment_);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(program(), links);
        return process;
    }

    // The word of the last "card" line of the report.
    QString lastCardReported() const
    {
        QString word;
        for (const QString& line : report().split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("card "))) {
                word = line.mid(5);
            }
        }
        return word;
    }

private:
    QTemporaryDir root_;
    QString bundle_;
    PrivatePulseAudio audio_;
    QProcessEnvironment environment_;
    QObject owner_;
};

class WindowManager {
public:
    WindowManager()
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        process_.waitForStarted(30000);
    }
    ~WindowManager()
    {
        process_.terminate();
        process_.waitForFinished(10000);
    }

private:
    QProcess process_;
};

TEST(ProgramEndToEnd, ShowsTheSampleWordTakesAHandOffAndQuitsCleanlyOnSIGTERM)
{
    WindowManager windowManager;
    StatefulZentroviaService service;
    InstalledProgram installed(service);

    // 1. The first start paints the first sample word.
    QProcess* program = installed.start();
    ASSERT_TRUE(program->waitForStarted(30000));
    ASSERT_TRUE(waitFor([&] {
        return installed.report().contains(QStringLiteral("first-word ")) || program->state() == QProcess::NotRunning;
    })) << installed.report().toStdString();
    ASSERT_EQ(program->state(), QProcess::Running);
    const QString firstWord = installed.report()
                                  .section(QLatin1Char('\n'), 0, -1)
                                  .split(QLatin1Char('\n'))
                                  .filter(QStringLiteral("first-word "))
                                  .value(0);
    EXPECT_TRUE(firstWord.endsWith(QStringLiteral(" serendipity"))) << firstWord.toStdString();
    // Let the windows settle before the screen is taken.
    waitFor([] { return false; }, 1500);
    saveScreenshot(QStringLiteral("e2e-first-word"));

    // 3. A second start hands its login link to the first over the local socket and exits 0;
    // the first asks before it signs in (Return answers "登录"), then shows the account's words.
    service.addLoginCode("e2e-code", "e2e-account");
    QProcess* second = installed.start({QStringLiteral("zentrovia://auth-callback?code=e2e-code")});
    ASSERT_TRUE(waitFor([&] { return second->state() == QProcess::NotRunning; }));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_EQ(program->state(), QProcess::Running);
    // The question takes the focus when it opens (the word windows, also titled "澄屿", never
    // do); Return is pressed once it has it.
    ASSERT_TRUE(waitFor([&] {
        QProcess active;
        active.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
        active.waitForFinished(30000);
        return QString::fromUtf8(active.readAllStandardOutput()).trimmed() == QStringLiteral("澄屿");
    })) << installed.report().toStdString();
    saveScreenshot(QStringLiteral("e2e-login-question"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitFor([&] { return installed.report().contains(QStringLiteral("card word1")); }))
        << installed.report().toStdString();
    EXPECT_EQ(service.http().requests(StatefulZentroviaService::authCallbackPath).size(), 1u);
    // The card is repainted after the word changed.
    waitFor([] { return false; }, 1500);
    saveScreenshot(QStringLiteral("e2e-after-login"));

    // 4. SIGTERM ends the program through its quit path: exit status 0, files written.
    program->terminate();
    ASSERT_TRUE(waitFor([&] { return program->state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    const QString settings = readText(installed.dataFolder() + QStringLiteral("/settings.json"));
    ASSERT_FALSE(settings.isEmpty());
    EXPECT_NO_THROW(JSONValue::parse(settings.toStdString()));
    // The report stays beside the screenshots.
    QFile::remove(QStringLiteral(TOVRIN_TEST_OUTPUT_DIR "/e2e-report.txt"));
    QFile::copy(installed.reportPath(), QStringLiteral(TOVRIN_TEST_OUTPUT_DIR "/e2e-report.txt"));
    // The cursor file names the last card the program showed.
    const QString last = installed.lastCardReported();
    ASSERT_TRUE(last.startsWith(QStringLiteral("word"))) << last.toStdString();
    QString cursor;
    QDirIterator files(
        installed.dataFolder(), {QStringLiteral("kvt-cursor.json")}, QDir::Files, QDirIterator::Subdirectories);
    if (files.hasNext()) {
        cursor = readText(files.next());
    }
    EXPECT_TRUE(cursor.contains(QString::fromStdString(itemID(last.mid(4).toInt())))) << cursor.toStdString();
}

} // namespace
} // namespace tovrin::test
