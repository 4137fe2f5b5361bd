#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tovrin {

// The holder of launch links and main-window requests that arrive before their receivers
// exist. One instance lives beside the runtime for the life of the program; main thread only.
// Links of the client's scheme collect in `pendingURLs` until the runtime installs its
// handler (at start), then go straight to it; requests for the main window collapse into one
// flag until the application installs its open action. A link is its raw text as it arrived
// (never parsed into an address and written back), so every reader judges the same characters.
class ProtocolRouter {
public:
    static constexpr const char* scheme = "zentrovia";

    // Handles one launch link; installed by the runtime's start.
    std::function<void(const std::string&)> handler;
    // Opens or raises the main window; installed by the application.
    std::function<void()> openSettingsHandler;
    // Links that arrived before the handler, oldest first.
    std::vector<std::string> pendingURLs;
    // The main window was asked for before its open action was installed.
    bool hasPendingOpenSettingsRequest = false;

    // A launch link's raw text: dropped unless it reads as a reference whose scheme,
    // lower-cased, is "zentrovia"; handed to the handler when there is one, else queued.
    void deliver(const std::string& raw);

    // Installs the handler, then hands it the queued links in arrival order; the queue is
    // empty afterwards (links queued by the handler itself meanwhile stay for later).
    void installHandler(std::function<void(const std::string&)> newHandler);

    // Asks for the main window: the open action when installed, else the pending flag.
    void requestOpenSettings();

    // Installs the open action; runs it at once (and clears the flag) when a request waits.
    void installOpenSettingsHandler(std::function<void()> newHandler);
};

} // namespace tovrin
