// The runtime at rest. Two children of this program run side by side: the runtime rotating
// through the sample experience with the default settings (a word every 3 s, each pronounced by
// the program's own speech into a private sound server with a null sink) and no main window, and
// a bare Qt program that shows one tool window and runs a 3 s timer. Each measures its CPU time
// per wall second and its peak resident memory over the measuring window after a warm-up; this
// program reports both, refuses a run in which the runtime showed an alert, showed few words or
// played nothing that reached the sound server, and checks the goals:
//   CPU of the runtime <= 0.5 % of one core;
//   peak RSS of the runtime <= 60 MB and <= the bare program's + 30 MB.
//
//   bench_RuntimeIdle            10 s warm-up, 60 s measured (needs a display, or
//                                QT_QPA_PLATFORM=offscreen)
//   bench_RuntimeIdle --quick    2 s warm-up, 10 s measured (a smoke run; not the goal)

#include "app/AppRuntime.h"
#include "app/ProtocolRouter.h"
#include "app/adapters/SpeechAdapter.h"
#include "fakes/PrivatePulseAudio.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace tovrin;
using Seconds = std::chrono::duration<double>;

struct Timing {
    std::chrono::seconds warmUp{10};
    std::chrono::seconds measured{60};
};

// --- Stand-ins for the neighbours: they do nothing, as idle windows cost nothing here ---

class IdleWordWindows : public WordWindows {
public:
    void apply(const AppSettings&) override { }
    void setTemporarilyHidden(bool) override { }
    void show(const WordDisplay&, bool, bool) override { ++shown; }
    void updateVisibility() override { }
    int shown = 0;
};
class IdleHotKeys : public HotKeys {
public:
    bool configure(const std::optional<std::string>&, const std::optional<std::string>&,
        const std::optional<std::string>&, Action, Action, Action, Action, const FailureHandler&) override
    {
        return true;
    }
    void unregisterAll() override { }
};
// Counts the alerts the runtime would show (a failed pronunciation shows one) and dismisses them.
class CountingAlerts : public AlertPresenter {
public:
    QCoro::Task<int> present(Alert alert) override
    {
        ++shown;
        std::fprintf(stderr, "alert: %s %s\n", qPrintable(alert.messageText), qPrintable(alert.informativeText));
        co_return -1;
    }
    int shown = 0;
};
class IdleCorner : public CornerTrigger {
public:
    void apply(bool) override { }
};
class IdleQuickCapture : public QuickCapture {
public:
    void apply(KVTShakeSensitivity) override { }
    void setStarted(bool) override { }
    void updateEventMonitors() override { }
    void stop() override { }
};

// --- Measuring ---

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Peak resident set size in MB (VmHWM).
double peakResidentMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// Waits through the warm-up, then measures over the window and prints "<cpu share> <peak MB>".
void measure(const Timing& timing, std::function<void()> atEnd = {})
{
    auto* start = new QTimer(qApp);
    start->setSingleShot(true);
    QObject::connect(start, &QTimer::timeout, qApp, [timing, atEnd] {
        const double cpuAtStart = cpuSeconds();
        const auto wallAtStart = std::chrono::steady_clock::now();
        QTimer::singleShot(timing.measured, qApp, [cpuAtStart, wallAtStart, atEnd] {
            const double wall = Seconds(std::chrono::steady_clock::now() - wallAtStart).count();
            const double share = (cpuSeconds() - cpuAtStart) / wall;
            std::printf("%.6f %.1f\n", share, peakResidentMB());
            std::fflush(stdout);
            if (atEnd) {
                atEnd();
            }
            QCoreApplication::exit(0);
        });
    });
    start->start(timing.warmUp);
}

int runReference(int argc, char** argv, const Timing& timing)
{
    QApplication application(argc, argv);
    QLabel window(QStringLiteral("word"));
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.resize(320, 80);
    window.show();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &window, [&] { window.setText(QString::number(++ticks)); });
    timer.start(std::chrono::seconds(3));
    measure(timing);
    return application.exec();
}

int runRuntime(int argc, char** argv, const Timing& timing)
{
    QApplication application(argc, argv);
    QTemporaryDir root;
    const QString resources = root.filePath(QStringLiteral("Tovrin.app/Contents/Resources"));
    QDir().mkpath(resources + QStringLiteral("/ExperienceAudio"));
    for (const char* name : {"ClientExperience.json", "ClientExperienceCover.png"}) {
        QFile::copy(QStringLiteral(TOVRIN_SOURCE_RESOURCES "/") + QLatin1String(name),
            resources + QLatin1Char('/') + QLatin1String(name));
    }
    // The sample words' recordings the build made.
    const QDir recordings(QStringLiteral(TOVRIN_EXPERIENCE_AUDIO_DIR));
    for (const QString& name : recordings.entryList(QDir::Files)) {
        QFile::copy(recordings.filePath(name), resources + QStringLiteral("/ExperienceAudio/") + name);
    }
    // No settings file: the default settings, automatic pronunciation on.
    const QString data = root.filePath(QStringLiteral("data"));
    QDir().mkpath(data);

    AppEnvironment environment;
    // Nothing listens there: the startup event fails at once, and the sample needs no service.
    environment.apiBase = QUrl(QStringLiteral("http://127.0.0.1:9/api"));
    environment.webOrigin = QUrl(QStringLiteral("http://127.0.0.1:9"));
    environment.legacyWebOrigin = QUrl(QStringLiteral("http://127.0.0.1:9"));
    environment.dataFolder = data;
    environment.cacheFolder = root.filePath(QStringLiteral("cache"));
    environment.bundleFolder = root.filePath(QStringLiteral("Tovrin.app"));
    environment.keychainService = QStringLiteral("com.zentrovia.Tovrin.bench");

    RuntimeServices services;
    auto windows = std::make_unique<IdleWordWindows>();
    IdleWordWindows* shown = windows.get();
    services.wordWindows = std::move(windows);
    services.hotKeys = std::make_unique<IdleHotKeys>();
    services.quickCapture = std::make_unique<IdleQuickCapture>();
    const QString bundle = environment.bundleFolder;
    services.makeSpeech = [bundle] { return std::make_unique<SpeechAdapter>(bundle); };
    auto alerts = std::make_unique<CountingAlerts>();
    CountingAlerts* alerted = alerts.get();
    services.alerts = std::move(alerts);
    services.makeCornerTrigger = [] { return std::make_unique<IdleCorner>(); };

    ProtocolRouter router;
    AppRuntime runtime(environment, std::move(services), router);
    runtime.start();
    int shownBefore = 0;
    QTimer::singleShot(timing.warmUp, qApp, [shown, &shownBefore] { shownBefore = shown->shown; });
    measure(timing, [shown, alerted, &shownBefore] {
        std::fprintf(stderr, "words shown: %d, alerts: %d\n", shown->shown - shownBefore, alerted->shown);
        // Read by the driver: a run with an alert or without words is not one at rest.
        std::printf("%d %d\n", shown->shown - shownBefore, alerted->shown);
        std::fflush(stdout);
    });
    return application.exec();
}

struct Result {
    double cpuShare = 0;
    double peakMB = 0;
    // The runtime's only: words shown and alerts over the window.
    int words = 0;
    int alerts = 0;
};

// Starts this program in `mode` with the sound server `audio`.
std::unique_ptr<QProcess> child(const char* program, const char* mode, bool quick, const QString& audio)
{
    auto process = std::make_unique<QProcess>();
    QStringList arguments{QString::fromLatin1(mode)};
    if (quick) {
        arguments.append(QStringLiteral("--quick"));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), audio);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QString::fromLocal8Bit(program), arguments);
    return process;
}

// The result lines of an ended child.
std::optional<Result> resultOf(QProcess& process, bool runtime)
{
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    Result result;
    const QByteArray output = process.readAllStandardOutput();
    const int expected = runtime ? 4 : 2;
    if (std::sscanf(
            output.constData(), "%lf %lf %d %d", &result.cpuShare, &result.peakMB, &result.words, &result.alerts)
        < expected) {
        return std::nullopt;
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    for (int index = 1; index < argc; ++index) {
        quick = quick || std::strcmp(argv[index], "--quick") == 0;
    }
    Timing timing;
    if (quick) {
        timing = {std::chrono::seconds(2), std::chrono::seconds(10)};
    }
    if (argc > 1 && std::strcmp(argv[1], "reference") == 0) {
        return runReference(argc, argv, timing);
    }
    if (argc > 1 && std::strcmp(argv[1], "runtime") == 0) {
        return runRuntime(argc, argv, timing);
    }

    QCoreApplication driver(argc, argv);
    std::unique_ptr<tovrin::test::PrivatePulseAudio> audio;
    std::unique_ptr<tovrin::test::SinkRecording> sink;
    try {
        audio = std::make_unique<tovrin::test::PrivatePulseAudio>();
        sink = std::make_unique<tovrin::test::SinkRecording>(audio->serverAddress());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "no private sound server: %s\n", error.what());
        return 2;
    }
    // Side by side, so both see the same machine.
    const auto referenceChild = child(argv[0], "reference", quick, audio->serverAddress());
    const auto runtimeChild = child(argv[0], "runtime", quick, audio->serverAddress());
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        sink->peak();
        if (referenceChild->state() == QProcess::NotRunning && runtimeChild->state() == QProcess::NotRunning) {
            loop.quit();
        }
    });
    poll.start(200);
    loop.exec();
    const std::optional<Result> reference = resultOf(*referenceChild, false);
    const std::optional<Result> runtime = resultOf(*runtimeChild, true);
    if (!reference || !runtime) {
        std::fprintf(stderr, "a measuring child failed\n");
        return 2;
    }
    // The figures are those of the runtime at rest only when it rotated and pronounced as it does
    // with the default settings.
    const int loudest = sink->peak();
    const int due = static_cast<int>(timing.measured.count() / 3);
    if (runtime->alerts > 0 || runtime->words < due / 2 || loudest <= 1000) {
        std::fprintf(stderr,
            "not a run at rest: %d alerts, %d words shown where about %d are due, loudest sample on the sink %d\n",
            runtime->alerts, runtime->words, due, loudest);
        return 2;
    }
    std::printf("runtime: %d words shown in the window, pronounced (loudest sample on the null sink %d)\n",
        runtime->words, loudest);
    std::printf("                                            CPU per wall second   peak RSS\n");
    std::printf("runtime (fake windows, pronunciation on)   %8.3f %%          %6.1f MB\n", runtime->cpuShare * 100,
        runtime->peakMB);
    std::printf("bare Qt tool window                        %8.3f %%          %6.1f MB\n", reference->cpuShare * 100,
        reference->peakMB);
    const bool cpu = runtime->cpuShare <= 0.005;
    const bool memory = runtime->peakMB <= 60.0 && runtime->peakMB <= reference->peakMB + 30.0;
    std::printf("goal CPU <= 0.5 %%: %s; goal RSS <= 60 MB and <= bare + 30 MB: %s%s\n", cpu ? "met" : "MISSED",
        memory ? "met" : "MISSED", quick ? " (quick run: not the measurement)" : "");
    return cpu && memory ? 0 : 1;
}
