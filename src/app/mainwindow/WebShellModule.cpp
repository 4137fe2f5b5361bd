#include "app/mainwindow/WebShellModule.h"

#include "app/AppEnvironment.h"
#include "app/mainwindow/WebSurface.h"
#include "client/BuildConfiguration.h"

#include <QDir>
#include <QLibrary>
#include <QStringList>

#include <cstdio>
#include <map>

namespace tovrin {

QString WebShellModule::pathIn(const QString& bundleFolder)
{
    return QDir(bundleFolder).filePath(QStringLiteral("Contents/PlugIns/libTovrinWebShell.so"));
}

WebShellOptions WebShellModule::options(const AppEnvironment& environment)
{
    WebShellOptions result;
    result.storageFolder = environment.dataFolder + QStringLiteral("/WebEngine");
    result.cacheFolder = environment.cacheFolder + QStringLiteral("/WebEngine");
    result.userAgentSuffix = QStringLiteral(" Tovrin/") + QString::fromStdString(BuildConfiguration::appVersion());
    return result;
}

std::optional<QString> WebShellModule::sandboxRefusal(unsigned effectiveUser)
{
    if (effectiveUser != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        return std::nullopt;
    }
    const QStringList flags
        = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (flags.contains(QStringLiteral("--no-sandbox"))) {
        return std::nullopt;
    }
    return QStringLiteral("以 root 身份运行时无法显示澄屿网页。请以普通用户运行，或设置 "
                          "QTWEBENGINE_DISABLE_SANDBOX=1 后重新启动。");
}

WebShellEntry WebShellModule::open(const QString& path, QString* error)
{
    // A library the engine lives in is never unloaded.
    static std::map<QString, WebShellEntry> opened;
    if (const auto found = opened.find(path); found != opened.end()) {
        return found->second;
    }
    auto* library = new QLibrary(path);
    auto entry = reinterpret_cast<WebShellEntry>(library->resolve(webShellEntryName));
    if (!entry) {
        if (error) {
            *error = library->errorString();
        }
        delete library;
        return nullptr;
    }
    opened.emplace(path, entry);
    return entry;
}

ZentroviaMainWindow::SurfaceFactory WebShellModule::factory(QString path, WebShellOptions options)
{
    return [path = std::move(path), options = std::move(options)](QWidget* parent) -> std::unique_ptr<WebSurface> {
        QString error;
        const WebShellEntry entry = open(path, &error);
        if (!entry) {
            std::fprintf(stderr, "Tovrin: cannot open the web shell: %s\n", qPrintable(error));
            return nullptr;
        }
        return std::unique_ptr<WebSurface>(entry(&options, parent));
    };
}

} // namespace tovrin
