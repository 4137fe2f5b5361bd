#pragma once

#include "fakes/PrivatePulseAudio.h"
#include "fakes/StatefulZentroviaService.h"

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace tovrin::test {

// The home page's path on the fake's web origin, and where the page posts its replies.
inline constexpr const char* homePagePath = "/list/kvt-home.html";
inline constexpr const char* pageReportPath = "/e2e/page-report";

// Runs the event loop until the condition holds or `limitMs` passed (a bound for a broken
// program, not a timing requirement).
bool waitFor(const std::function<bool()>& condition, int limitMs = 90000);

// The text of a file as UTF-8; empty when it cannot be read.
QString readText(const QString& path);

// The standard output of an xdotool command (empty when it fails, as a search that finds
// nothing does).
QString xdotoolOutput(const QStringList& arguments);

// The name of the window that has the focus.
QString activeWindowName();

// The mapped windows whose name begins like the main window's "Zentrovia - 澄屿".
QStringList visibleMainWindows();

// Saves the whole private display as `<name>.png` in the test program's output folder.
void saveScreenshot(const QString& name);

// One installed copy of the bundle with its own HOME, runtime folder and report file: the
// endpoints file beside the bundle points the program at `service`, and the program's
// environment has the fresh HOME and XDG folders, the private display, the null audio sink and
// the sanitizer options the web engine needs. The copy is removed with the object.
class InstalledBundle {
public:
    explicit InstalledBundle(StatefulZentroviaService& service);

    QString program() const { return bundle_ + QStringLiteral("/Contents/MacOS/Tovrin"); }
    QString reportPath() const { return root_.filePath(QStringLiteral("report.txt")); }
    QString report() const { return readText(reportPath()); }
    QString dataFolder() const { return root_.filePath(QStringLiteral("home/.local/share/com.zentrovia.Tovrin")); }

    // Starts the program with launch links; the process belongs to this object.
    QProcess* start(const QStringList& links = {});

protected:
    // The environment the next start gives the program.
    QProcessEnvironment& environment() { return environment_; }

private:
    QTemporaryDir root_;
    QString bundle_;
    PrivatePulseAudio audio_;
    QProcessEnvironment environment_;
    QObject owner_;
};

// Openbox on the private display for as long as the object lives.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    QProcess process_;
};

} // namespace tovrin::test
