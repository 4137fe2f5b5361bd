// Cold start of the program: exec until its first word is painted, 15 starts with a fresh HOME
// each (the file cache warm), beside two bare Qt programs measured in the same run. Prints the
// medians and the ratios; the goal is Tovrin / BareWindow <= 1.3. Needs a display (DISPLAY).

#include "fakes/StatefulZentroviaService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int runs = 15;

double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

std::optional<double> reportedFirstWord(const QString& report)
{
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("first-word ")) {
            return line.split(' ').value(1).toDouble();
        }
    }
    return std::nullopt;
}

// Starts `program` with a fresh HOME in `root` and answers the time from exec to its report.
std::optional<double> coldStart(
    const QString& program, const QStringList& arguments, const QString& root, const QString& report)
{
    for (const char* folder : {"home", "runtime"}) {
        QDir(root).mkpath(QString::fromLatin1(folder));
    }
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        environment.remove(QString::fromLatin1(name));
    }
    if (::geteuid() == 0) {
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    const double started = monotonicMs();
    process.start(program, arguments);
    std::optional<double> painted;
    QElapsedTimer limit;
    limit.start();
    while (
        !(painted = reportedFirstWord(report)) && limit.elapsed() < 60000 && process.state() != QProcess::NotRunning) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    process.terminate();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (!painted) {
        return std::nullopt;
    }
    return *painted - started;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_ColdStart: needs an X display (run it under xvfb-run -a)\n");
        return 2;
    }
    tovrin::test::StatefulZentroviaService service;
    QTemporaryDir scratch;
    const QString installed = scratch.filePath(QStringLiteral("Tovrin.app"));
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral(TOVRIN_BUNDLE_DIR), installed})
        != 0) {
        std::fprintf(stderr, "bench_ColdStart: cannot copy the bundle\n");
        return 2;
    }
    const QString report = scratch.filePath(QStringLiteral("report.txt"));
    QJsonObject endpoints{{QStringLiteral("apiBase"), QString::fromStdString(service.baseURL())},
        {QStringLiteral("webOrigin"), QString::fromStdString(service.http().origin())},
        {QStringLiteral("report"), report}};
    QFile file(scratch.filePath(QStringLiteral("e2e-endpoints.json")));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(endpoints).toJson());
    file.close();

    struct Subject {
        const char* name;
        QString program;
        QStringList arguments;
        std::vector<double> times;
    };
    std::vector<Subject> subjects{
        {"Tovrin", installed + QStringLiteral("/Contents/MacOS/Tovrin"), {}, {}},
        {"BareWindow", QStringLiteral(TOVRIN_BARE_WINDOW), {report}, {}},
        {"BareWidgets", QStringLiteral(TOVRIN_BARE_WIDGETS), {report}, {}},
    };
    for (int run = 0; run < runs; ++run) {
        for (auto& subject : subjects) {
            QFile::remove(report);
            QTemporaryDir root;
            const auto time = coldStart(subject.program, subject.arguments, root.path(), report);
            if (!time) {
                std::fprintf(stderr, "bench_ColdStart: %s reported no first word\n", subject.name);
                return 1;
            }
            subject.times.push_back(*time);
        }
    }
    for (const auto& subject : subjects) {
        std::printf("%-12s median %.1f ms over %d cold starts\n", subject.name, median(subject.times), runs);
    }
    const double tovrin = median(subjects[0].times);
    std::printf("Tovrin / BareWindow  = %.2f (goal <= 1.3)\n", tovrin / median(subjects[1].times));
    std::printf("Tovrin / BareWidgets = %.2f (the web engine's share of start-up shows here)\n",
        tovrin / median(subjects[2].times));
    return 0;
}
