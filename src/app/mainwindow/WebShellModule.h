#pragma once

#include "app/mainwindow/ZentroviaMainWindow.h"

#include <QString>

#include <optional>

class QWidget;

namespace tovrin {

struct AppEnvironment;
class WebSurface;

// What a web surface of the web shell module is made with: the profile's name, its folders
// (persistent storage and cache; both stay on disk between pages) and the text that follows
// the engine's user agent.
struct WebShellOptions {
    QString profileName = QStringLiteral("Tovrin");
    QString storageFolder;
    QString cacheFolder;
    QString userAgentSuffix;
};

// The symbol the web shell module exports: makes a surface on the real engine as a child of
// `parent`, owned by the caller. The module resolves `WebSurface` against the program that
// loads it, which exports it for that (see cmake/WebShellExports.list).
using WebShellEntry = WebSurface* (*)(const WebShellOptions* options, QWidget* parent);
inline constexpr const char* webShellEntryName = "tovrinMakeWebSurface";

// The web shell as a module of the bundle (Contents/PlugIns/libTovrinWebShell.so), opened when
// the first page is made, so that nothing of the web engine is loaded before; once loaded it
// stays. Main thread only.
class WebShellModule {
public:
    // The module's place in a bundle.
    static QString pathIn(const QString& bundleFolder);
    // The program's options for an environment: "<data>/WebEngine", "<cache>/WebEngine" and
    // " Tovrin/<version>".
    static WebShellOptions options(const AppEnvironment& environment);

    // The text the main window shows in place of the page when the engine must not be started:
    // as root (`effectiveUser` 0) the engine's sandbox cannot run, and the program never turns
    // it off by itself; the user may, with QTWEBENGINE_DISABLE_SANDBOX (any value) or the
    // engine's "--no-sandbox" flag in QTWEBENGINE_CHROMIUM_FLAGS. None otherwise.
    static std::optional<QString> sandboxRefusal(unsigned effectiveUser);

    // A factory for the main window that opens the module at `path` at its first call and makes
    // surfaces with `options`; it makes none (null) when the module cannot be opened.
    static ZentroviaMainWindow::SurfaceFactory factory(QString path, WebShellOptions options);

    // Opens the module at `path` (once per process and path) and answers its entry; null, with
    // the loader's reason in `error`, when it cannot.
    static WebShellEntry open(const QString& path, QString* error = nullptr);
};

} // namespace tovrin
