#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <vector>

namespace tovrin {

class AppRuntime;

// Where the desktop's requests enter the program: the first launch (with or without links), links
// handed over by a later start, a later start without links (reopen) and the request to quit.
// It only forwards to the runtime and its router. Main thread only.
class ApplicationDelegate : public QObject {
    Q_OBJECT

public:
    // Works on `runtime`, which outlives the delegate.
    explicit ApplicationDelegate(AppRuntime& runtime, QObject* parent = nullptr);

    // Shows and raises the main window; false when no window exists yet (set by main()).
    std::function<bool()> showMainWindow;
    // Takes the main window off screen without closing it (set by main()).
    std::function<void()> hideMainWindow;
    // Presents the main window for a launch the user asked to see (the loading view until the
    // runtime answers): the runtime's `revealPendingProtocolLaunch` unless replaced.
    std::function<void()> revealPendingProtocolLaunch;

    // True exactly while the process was started only to answer position requests and nothing
    // has started the runtime since.
    bool launchedForPositionSync() const noexcept { return launchedForPositionSync_; }

    // The launch finished. `hasLaunchURLs`: the process was started with links, which
    // `openURLs` handles and which decide what is shown.
    void applicationDidFinishLaunching(bool hasLaunchURLs);

    // One list of launch links, as raw texts, which reach the runtime unchanged. A list of position requests alone,
    // before the runtime started, neither starts it nor shows a window (unless one asks to activate the client); any
    // other list, the empty one included, starts the runtime first and hands each link of the client's scheme to the
    // router in order.
    void openURLs(const std::vector<std::string>& urls);

    // The program was started again without links: shows the main window and starts the
    // runtime. Always true.
    bool applicationShouldHandleReopen();

    // The session or the user asks the program to end: the runtime's quit, which ends the
    // event loop when its last writes are done.
    void applicationShouldTerminate();

    // A later start's hand-over: its links (or a reopen when it has none), with its activation
    // token made the one the next raise of a window uses.
    void receiveHandOff(const std::vector<std::string>& urls, const std::string& activation);

    // True when the list is not empty and every link is a position request (its scheme and host,
    // in any case, "zentrovia" and "kvt", its path exactly "/sync-position").
    static bool isPositionSyncOnly(const std::vector<std::string>& urls);

private:
    AppRuntime& runtime_;
    bool launchedForPositionSync_ = false;
};

} // namespace tovrin
