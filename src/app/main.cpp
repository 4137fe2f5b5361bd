// The Tovrin program: one instance per user and session, started by the user or by the desktop
// with launch links of the client's scheme as its only arguments.

#include "app/AppEnvironment.h"
#include "app/AppRuntime.h"
#include "app/ApplicationDelegate.h"
#include "app/ProtocolRouter.h"
#include "app/QtTranslations.h"
#include "app/RuntimeServices.h"
#include "app/adapters/BottomLeftCornerTrigger.h"
#include "app/adapters/FloatingPanelWordWindows.h"
#include "app/adapters/HotKeysAdapter.h"
#include "app/adapters/MessageBoxAlertPresenter.h"
#include "app/adapters/QuickCaptureAdapter.h"
#include "app/adapters/SpeechAdapter.h"
#include "app/adapters/UpdateServiceAdapter.h"
#include "app/launch/InstanceChannel.h"
#include "app/mainwindow/KVTMainWindowPresenter.h"
#include "app/mainwindow/WebShellModule.h"
#include "app/mainwindow/ZentroviaMainWindow.h"
#include "app/tray/ApplicationMenus.h"
#include "app/tray/StatusMenu.h"
#include "platform/x11/GlobalPointerMonitor.h"
#include "platform/x11/X11RawInput.h"

#if defined(TOVRIN_E2E_ENDPOINTS)
#include "app/e2e/EndToEndHook.h"
#endif

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMenuBar>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace tovrin;

namespace {

// The write end of the pipe by which SIGTERM and SIGINT reach the event loop.
int signalWriteEnd = -1;

void forwardSignal(int)
{
    const char byte = 1;
    // Nothing else is safe here; a full pipe already holds a pending request.
    [[maybe_unused]] const auto written = ::write(signalWriteEnd, &byte, 1);
}

// Turns SIGTERM and SIGINT into calls of `onSignal` on the main thread. False when the pipe
// cannot be made (the signals then keep their default action).
bool routeTerminationSignals(QObject* owner, const std::function<void()>& onSignal)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
        return false;
    }
    signalWriteEnd = ends[0];
    auto* notifier = new QSocketNotifier(ends[1], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [readEnd = ends[1], onSignal] {
        char buffer[64];
        while (::read(readEnd, buffer, sizeof(buffer)) > 0) { }
        onSignal();
    });
    struct sigaction action { };
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return true;
}

// The token of the desktop's startup notification (X11) or activation (Wayland) this start
// was given; Qt's platform plugin consumes it when the application object is made.
std::string activationToken()
{
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty()) {
            return value.toStdString();
        }
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    // Every argument after the program's name is a launch link, kept as the raw text it is.
    std::vector<std::string> urls;
    for (int index = 1; index < argc; ++index) {
        urls.emplace_back(argv[index]);
    }
    const std::string activation = activationToken();

    // Neither Qt nor the web engine reads options from the command line: they see the
    // program's name alone.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    // The web engine, loaded with the first page, composes through Qt's shared OpenGL context.
    // Qt makes that context only while it makes the application object, and only with this
    // attribute set before; this Qt has no public way to make it later, and an engine started
    // without it ends the program at the first page. So every start loads the OpenGL driver (and
    // its threads), also one that never shows a page.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Tovrin"));
    QApplication::setApplicationDisplayName(QStringLiteral("澄屿"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.zentrovia.Tovrin"));
    QApplication::setQuitOnLastWindowClosed(false);
    installQtTranslations(application);

    // A later start hands its links to the running instance and never runs beside it; what it
    // could not hand over is told on standard error, and nothing delivered is a failure.
    InstanceChannel channel(InstanceChannel::sessionFolder());
    switch (channel.claim({urls, activation})) {
    case InstanceChannel::Role::handedOff:
        return 0;
    case InstanceChannel::Role::notDelivered:
        return 1;
    case InstanceChannel::Role::instance:
    case InstanceChannel::Role::standalone:
        break;
    }

    AppEnvironment environment = AppEnvironment::production();
    const QString resources = QDir(environment.bundleFolder).filePath(QStringLiteral("Contents/Resources"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.zentrovia.Tovrin"),
        QIcon(QDir(resources).filePath(QStringLiteral("icons/com.zentrovia.Tovrin.svg")))));
#if defined(TOVRIN_E2E_ENDPOINTS)
    std::optional<EndToEndEndpoints> endToEnd;
    try {
        endToEnd = EndToEndEndpoints::read(environment.bundleFolder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Tovrin: %s\n", error.what());
        return 2;
    }
    if (endToEnd) {
        endToEnd->applyTo(environment);
    }
#endif

    // The word windows, the corner trigger and quick capture share one source of raw pointer
    // events (none without it: the pointer is then sampled). Quick capture tells a failed
    // screenshot through alerts of its own, which outlive the runtime that owns the adapter.
    const QString bundleFolder = environment.bundleFolder;
    const std::shared_ptr<X11RawInput> rawInput = X11RawInput::open();
    auto presenter = std::make_shared<KVTMainWindowPresenter>();
    MessageBoxAlertPresenter captureAlerts;
    RuntimeServices services;
    services.wordWindows = std::make_unique<FloatingPanelWordWindows>(rawInput);
    services.hotKeys = std::make_unique<HotKeysAdapter>();
    KVTQuickCaptureService::Collaborators capture;
    capture.pointer = std::make_shared<GlobalPointerMonitor>(rawInput);
    services.quickCapture = std::make_unique<QuickCaptureAdapter>(captureAlerts, std::move(capture));
    services.makeSpeech = [bundleFolder] { return std::make_unique<SpeechAdapter>(bundleFolder); };
    services.makeCornerTrigger = [rawInput] { return std::make_unique<BottomLeftCornerTrigger>(rawInput); };
    services.makeUpdateService = clientUpdateServiceFactory();
    services.mainWindowPresenter = presenter;

    ProtocolRouter router;
    AppRuntime runtime(std::move(environment), std::move(services), router);
    QObject::connect(&runtime, &AppRuntime::readyToExit, &application, &QCoreApplication::quit, Qt::QueuedConnection);
#if defined(TOVRIN_E2E_ENDPOINTS)
    std::unique_ptr<EndToEndReport> report;
    if (endToEnd) {
        report = std::make_unique<EndToEndReport>(endToEnd->reportFile, runtime);
    }
#endif

    ApplicationDelegate delegate(runtime);
    routeTerminationSignals(&application, [&delegate] { delegate.applicationShouldTerminate(); });
    // The session ends (logout, shutdown): quit as the user would.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &delegate,
        [&delegate](QSessionManager&) { delegate.applicationShouldTerminate(); });

    // The main window "Zentrovia - 澄屿" with its menus; it shows itself when a launch or
    // the user asks for it. Its page comes from the web shell module, opened when the first page
    // is made; as root with the engine's sandbox on, the engine is never started (it would end
    // the whole program) and the window says why instead.
    ZentroviaMainWindow mainWindow(runtime, *presenter,
        WebShellModule::factory(WebShellModule::pathIn(bundleFolder), WebShellModule::options(runtime.environment())));
    if (const std::optional<QString> refusal = WebShellModule::sandboxRefusal(::geteuid())) {
        mainWindow.setPageUnavailable(*refusal);
    }
    ApplicationMenus menus(*mainWindow.menuBar(), runtime);
    menus.onOpenClientSettings = [&runtime] { runtime.openKVTClientSettings(); };
    menus.onQuit = [&delegate] { delegate.applicationShouldTerminate(); };
    const auto openMainWindow = [presenter, &mainWindow] {
        if (!presenter->show()) {
            mainWindow.show();
        }
    };
    delegate.showMainWindow = [presenter] { return presenter->show(); };
    delegate.hideMainWindow = [&mainWindow] { mainWindow.hide(); };
    runtime.installOpenSettingsAction(openMainWindow);

    // The tray, in every launch (a background position report included).
    StatusMenu tray(runtime, SymbolIcons(QDir(resources).filePath(QStringLiteral("icons"))));
    // The tray is how a user reopens the program on this desktop: after a background launch
    // (a position report alone) its first row starts what a reopen starts, not only the window.
    tray.onOpenMainWindow = [&delegate, openMainWindow] {
        if (delegate.launchedForPositionSync()) {
            delegate.applicationShouldHandleReopen();
        } else {
            openMainWindow();
        }
    };
    tray.onOpenClientSettings = [&runtime] { runtime.openKVTClientSettings(); };
    tray.onQuit = [&delegate] { delegate.applicationShouldTerminate(); };
    tray.show();

    QObject::connect(
        &channel, &InstanceChannel::messageReceived, &delegate, [&delegate](const InstanceChannel::Message& message) {
            delegate.receiveHandOff(message.urls, message.activation);
        });

    delegate.applicationDidFinishLaunching(!urls.empty());
    if (!urls.empty()) {
        delegate.openURLs(urls);
    }
    return QApplication::exec();
}
