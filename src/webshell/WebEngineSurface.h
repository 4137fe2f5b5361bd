#pragma once

#include "app/mainwindow/WebShellModule.h"
#include "app/mainwindow/WebSurface.h"
#include "app/mainwindow/ZentroviaMainWindow.h"

#include <QPointer>
#include <QString>

class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace tovrin {

class WebBridgeRelay;

// The main window's web surface on Qt WebEngine: a persistent named profile (storage and cache
// in the given folders, the user agent followed by the given suffix),
// the pages' bridge object injected at document creation into the main frame's page world, and
// a relay in a world of its own that carries page messages over a web channel (the transport
// exists in the main frame only; no subframe and no page script sees it). Permission requests
// are denied, downloads cancelled, certificate errors never overridden, new windows never made.
// The application must set Qt::AA_ShareOpenGLContexts before the application object exists.
// The program reaches it only through the web shell module (`tovrinMakeWebSurface`).
class WebEngineSurface : public WebSurface {
    Q_OBJECT

public:
    using Options = WebShellOptions;

    // A factory for the main window that makes surfaces with these options (linked in, as the
    // tests do; the program opens the module instead).
    static ZentroviaMainWindow::SurfaceFactory factory(Options options);

    explicit WebEngineSurface(Options options, QWidget* parent = nullptr);
    // Deletes the view, then the page, then the profile (its storage stays on disk).
    ~WebEngineSurface() override;

    QWidget* widget() override;
    void load(const QUrl& url) override;
    void reload() override;
    void stop() override;
    QUrl url() const override;
    void runScript(const QString& source) override;
    void evaluateScript(const QString& source, ScriptResult done) override;
    void runIsolated(const QString& source) override;
    void setNavigationPolicy(NavigationPolicy policy) override;

    // The page, for tests that load an address directly (bypassing nothing: the policy holds).
    QWebEnginePage* page() const noexcept;

    // The page world's script that gives the pages their bridge object, and the relay world's
    // script (the web channel's client and the relay); both run at document creation.
    static QString bridgeScriptSource();
    static QString relayScriptSource();
    // A short description for the user of a failed load.
    static QString failureText(int domain, int code);

private:
    class Page;

    QWebEngineProfile* profile_ = nullptr;
    Page* page_ = nullptr;
    QPointer<QWebEngineView> view_;
    QWebChannel* channel_ = nullptr;
    WebBridgeRelay* relay_ = nullptr;
    NavigationPolicy policy_;
};

} // namespace tovrin
