// The real program at rest. The bundle of a build with TOVRIN_E2E_ENDPOINTS starts with a fresh
// home under openbox against the fake service and shows the sample words at the default 3 s
// rotation. After its first word this program measures, for 60 s each:
//   1. the main window open (as the first start opens it) with its web page loaded;
//   2. the main window closed (WM_DELETE_WINDOW, as its title bar's close button sends it).
// Per process (the main process and each web engine process, found below it in /proc): CPU time
// per wall second in % of one core, and the mean and peak resident memory (RSS) and the mean
// proportional share (PSS, which adds up over processes sharing pages) sampled each second.
// A report only; it checks no goal.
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
#include <stdexcept>
#include <vector>

namespace {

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
};

// One measuring window over the program's process tree.
void measure(const char* phase, const QProcess& program, const QString& report, const Timing& timing)
{
    const auto pid = static_cast<pid_t>(program.processId());
    std::map<pid_t, Usage> usage;
    for (const ProcessSample& process : processTree(pid)) {
        usage[process.pid] = Usage{process.kind, process.webEngine, process.cpuSeconds, process.cpuSeconds};
    }
    const int cardsBefore = cardsReported(report);
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < timing.measuredMs && program.state() == QProcess::Running) {
        pause(1000);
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
            ++use.rssSamples;
        }
    }
    if (program.state() != QProcess::Running) {
        throw std::runtime_error("the program ended while it was measured");
    }
    const double seconds = double(wall.elapsed()) / 1000.0;
    std::printf("\n%s: %.0f s measured, %d word cards shown\n", phase, seconds, cardsReported(report) - cardsBefore);
    std::printf(
        "  %-10s %7s %8s %12s %12s %12s\n", "process", "pid", "CPU %", "RSS mean MB", "RSS peak MB", "PSS mean MB");
    double webCPU = 0;
    double webRSS = 0;
    double webPSS = 0;
    for (const auto& [processID, use] : usage) {
        if (use.rssSamples == 0) {
            continue;
        }
        const double cpu = (use.cpuEnd - use.cpuStart) / seconds * 100.0;
        const double meanRSS = use.rssSum / use.rssSamples;
        const double meanPSS = use.pssSum / use.rssSamples;
        std::printf("  %-10s %7d %8.2f %12.1f %12.1f %12.1f%s\n", qPrintable(use.kind), int(processID), cpu, meanRSS,
            use.rssPeak, meanPSS, use.newcomer ? "  (started during the window)" : "");
        if (use.webEngine) {
            webCPU += cpu;
            webRSS += meanRSS;
            webPSS += meanPSS;
        }
    }
    std::printf("  %-10s %7s %8.2f %12.1f %12s %12.1f   (the web engine's processes together)\n", "web engine", "",
        webCPU, webRSS, "", webPSS);
}

int run(const Timing& timing)
{
    WindowManager windowManager;
    InstalledProgram installed;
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
    measure("main window closed", program, installed.reportPath(), timing);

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
