// The real program at rest, with the default settings (automatic pronunciation on, into a null
// audio sink). The bundle of a build with TOVRIN_E2E_ENDPOINTS starts with a fresh home under
// openbox against the fake service, which also serves the main window's home page (a page that
// reports its first paint). This program measures, for 60 s each:
//   1. a background launch (a position request without "activate"): the runtime and the page are
//      never made, nothing of the web engine is loaded;
//   then, in a second run, after its first word (words every 3 s):
//   2. the main window open (as the first start opens it) with its web page loaded;
//   3. the main window closed (WM_DELETE_WINDOW, as its title bar's close button sends it): the
//      page and its renderer are released;
// and then the time from a reopen (a later start's hand-off) to the new page's first paint.
// Per process (the main process and each web engine process, found below it in /proc): CPU time
// per wall second in % of one core, context switches per second, threads, the mean and peak
// resident memory (RSS) and the mean proportional share (PSS, which adds up over processes
// sharing pages) sampled each second, and the shared objects mapped at the end. Goals (issue
// figures, compared by the reader): background main RSS <= 90 MB and PSS <= 45 MB; closed main
// PSS <= 80 MB with all processes' RSS together <= 250 MB. A report only; it checks no goal.
//
//   bench_ProgramIdle            5 s settling, 60 s measured per phase (needs DISPLAY: run it
//                                under scripts/test-environment)
//   bench_ProgramIdle --quick    2 s settling, 10 s measured (a smoke run)

#include "ProgramSupport/DesktopWindows.h"
#include "ProgramSupport/InstalledProgram.h"
#include "ProgramSupport/ProcessTree.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using namespace tovrin;
using namespace tovrin::bench;

const QString mainWindowTitle = QStringLiteral("Zentrovia - 澄屿");

struct Timing {
    int settleMs = 5000;
    int measuredMs = 60000;
};

struct Usage {
    QString kind;
    bool webEngine = false;
    double cpuStart = 0;
    double cpuEnd = 0;
    bool newcomer = false;
    double rssSum = 0;
    double rssPeak = 0;
    double pssSum = 0;
    int rssSamples = 0;
    long long switchesStart = 0;
    long long switchesEnd = 0;
    double threadsSum = 0;
    int sharedObjects = 0;
    bool alive = false;
};

// The home page the fake serves: it posts to "/bench/painted" after its first two frames.
const char* const homePage = R"HTML(<!doctype html><html><head><meta charset="utf-8"></head>
<body style="background:#eef4ee"><h1>澄屿</h1><script>
requestAnimationFrame(function(){requestAnimationFrame(function(){
var r=new XMLHttpRequest();r.open('POST','/bench/painted');r.send('{}');});});
</script></body></html>)HTML";

// One measuring window over the program's process tree.
void measure(const char* phase, const QProcess& program, const QString& report, const Timing& timing)
{
    const auto pid = static_cast<pid_t>(program.processId());
    std::map<pid_t, Usage> usage;
    for (const ProcessSample& process : processTree(pid)) {
        Usage& use = usage[process.pid];
        use = Usage{process.kind, process.webEngine, process.cpuSeconds, process.cpuSeconds};
        use.switchesStart = use.switchesEnd = process.contextSwitches;
    }
    const int cardsBefore = cardsReported(report);
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < timing.measuredMs && program.state() == QProcess::Running) {
        pause(1000);
        for (auto& [processID, use] : usage) {
            use.alive = false;
        }
        for (const ProcessSample& process : processTree(pid)) {
            auto [entry, added] = usage.try_emplace(process.pid);
            Usage& use = entry->second;
            if (added) {
                use = Usage{process.kind, process.webEngine, 0, 0, true};
            }
            use.cpuEnd = process.cpuSeconds;
            use.rssSum += process.rssMB;
            use.rssPeak = std::max(use.rssPeak, process.rssMB);
            use.pssSum += process.pssMB;
            use.switchesEnd = process.contextSwitches;
            use.threadsSum += process.threads;
            use.sharedObjects = process.sharedObjects;
            use.alive = true;
            ++use.rssSamples;
        }
    }
    if (program.state() != QProcess::Running) {
        throw std::runtime_error("the program ended while it was measured");
    }
    const double seconds = double(wall.elapsed()) / 1000.0;
    std::printf("\n%s: %.0f s measured, %d word cards shown\n", phase, seconds, cardsReported(report) - cardsBefore);
    std::printf("  %-10s %7s %8s %9s %8s %12s %12s %12s %8s\n", "process", "pid", "CPU %", "switch/s", "threads",
        "RSS mean MB", "RSS peak MB", "PSS mean MB", "objects");
    double webCPU = 0;
    double webRSS = 0;
    double webPSS = 0;
    double allRSS = 0;
    int helpersAlive = 0;
    int renderersAlive = 0;
    for (const auto& [processID, use] : usage) {
        if (use.rssSamples == 0) {
            continue;
        }
        const double cpu = (use.cpuEnd - use.cpuStart) / seconds * 100.0;
        const double switches = double(use.switchesEnd - use.switchesStart) / seconds;
        const double meanRSS = use.rssSum / use.rssSamples;
        const double meanPSS = use.pssSum / use.rssSamples;
        std::printf("  %-10s %7d %8.2f %9.1f %8.1f %12.1f %12.1f %12.1f %8d%s%s\n", qPrintable(use.kind),
            int(processID), cpu, switches, use.threadsSum / use.rssSamples, meanRSS, use.rssPeak, meanPSS,
            use.sharedObjects, use.newcomer ? "  (started during the window)" : "",
            use.alive ? "" : "  (ended during the window)");
        allRSS += meanRSS;
        if (use.webEngine) {
            webCPU += cpu;
            webRSS += meanRSS;
            webPSS += meanPSS;
        }
        if (use.alive && use.kind != QLatin1String("main")) {
            ++helpersAlive;
            renderersAlive += use.kind == QLatin1String("renderer") ? 1 : 0;
        }
    }
    std::printf("  %-10s %7s %8.2f %9s %8s %12.1f %12s %12.1f   (the web engine's processes together)\n", "web engine",
        "", webCPU, "", "", webRSS, "", webPSS);
    std::printf("  all processes together: RSS mean %.1f MB; helper processes alive at the end: %d (renderers: %d)\n",
        allRSS, helpersAlive, renderersAlive);
    const std::vector<QString> objects = sharedObjectsOf(pid);
    const bool engineLoaded = std::any_of(objects.begin(), objects.end(),
        [](const QString& path) { return path.contains(QLatin1String("libQt6WebEngineCore")); });
    std::printf("  main process: %zu shared objects mapped, web engine %s\n", objects.size(),
        engineLoaded ? "loaded" : "not loaded");
}

// A background launch: a position request without "activate" starts the program with nothing
// on screen and no runtime; its page is never made.
void measureBackgroundLaunch(InstalledProgram& installed, const Timing& timing)
{
    QTemporaryDir root;
    QProcess program;
    program.setProcessEnvironment(installed.environment(root.path()));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.start(installed.program(),
        {QStringLiteral("zentrovia://kvt/sync-position?v=1&request_id=3f2c1b0a-9e8d-4c7b-8a69-584736251001")});
    if (!program.waitForStarted(30000)) {
        throw std::runtime_error("the background launch does not start");
    }
    pause(timing.settleMs);
    measure("background launch (page never made)", program, installed.reportPath(), timing);
    stop(program);
}

int run(const Timing& timing)
{
    WindowManager windowManager;
    InstalledProgram installed;
    test::ScriptedAnswer page;
    page.body = homePage;
    page.contentType = "text/html; charset=utf-8";
    installed.service().http().route("GET", "/list/kvt-home.html", page);
    installed.service().http().route("POST", "/bench/painted", test::ScriptedAnswer{});
    const auto pagesPainted = [&] { return installed.service().http().requests("/bench/painted").size(); };

    measureBackgroundLaunch(installed, timing);

    QTemporaryDir root;
    const QProcessEnvironment environment = installed.environment(root.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.start(installed.program());
    if (!waitFor([&] { return firstWordAt(installed.reportPath()) || program.state() == QProcess::NotRunning; }, 90000)
        || program.state() != QProcess::Running) {
        throw std::runtime_error("the program reported no first word");
    }

    // The first start shows the main window itself; otherwise a second start hands over to the
    // first one, which then opens it.
    const auto mainWindows = [] { return viewableWindowsTitled(mainWindowTitle); };
    if (waitFor([&] { return !mainWindows().empty(); }, 10000)) {
        std::printf("main window: opened by the first start\n");
    } else {
        std::printf("main window: opened by a second start's hand-off\n");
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
            for (const ProcessSample& process : processTree(static_cast<pid_t>(program.processId()))) {
                if (process.webEngine && process.kind == QLatin1String("renderer")) {
                    return true;
                }
            }
            return false;
        },
        60000);
    std::printf("web page: %s\n", rendering ? "a web engine renderer runs" : "no web engine renderer runs");
    pause(timing.settleMs);
    measure("main window open", program, installed.reportPath(), timing);

    for (const std::uint32_t window : mainWindows()) {
        requestClose(window);
    }
    if (!waitFor([&] { return mainWindows().empty(); }, 30000)) {
        throw std::runtime_error("the main window does not close");
    }
    pause(timing.settleMs);
    measure("main window closed (page released)", program, installed.reportPath(), timing);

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
    std::printf("\nreopen: main window viewable after %.0f ms, its new page's first paint reported after %.0f ms\n",
        windowShown.value_or(-1), pageShown.value_or(-1));

    stop(program);
    std::printf("\nthe program ended with status %d\n", program.exitCode());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Timing timing;
    if (argc > 1 && std::strcmp(argv[1], "--quick") == 0) {
        timing = Timing{2000, 10000};
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_ProgramIdle: needs an X display (run it under scripts/test-environment)\n");
        return 2;
    }
    try {
        return run(timing);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_ProgramIdle: %s\n", error.what());
        return 1;
    }
}
