#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class QWidget;

namespace tovrin {

// What the main window needs of a web view, nothing more: the web shell implements it on the
// real engine, tests with a recording fake. Every rule about origins, revisions and pushes
// lives in `SettingsWebCoordinator`; a surface only loads, runs scripts and reports.
// Main thread only.
class WebSurface : public QObject {
    Q_OBJECT

public:
    // Asked for each navigation of the main frame or a subframe before it begins (a server
    // redirect included): the address, whether the main frame navigates, and whether the user
    // clicked a link. False cancels it.
    using NavigationPolicy = std::function<bool(const QUrl& url, bool isMainFrame, bool isUserLinkClick)>;
    // Receives the completion value of a script (a bool, number, string, list or map; invalid
    // when the script threw at its top level or the page went meanwhile).
    using ScriptResult = std::function<void(const QVariant& value)>;

    using QObject::QObject;
    ~WebSurface() override = default;

    // The widget that shows the pages; owned by the surface's owner like the surface itself.
    virtual QWidget* widget() = 0;
    // Loads an address in the main frame, bypassing the local cache.
    virtual void load(const QUrl& url) = 0;
    // Loads the current page again, bypassing the local cache.
    virtual void reload() = 0;
    // Stops the navigation in progress (reported as a stopped load).
    virtual void stop() = 0;
    // The main frame's current address (empty before the first load).
    virtual QUrl url() const = 0;
    // Runs a script in the page's own world; no result.
    virtual void runScript(const QString& source) = 0;
    // Runs a script in the page's own world and hands its completion value to `done`, later,
    // on the main thread (not at all when the surface ends first). A promise is not awaited.
    virtual void evaluateScript(const QString& source, ScriptResult done) = 0;
    // Runs a script in the relay's world, which shares the page's document but none of its
    // globals. The script answers by calling `window.__tovrinAnswer(tag, value)` there (tag a
    // string, value anything JSON can write), which arrives as `isolatedResult`.
    virtual void runIsolated(const QString& source) = 0;
    // Installs the navigation policy (replacing the previous one).
    virtual void setNavigationPolicy(NavigationPolicy policy) = 0;

Q_SIGNALS:
    // A message the main frame's page posted through its bridge object, as JSON text.
    void messageReceived(const QByteArray& json);
    // A navigation of the main frame began.
    void loadStarted();
    // A navigation of the main frame ended; `ok` false follows a `loadFailed`.
    void loadFinished(bool ok);
    // A navigation failed: `code` -999 means it was stopped; `text` is a short description for
    // the user.
    void loadFailed(int code, const QString& text);
    // The page's renderer process ended.
    void renderProcessTerminated();
    // A script of `runIsolated` answered: its tag and its result as JSON text.
    void isolatedResult(const QString& tag, const QByteArray& json);
};

} // namespace tovrin
