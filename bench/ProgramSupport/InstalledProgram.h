#pragma once

#include "fakes/PrivatePulseAudio.h"
#include "fakes/StatefulZentroviaService.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace tovrin::bench {

// CLOCK_MONOTONIC in milliseconds, the clock of the program's "first-word" report line.
double monotonicMs();

// The time of the first "first-word <ms> <word>" line of the report file; none before it is
// written.
std::optional<double> firstWordAt(const QString& report);

// The number of "card <word>" lines of the report file (one per word card shown).
int cardsReported(const QString& report);

// Runs the event loop until `condition` holds or `limitMs` passed; false on the time-out.
bool waitFor(const std::function<bool()>& condition, int limitMs);

// Runs the event loop for `ms`.
void pause(int ms);

// A copy of the build's bundle in a temporary folder with "e2e-endpoints.json" beside it, which
// points the program at a stateful fake service of this process and at a report file. Each
// `environment` is a fresh home (HOME, XDG folders, runtime folder) below `root`.
class InstalledProgram {
public:
    // Throws std::runtime_error when the bundle cannot be copied.
    InstalledProgram();

    QString program() const;
    const QString& reportPath() const noexcept { return report_; }
    // The fake service the program talks to (it also serves the main window's pages).
    test::StatefulZentroviaService& service() noexcept { return service_; }
    // The private sound server the program plays into (a null sink).
    test::PrivatePulseAudio& audio() noexcept { return audio_; }
    // A process environment with a new, empty home below `root` (made here); the audio goes to
    // a private null sink.
    QProcessEnvironment environment(const QString& root) const;

private:
    test::StatefulZentroviaService service_;
    test::PrivatePulseAudio audio_;
    QTemporaryDir scratch_;
    QString report_;
};

// openbox on the display DISPLAY names, for as long as this object lives (the program's main
// window is shown and activated as under a desktop).
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    QProcess process_;
};

// Ends `process`: SIGTERM, then SIGKILL when it has not ended within 20 s.
void stop(QProcess& process);

} // namespace tovrin::bench
