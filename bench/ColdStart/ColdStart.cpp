// Cold start of the program: exec until its first word is painted, 15 starts with a fresh HOME
// each (the file cache warm), beside three bare Qt programs measured in the same run, all under
// openbox. Prints the medians, the ratios and the shared objects each process has mapped when
// its first word is seen; the goal is Tovrin / BareWidgets (a plain Widgets window, no
// application attribute, that shows one word) <= 1.3 with no web view made before the first word
// (no web engine process runs when the report is seen). Tovrin / BareWidgetsShared is the ratio
// against the same window with the shared OpenGL context the program sets, and
// BareWidgetsShared / BareWidgets what that context costs at start on its own; BareWindow has the
// shared context and loads Qt Network and the web engine at exec, as a program linked to them.
// Needs a display (DISPLAY): run it under scripts/test-environment.

#include "ProgramSupport/InstalledProgram.h"
#include "ProgramSupport/ProcessTree.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

namespace {

using namespace tovrin::bench;

constexpr int runs = 15;

struct Start {
    double ms = 0;
    // The web engine's processes alive when the report was seen (a web view made before the
    // first word starts them).
    int webEngineProcesses = 0;
    // The shared objects the process had mapped when the report was seen.
    int sharedObjects = 0;
};

// Starts `program` with a fresh home below `root` and answers the time from exec to its report.
std::optional<Start> coldStart(
    const InstalledProgram& installed, const QString& program, const QStringList& arguments, const QString& root)
{
    const QString& report = installed.reportPath();
    QFile::remove(report);
    QProcess process;
    process.setProcessEnvironment(installed.environment(root));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    const double started = monotonicMs();
    process.start(program, arguments);
    std::optional<double> painted;
    waitFor([&] { return (painted = firstWordAt(report)) || process.state() == QProcess::NotRunning; }, 60000);
    std::optional<Start> start;
    if (painted) {
        const auto pid = static_cast<pid_t>(process.processId());
        start = Start{*painted - started, webEngineProcesses(processTree(pid)), int(sharedObjectsOf(pid).size())};
    }
    stop(process);
    return start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int run()
{
    WindowManager windowManager;
    InstalledProgram installed;
    struct Subject {
        const char* name;
        QString program;
        QStringList arguments;
        std::vector<double> times;
        std::vector<double> sharedObjects;
        int startsWithWebEngine = 0;
    };
    std::vector<Subject> subjects{
        {"Tovrin", installed.program(), {}, {}, {}},
        {"BareWidgets", QStringLiteral(TOVRIN_BARE_WIDGETS), {installed.reportPath()}, {}, {}},
        {"BareShared", QStringLiteral(TOVRIN_BARE_WIDGETS_SHARED), {installed.reportPath()}, {}, {}},
        {"BareWindow", QStringLiteral(TOVRIN_BARE_WINDOW), {installed.reportPath()}, {}, {}},
    };
    // The subjects take turns, so that a busier moment of the machine falls on all of them.
    for (int round = 0; round < runs; ++round) {
        for (auto& subject : subjects) {
            QTemporaryDir root;
            const auto start = coldStart(installed, subject.program, subject.arguments, root.path());
            if (!start) {
                std::fprintf(stderr, "bench_ColdStart: %s reported no first word\n", subject.name);
                return 1;
            }
            subject.times.push_back(start->ms);
            subject.sharedObjects.push_back(start->sharedObjects);
            subject.startsWithWebEngine += start->webEngineProcesses > 0 ? 1 : 0;
        }
    }
    for (const auto& subject : subjects) {
        const auto [fastest, slowest] = std::minmax_element(subject.times.begin(), subject.times.end());
        std::printf("%-12s median %7.1f ms over %d cold starts (fastest %.1f, slowest %.1f), %.0f shared objects "
                    "mapped at the first word\n",
            subject.name, median(subject.times), runs, *fastest, *slowest, median(subject.sharedObjects));
    }
    const double tovrin = median(subjects[0].times);
    const double widgets = median(subjects[1].times);
    const double shared = median(subjects[2].times);
    std::printf("Tovrin / BareWidgets = %.2f (against a plain Widgets window; goal <= 1.3)\n", tovrin / widgets);
    std::printf(
        "Tovrin / BareShared = %.2f (against the same window with the shared OpenGL context)\n", tovrin / shared);
    std::printf("BareShared / BareWidgets = %.2f (what the shared OpenGL context costs at start on its own)\n",
        shared / widgets);
    std::printf("BareWindow / BareWidgets = %.2f (Qt Network and the web engine loaded at exec)\n",
        median(subjects[3].times) / widgets);
    std::printf("web engine running at the first word: in %d of %d starts of Tovrin (goal: none)\n",
        subjects[0].startsWithWebEngine, runs);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_ColdStart: needs an X display (run it under scripts/test-environment)\n");
        return 2;
    }
    try {
        return run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_ColdStart: %s\n", error.what());
        return 2;
    }
}
