// The real program at rest, into a private sound server with a null sink that stays up for the
// whole run. The bundle of a build with TOVRIN_E2E_ENDPOINTS starts with a fresh home under
// openbox against the fake service, which also serves the main window's home page (a page that
// reports its first paint). Measured for 60 s each, in this order:
//   1. a background launch (a position request without "activate"): the runtime and the page are
//      never made, nothing of the web engine is loaded;
//   2. word windows only, pronunciation on (the default settings): a start whose main window is
//      closed as soon as it shows, a word every 3 s, each pronounced; measured for a second
//      window right after the first, when each sample word has been pronounced (its recording
//      decoded) once before;
//   3. the same with pronunciation off (a settings file that says so, written before the start);
//   4. a start with the default settings, after its first word: the main window open (as the first
//      start opens it) with its web page loaded;
//   5. that main window closed (WM_DELETE_WINDOW, as its title bar's close button sends it): the
//      page and its renderer are released;
//   6. that window reopened by a later start's hand-off (with the time to the new page's first
//      paint);
// and the reference of the pronunciation: paplay of the same sample recordings (decoded once to
// WAV with lame), one every 3 s into the same server, for as long.
// Per phase, over all the program's processes (the web engine's helpers included): CPU time per
// wall second in % of one core, context switches per second summed over all threads (each one is
// a wakeup), and RSS; per process also threads, peak RSS, PSS and shared objects. The sound
// server's CPU is shown beside it (what the playing costs there, not the program's).
// A phase that should show words and shows few, an alert of the program (a dialog window), sound
// where pronunciation is off or silence where it is on, and a main window that does not open or
// close end the run with an error and no figures: such a run is not the program at rest.
// Goals printed with the figures: pronunciation on <= 1.0 % of a core, pronunciation off
// <= 0.3 %, background launch <= 0.05 % and <= 1 wakeup per 10 s. Memory goals, compared by the
// reader: background main RSS <= 90 MB and PSS <= 45 MB; closed main PSS <= 80 MB with all
// processes' RSS together <= 250 MB.
//
//   bench_ProgramIdle            5 s settling, 60 s measured per phase (needs DISPLAY: run it
//                                under scripts/test-environment)
//   bench_ProgramIdle --quick    2 s settling, 10 s measured (a smoke run)

#include "ProgramSupport/DesktopWindows.h"
#include "ProgramSupport/InstalledProgram.h"
#include "ProgramSupport/ProcessTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <map>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using namespace tovrin;
using namespace tovrin::bench;

const QString mainWindowTitle = QStringLiteral("Zentrovia - 澄屿");
constexpr int wordIntervalMs = 3000;
// A sample louder than this on the null sink's monitor is a pronunciation.
constexpr int soundLevel = 1000;

struct Timing {
    int settleMs = 5000;
    int measuredMs = 60000;
};

// What a phase must show to be a run of the program at rest as meant.
struct Expectation {
    // Word cards at the pace of the default interval (at least half of them).
    bool words = false;
    enum class Sound { any, heard, silent } sound = Sound::any;
    // No main window on screen at any sample.
    bool noMainWindow = false;
};

struct Figures {
    std::string phase;
    double seconds = 0;
    double cpuPercent = 0;
    double switchesPerSecond = 0;
    double rssMeanMB = 0;
    double rssPeakMB = 0;
    double serverCpuPercent = 0;
    int cards = 0;
};

// The home page the fake serves: it posts to "/bench/painted" after its first two frames.
const char* const homePage = R"HTML(<!doctype html><html><head><meta charset="utf-8"></head>
<body style="background:#eef4ee"><h1>澄屿</h1><script>
requestAnimationFrame(function(){requestAnimationFrame(function(){
var r=new XMLHttpRequest();r.open('POST','/bench/painted');r.send('{}');});});
</script></body></html>)HTML";

std::vector<std::uint32_t> mainWindows()
{
    return viewableWindowsTitled(mainWindowTitle);
}

// Ends the run when the program shows an alert.
void refuseAlerts(const char* phase, const Expectation& expected)
{
    if (expected.noMainWindow && !mainWindows().empty()) {
        throw std::runtime_error(std::string(phase) + ": the main window is on screen");
    }
    const std::vector<QString> dialogs = viewableDialogs();
    if (!dialogs.empty()) {
        throw std::runtime_error(std::string(phase) + ": the program shows an alert (\""
            + (dialogs.front().isEmpty() ? std::string("untitled") : dialogs.front().toStdString())
            + "\"): not a run at rest");
    }
}

// One measuring window over the program's process tree (and the sound server beside it).
Figures measure(const char* phase, const QProcess& program, InstalledProgram& installed, test::SinkRecording& sink,
    const Timing& timing, const Expectation& expected)
{
    refuseAlerts(phase, expected);
    const auto pid = static_cast<pid_t>(program.processId());
    TreeUsage usage(pid);
    TreeUsage server(static_cast<pid_t>(installed.audio().processId()));
    sink.resetPeak();
    const int cardsBefore = cardsReported(installed.reportPath());
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < timing.measuredMs && program.state() == QProcess::Running) {
        pause(1000);
        usage.sample();
        server.sample();
        sink.peak();
        refuseAlerts(phase, expected);
    }
    if (program.state() != QProcess::Running) {
        throw std::runtime_error(std::string(phase) + ": the program ended while it was measured");
    }
    const double seconds = double(wall.elapsed()) / 1000.0;
    Figures figures{phase, seconds, usage.cpuSeconds() / seconds * 100.0, double(usage.contextSwitches()) / seconds,
        usage.rssMeanMB(), usage.rssPeakMB(), server.cpuSeconds() / seconds * 100.0,
        cardsReported(installed.reportPath()) - cardsBefore};

    std::printf("\n%s: %.0f s measured, %d word cards shown, loudest sample on the sink %d\n", phase, seconds,
        figures.cards, sink.peak());
    std::printf("  %-10s %7s %8s %9s %8s %12s %12s %12s %8s\n", "process", "pid", "CPU %", "switch/s", "threads",
        "RSS mean MB", "RSS peak MB", "PSS mean MB", "objects");
    double webCPU = 0;
    double webRSS = 0;
    double webPSS = 0;
    int helpersAlive = 0;
    int renderersAlive = 0;
    for (const auto& [processID, use] : usage.processes()) {
        const double cpu = use.cpuSeconds / seconds * 100.0;
        std::printf("  %-10s %7d %8.2f %9.1f %8.1f %12.1f %12.1f %12.1f %8d%s%s\n", qPrintable(use.kind),
            int(processID), cpu, double(use.contextSwitches) / seconds, use.threadsMean, use.rssMeanMB, use.rssPeakMB,
            use.pssMeanMB, use.sharedObjects, use.newcomer ? "  (started during the window)" : "",
            use.alive ? "" : "  (ended during the window)");
        if (use.webEngine) {
            webCPU += cpu;
            webRSS += use.rssMeanMB;
            webPSS += use.pssMeanMB;
        }
        if (use.alive && use.kind != QLatin1String("main")) {
            ++helpersAlive;
            renderersAlive += use.kind == QLatin1String("renderer") ? 1 : 0;
        }
    }
    std::printf("  %-10s %7s %8.2f %9s %8s %12.1f %12s %12.1f   (the web engine's processes together)\n", "web engine",
        "", webCPU, "", "", webRSS, "", webPSS);
    std::printf("  all processes: CPU %.3f %% of a core, %.2f switches/s over all threads, RSS mean %.1f MB "
                "(peak %.1f MB); helpers alive at the end: %d (renderers: %d)\n",
        figures.cpuPercent, figures.switchesPerSecond, figures.rssMeanMB, figures.rssPeakMB, helpersAlive,
        renderersAlive);
    std::printf("  sound server beside it: CPU %.3f %% of a core\n", figures.serverCpuPercent);
    // Where the time and the wakeups went, per thread (a thread's CPU time is counted in
    // scheduler ticks, so a small share reads as 0 or one tick).
    std::printf("  busiest threads:  %-7s %7s %-24s %8s %9s\n", "pid", "tid", "name", "CPU %", "switch/s");
    int shown = 0;
    for (const TreeUsage::Thread& thread : usage.threads()) {
        if (shown++ == 12 || (thread.cpuSeconds <= 0 && thread.contextSwitches <= 0)) {
            break;
        }
        std::printf("                    %-7d %7d %-24s %8.3f %9.2f\n", int(thread.process), int(thread.id),
            qPrintable(thread.name), thread.cpuSeconds / seconds * 100.0, double(thread.contextSwitches) / seconds);
    }
    const std::vector<QString> objects = sharedObjectsOf(pid);
    const bool engineLoaded = std::any_of(objects.begin(), objects.end(),
        [](const QString& path) { return path.contains(QLatin1String("libQt6WebEngineCore")); });
    std::printf("  main process: %zu shared objects mapped, web engine %s\n", objects.size(),
        engineLoaded ? "loaded" : "not loaded");

    const int expectedCards = timing.measuredMs / wordIntervalMs;
    if (expected.words && figures.cards < expectedCards / 2) {
        throw std::runtime_error(std::string(phase) + ": " + std::to_string(figures.cards)
            + " word cards shown where about " + std::to_string(expectedCards) + " are due: not a run at rest");
    }
    if (expected.sound == Expectation::Sound::heard && sink.peak() <= soundLevel) {
        throw std::runtime_error(std::string(phase) + ": no pronunciation reached the sound server");
    }
    if (expected.sound == Expectation::Sound::silent && sink.peak() > soundLevel) {
        throw std::runtime_error(std::string(phase) + ": sound reached the sound server with pronunciation off");
    }
    return figures;
}

QProcess* startProgram(InstalledProgram& installed, const QString& root, const QStringList& arguments = {})
{
    auto* program = new QProcess(qApp);
    program->setProcessEnvironment(installed.environment(root));
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->setStandardOutputFile(QProcess::nullDevice());
    program->start(installed.program(), arguments);
    if (!program->waitForStarted(30000)) {
        throw std::runtime_error("the program does not start");
    }
    return program;
}

void waitForFirstWord(InstalledProgram& installed, const QProcess& program)
{
    if (!waitFor([&] { return firstWordAt(installed.reportPath()) || program.state() == QProcess::NotRunning; }, 90000)
        || program.state() != QProcess::Running) {
        throw std::runtime_error("the program reported no first word");
    }
}

// Asks every main window to close, each one that shows meanwhile, and again one still there 2 s
// later: a window closed right after its start may be shown again (the start's check that the
// window is on screen), as a new X window, before any look at the screen finds none.
void closeMainWindows(const char* when)
{
    std::map<std::uint32_t, double> asked;
    const bool closed = waitFor(
        [&] {
            const std::vector<std::uint32_t> windows = mainWindows();
            for (const std::uint32_t window : windows) {
                const auto [last, first] = asked.try_emplace(window, monotonicMs());
                if (first || monotonicMs() - last->second >= 2000) {
                    last->second = monotonicMs();
                    requestClose(window);
                }
            }
            return windows.empty();
        },
        30000);
    if (!closed) {
        std::string what = std::string("the main window does not close ") + when + " (asked:";
        for (const auto& [window, askedAt] : asked) {
            what += " " + std::to_string(window);
        }
        what += "; dialogs:";
        for (const QString& dialog : viewableDialogs()) {
            what += " \"" + dialog.toStdString() + "\"";
        }
        throw std::runtime_error(what + ")");
    }
}

// A background launch: a position request without "activate" starts the program with nothing
// on screen and no runtime; its page is never made.
Figures measureBackgroundLaunch(InstalledProgram& installed, test::SinkRecording& sink, const Timing& timing)
{
    QTemporaryDir root;
    QProcess* program = startProgram(installed, root.path(),
        {QStringLiteral("zentrovia://kvt/sync-position?v=1&request_id=3f2c1b0a-9e8d-4c7b-8a69-584736251001")});
    pause(timing.settleMs);
    const Figures figures = measure("background launch (page never made)", *program, installed, sink, timing,
        Expectation{false, Expectation::Sound::silent, true});
    stop(*program);
    delete program;
    return figures;
}

// A start whose main window is closed as soon as it shows: the word windows alone, with the
// settings file `settings` (none: the defaults). With `secondRound`, measured once more right
// after the first window, when every sample word has been shown (and its recording decoded)
// once before.
std::vector<Figures> measureWordWindowsOnly(InstalledProgram& installed, test::SinkRecording& sink,
    const Timing& timing, const char* phase, const std::optional<QByteArray>& settings, Expectation::Sound sound,
    const char* secondRound = nullptr)
{
    QTemporaryDir root;
    const QString data = QDir(root.path()).filePath(QStringLiteral("home/.local/share/com.zentrovia.Tovrin"));
    if (settings) {
        QDir().mkpath(data);
        QFile file(QDir(data).filePath(QStringLiteral("settings.json")));
        if (!file.open(QIODevice::WriteOnly) || file.write(*settings) != settings->size()) {
            throw std::runtime_error("cannot write the settings file");
        }
    }
    QFile::remove(installed.reportPath());
    QProcess* program = startProgram(installed, root.path());
    if (!waitFor([] { return !mainWindows().empty(); }, 60000)) {
        throw std::runtime_error(std::string(phase) + ": the main window never showed");
    }
    closeMainWindows("after the start");
    // A window closed while its launch is still under way may show again once it is done:
    // closed again until it stays closed.
    int reshown = 0;
    while (waitFor([] { return !mainWindows().empty(); }, timing.settleMs + 5000)) {
        if (++reshown > 5) {
            throw std::runtime_error(std::string(phase) + ": the main window keeps showing again");
        }
        closeMainWindows("after it showed again");
    }
    if (reshown > 0) {
        std::printf("\n%s: the main window closed after the start showed again %d time(s)\n", phase, reshown);
    }
    waitForFirstWord(installed, *program);
    pause(timing.settleMs);
    std::vector<Figures> figures{measure(phase, *program, installed, sink, timing, Expectation{true, sound, true})};
    if (secondRound) {
        figures.push_back(measure(secondRound, *program, installed, sink, timing, Expectation{true, sound, true}));
    }
    stop(*program);
    delete program;
    return figures;
}

// --- The reference: paplay at the pace of the words ---

// Runs in a child of its own (so that its children's use is all paplay's): plays the WAV files
// in turn, one every 3 s from now, for `seconds`, into `server`, and prints
// "<plays> <CPU seconds> <context switches> <peak RSS KB>" of the paplay processes.
int runPaplayReference(int seconds, const char* server, const std::vector<const char*>& files)
{
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const std::string serverArgument = std::string("--server=") + server;
    int plays = 0;
    for (long long due = 0; due < seconds * 1000LL; due += wordIntervalMs) {
        timespec at = start;
        at.tv_sec += static_cast<time_t>(due / 1000);
        at.tv_nsec += static_cast<long>(due % 1000) * 1000000L;
        if (at.tv_nsec >= 1000000000L) {
            at.tv_sec += 1;
            at.tv_nsec -= 1000000000L;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) { }
        const char* file = files[static_cast<std::size_t>(plays) % files.size()];
        char* const arguments[] = {
            const_cast<char*>("paplay"), const_cast<char*>(serverArgument.c_str()), const_cast<char*>(file), nullptr};
        pid_t child = 0;
        if (posix_spawnp(&child, "paplay", nullptr, nullptr, arguments, environ) != 0) {
            std::fprintf(stderr, "paplay does not start\n");
            return 1;
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "paplay failed on %s\n", file);
            return 1;
        }
        ++plays;
    }
    // Up to the end of the window, as the program's phases are measured.
    timespec end = start;
    end.tv_sec += seconds;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) { }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const auto secondsOf = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    std::printf("%d %.6f %ld %ld\n", plays, secondsOf(children.ru_utime) + secondsOf(children.ru_stime),
        children.ru_nvcsw + children.ru_nivcsw, children.ru_maxrss);
    return 0;
}

// The sample recordings of the bundle, decoded once to WAV (paplay plays what libsndfile reads).
std::vector<QString> decodedRecordings(const QTemporaryDir& folder)
{
    const QDir recordings(
        QStringLiteral(TOVRIN_BUNDLE_DIR "/Contents/Resources/ExperienceAudio"), QStringLiteral("*.mp3"));
    std::vector<QString> decoded;
    for (const QString& name : recordings.entryList(QDir::Files, QDir::Name)) {
        const QString wav = folder.filePath(QString(name).replace(QStringLiteral(".mp3"), QStringLiteral(".wav")));
        if (QProcess::execute(QStringLiteral("lame"),
                {QStringLiteral("--quiet"), QStringLiteral("--decode"), recordings.filePath(name), wav})
            != 0) {
            throw std::runtime_error("lame cannot decode " + name.toStdString());
        }
        decoded.push_back(wav);
    }
    if (decoded.empty()) {
        throw std::runtime_error("no sample recordings in " TOVRIN_BUNDLE_DIR);
    }
    return decoded;
}

Figures measurePaplayReference(InstalledProgram& installed, test::SinkRecording& sink, const Timing& timing)
{
    QTemporaryDir folder;
    const std::vector<QString> files = decodedRecordings(folder);
    QStringList arguments{QStringLiteral("--paplay-reference"), QString::number(timing.measuredMs / 1000),
        installed.audio().serverAddress()};
    for (const QString& file : files) {
        arguments.append(file);
    }
    TreeUsage server(static_cast<pid_t>(installed.audio().processId()));
    sink.resetPeak();
    QProcess reference;
    reference.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer wall;
    wall.start();
    reference.start(QCoreApplication::applicationFilePath(), arguments);
    if (!waitFor(
            [&] {
                server.sample();
                sink.peak();
                return reference.state() == QProcess::NotRunning;
            },
            timing.measuredMs + 60000)) {
        throw std::runtime_error("the paplay reference does not end");
    }
    const double seconds = double(wall.elapsed()) / 1000.0;
    int plays = 0;
    double cpu = 0;
    long switches = 0;
    long peakKB = 0;
    if (reference.exitCode() != 0
        || std::sscanf(
               reference.readAllStandardOutput().constData(), "%d %lf %ld %ld", &plays, &cpu, &switches, &peakKB)
            != 4) {
        throw std::runtime_error("the paplay reference failed");
    }
    if (sink.peak() <= soundLevel) {
        throw std::runtime_error("the paplay reference reached no sound to the sound server");
    }
    const double measured = timing.measuredMs / 1000.0;
    Figures figures{"paplay reference", measured, cpu / measured * 100.0, double(switches) / measured, 0,
        double(peakKB) / 1024.0, server.cpuSeconds() / seconds * 100.0, plays};
    std::printf("\npaplay reference: %d plays of %zu decoded sample recordings, one every %d s over %.0f s\n", plays,
        files.size(), wordIntervalMs / 1000, measured);
    std::printf("  all paplay processes: CPU %.3f %% of a core, %.2f switches/s over all threads, peak RSS of one "
                "%.1f MB\n",
        figures.cpuPercent, figures.switchesPerSecond, figures.rssPeakMB);
    std::printf("  sound server beside it: CPU %.3f %% of a core\n", figures.serverCpuPercent);
    return figures;
}

void printSummary(const std::vector<Figures>& phases, const Figures& reference, bool quick)
{
    std::printf("\nsummary (all the program's processes; switches over all threads)%s\n",
        quick ? " — a quick run, not the measurement" : "");
    std::printf("  %-42s %9s %10s %12s %12s %10s %8s\n", "phase", "CPU %", "switch/s", "RSS mean MB", "RSS peak MB",
        "server %", "cards");
    for (const Figures& phase : phases) {
        std::printf("  %-42s %9.3f %10.2f %12.1f %12.1f %10.3f %8d\n", phase.phase.c_str(), phase.cpuPercent,
            phase.switchesPerSecond, phase.rssMeanMB, phase.rssPeakMB, phase.serverCpuPercent, phase.cards);
    }
    std::printf("  %-42s %9.3f %10.2f %12s %12.1f %10.3f %8d\n", "paplay reference (plays)", reference.cpuPercent,
        reference.switchesPerSecond, "", reference.rssPeakMB, reference.serverCpuPercent, reference.cards);

    const auto goal = [](const char* what, double value, double limit, const char* unit) {
        std::printf(
            "  %-56s %9.3f %-10s goal <= %-6g %s\n", what, value, unit, limit, value <= limit ? "met" : "MISSED");
    };
    std::printf("\ngoals\n");
    goal("background launch: CPU", phases[0].cpuPercent, 0.05, "% of core");
    goal("background launch: wakeups per 10 s", phases[0].switchesPerSecond * 10, 1, "");
    goal("word windows only, pronunciation on: CPU", phases[1].cpuPercent, 1.0, "% of core");
    goal("pronunciation on, second round: CPU", phases[2].cpuPercent, 1.0, "% of core");
    goal("word windows only, pronunciation off: CPU", phases[3].cpuPercent, 0.3, "% of core");
    if (reference.cpuPercent > 0) {
        std::printf("  pronunciation on: the program's CPU / paplay's at the same pace = %.2f (first round), "
                    "%.2f (second round)\n",
            phases[1].cpuPercent / reference.cpuPercent, phases[2].cpuPercent / reference.cpuPercent);
    }
}

int run(const Timing& timing, bool quick)
{
    WindowManager windowManager;
    InstalledProgram installed;
    test::SinkRecording sink(installed.audio().serverAddress());
    test::ScriptedAnswer page;
    page.body = homePage;
    page.contentType = "text/html; charset=utf-8";
    installed.service().http().route("GET", "/list/kvt-home.html", page);
    installed.service().http().route("POST", "/bench/painted", test::ScriptedAnswer{});
    const auto pagesPainted = [&] { return installed.service().http().requests("/bench/painted").size(); };

    std::vector<Figures> phases;
    phases.push_back(measureBackgroundLaunch(installed, sink, timing));
    for (const std::vector<Figures>& measured :
        {measureWordWindowsOnly(installed, sink, timing, "word windows only, pronunciation on", std::nullopt,
             Expectation::Sound::heard, "pronunciation on, second round"),
            measureWordWindowsOnly(installed, sink, timing, "word windows only, pronunciation off",
                QByteArray(R"({"autoPlayPronunciation": false})"), Expectation::Sound::silent)}) {
        phases.insert(phases.end(), measured.begin(), measured.end());
    }

    QTemporaryDir root;
    QFile::remove(installed.reportPath());
    QProcess* program = startProgram(installed, root.path());
    waitForFirstWord(installed, *program);
    const QProcessEnvironment environment = installed.environment(root.path());

    // The first start shows the main window itself; otherwise a second start hands over to the
    // first one, which then opens it.
    if (waitFor([&] { return !mainWindows().empty(); }, 10000)) {
        std::printf("\nmain window: opened by the first start\n");
    } else {
        std::printf("\nmain window: opened by a second start's hand-off\n");
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(installed.program());
        second.waitForFinished(30000);
        if (!waitFor([&] { return !mainWindows().empty(); }, 30000)) {
            throw std::runtime_error("the main window does not open");
        }
    }
    // The page is loaded once the web engine runs a renderer.
    const bool rendering = waitFor(
        [&] {
            for (const ProcessSample& process : processTree(static_cast<pid_t>(program->processId()))) {
                if (process.webEngine && process.kind == QLatin1String("renderer")) {
                    return true;
                }
            }
            return false;
        },
        60000);
    if (!rendering) {
        throw std::runtime_error("the main window's page runs no web engine renderer");
    }
    pause(timing.settleMs);
    phases.push_back(
        measure("main window open", *program, installed, sink, timing, Expectation{true, Expectation::Sound::heard}));

    closeMainWindows("from its title bar");
    pause(timing.settleMs);
    phases.push_back(measure("main window closed (page released)", *program, installed, sink, timing,
        Expectation{true, Expectation::Sound::heard, true}));

    // Reopened by a later start: the loading view, then a new page.
    const std::size_t paintedBefore = pagesPainted();
    const double reopened = monotonicMs();
    QProcess reopen;
    reopen.setProcessEnvironment(environment);
    reopen.start(installed.program());
    std::optional<double> windowShown;
    std::optional<double> pageShown;
    waitFor(
        [&] {
            if (!windowShown && !mainWindows().empty()) {
                windowShown = monotonicMs() - reopened;
            }
            if (!pageShown && pagesPainted() > paintedBefore) {
                pageShown = monotonicMs() - reopened;
            }
            return windowShown && pageShown;
        },
        60000);
    reopen.waitForFinished(30000);
    if (!windowShown || !pageShown) {
        throw std::runtime_error("the reopened main window or its page never showed");
    }
    std::printf("\nreopen: main window viewable after %.0f ms, its new page's first paint reported after %.0f ms\n",
        *windowShown, *pageShown);
    pause(timing.settleMs);
    phases.push_back(measure(
        "main window reopened", *program, installed, sink, timing, Expectation{true, Expectation::Sound::heard}));

    stop(*program);
    std::printf("\nthe program ended with status %d\n", program->exitCode());
    delete program;

    const Figures reference = measurePaplayReference(installed, sink, timing);
    printSummary(phases, reference, quick);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 4 && std::strcmp(argv[1], "--paplay-reference") == 0) {
        return runPaplayReference(std::atoi(argv[2]), argv[3], std::vector<const char*>(argv + 4, argv + argc));
    }
    QCoreApplication application(argc, argv);
    Timing timing;
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (quick) {
        timing = Timing{2000, 10000};
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_ProgramIdle: needs an X display (run it under scripts/test-environment)\n");
        return 2;
    }
    try {
        return run(timing, quick);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_ProgramIdle: FAILED, no figures: %s\n", error.what());
        return 1;
    }
}
