#pragma once

#include "app/mainwindow/ZentroviaMainWindow.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QWidget;

namespace tovrin {

namespace seal {
class SealTrust;
}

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
// The data the module exports beside its entry: the tag of the build it belongs to, a
// NUL-terminated text, read before anything of the module is called.
inline constexpr const char* webShellBuildTagName = "tovrinWebShellBuildTag";

// The web shell as a module of the bundle (Contents/PlugIns/libTovrinWebShell.so), opened when
// the first page is made, so that nothing of the web engine is loaded before; once loaded it
// stays. It is opened only when it is the regular file the bundle's seal lists, with that
// digest, under the trusted key, and its entry is called only when it carries this program's
// build tag: a module that was truncated, replaced by something else, or belongs to another
// build (installed over the running program) is refused, and the main window says so. A bundle
// without a seal (a build given a public key alone, before it is sealed) opens no module.
// Main thread only.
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

    // A factory for the main window that opens the module at `path` at its first call (checked
    // against the seal under the built-in trusted key) and makes surfaces with `options`; it
    // makes none (null) when the module cannot be opened.
    static ZentroviaMainWindow::SurfaceFactory factory(QString path, WebShellOptions options);

    // Opens the module at `path`, "<bundle>/Contents/PlugIns/<name>" (once per process and path),
    // and answers its entry; null, with the reason in `error`, when the module is missing or no
    // regular file, the bundle's seal is missing, does not verify under `trust` or does not list
    // the module with the digest of the bytes found, the loader refuses it, or its build tag is
    // not `buildTag()`. What is loaded is a private copy of the bytes hashed, sealed against any
    // change before it is loaded. The first form trusts the built-in key.
    static WebShellEntry open(const QString& path, QString* error = nullptr);
    static WebShellEntry open(const QString& path, const seal::SealTrust& trust, QString* error = nullptr);

    // This program's build tag, which the module it opens must carry.
    static QByteArray buildTag();
};

} // namespace tovrin
