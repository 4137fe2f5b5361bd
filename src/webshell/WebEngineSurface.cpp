/*
 * Builds a web surface on Qt WebEngine and wires its page to the main window's signals. The
 * constructor makes a named profile and a Page that hands each navigation to the policy from
 * setNavigationPolicy. It injects two scripts at document creation into the main frame and exposes
 * a web channel only to the application world. A page message travels from the main-world bridge
 * as a window event to the relay script, then over the channel to WebBridgeRelay, and leaves as
 * messageReceived; isolated answers take the same path to isolatedResult. Loading, crash,
 * permission, certificate and download signals are translated or refused in the constructor.
 */
#include "webshell/WebEngineSurface.h"

#include "webshell/WebBridgeRelay.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace tovrin {

namespace {

// The private event the page world's bridge object posts with; its detail is the JSON text.
constexpr auto postEvent = "__tovrin-bridge-post";

} // namespace

// The page: asks the surface's policy before each navigation and never opens a window.
class WebEngineSurface::Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, WebEngineSurface& surface)
        : QWebEnginePage(profile, &surface)
        , surface_(surface)
    { }

protected:
    // Without a policy every navigation is refused; only link clicks reach the policy as
    // user-initiated.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        const auto& policy = surface_.policy_;
        return policy && policy(url, isMainFrame, type == NavigationTypeLinkClicked);
    }

    // Returning no page means window.open and links aimed at a new window open nothing.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    WebEngineSurface& surface_;
};

// The options are captured by value, so every surface this factory makes gets the same settings.
ZentroviaMainWindow::SurfaceFactory WebEngineSurface::factory(Options options)
{
    return [options](QWidget* parent) -> std::unique_ptr<WebSurface> {
        return std::make_unique<WebEngineSurface>(options, parent);
    };
}

// The surface object is made without a parent; only the view is placed in `parent`.
WebEngineSurface::WebEngineSurface(Options options, QWidget* parent)
    : WebSurface(nullptr)
{
    profile_ = new QWebEngineProfile(options.profileName, this);
    if (!options.storageFolder.isEmpty()) {
        profile_->setPersistentStoragePath(options.storageFolder);
    }
    if (!options.cacheFolder.isEmpty()) {
        profile_->setCachePath(options.cacheFolder);
    }
    // The suffix is appended exactly as given, with no separator added.
    profile_->setHttpUserAgent(profile_->httpUserAgent() + options.userAgentSuffix);
    connect(profile_, &QWebEngineProfile::downloadRequested, this,
        [](QWebEngineDownloadRequest* download) { download->cancel(); });

    page_ = new Page(profile_, *this);
    QWebEngineSettings* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    page_->setBackgroundColor(QColor::fromRgbF(0.96f, 0.97f, 0.95f, 1.0f));

    // Injected at document creation in the main world, so `window.chrome.webview` exists before
    // any page script runs, and only in the top frame.
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("zentrovia-bridge"));
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    bridge.setSourceCode(bridgeScriptSource());
    page_->scripts().insert(bridge);

    // The relay runs in the application world, where the channel transport is exposed; window
    // events are shared between worlds, which is how the bridge's posts reach it.
    QWebEngineScript relay;
    relay.setName(QStringLiteral("tovrin-relay"));
    relay.setInjectionPoint(QWebEngineScript::DocumentCreation);
    relay.setWorldId(QWebEngineScript::ApplicationWorld);
    relay.setRunsOnSubFrames(false);
    relay.setSourceCode(relayScriptSource());
    page_->scripts().insert(relay);

    relay_ = new WebBridgeRelay(this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("tovrinRelay"), relay_);
    page_->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);
    connect(
        relay_, &WebBridgeRelay::posted, this, [this](const QString& text) { Q_EMIT messageReceived(text.toUtf8()); });
    connect(relay_, &WebBridgeRelay::answered, this,
        [this](const QString& tag, const QString& text) { Q_EMIT isolatedResult(tag, text.toUtf8()); });

    connect(page_, &QWebEnginePage::featurePermissionRequested, this,
        [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            page_->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
        });
    // rejectCertificate is called on a copy because the signal gives a const reference.
    connect(page_, &QWebEnginePage::certificateError, this,
        [](const QWebEngineCertificateError& error) { QWebEngineCertificateError(error).rejectCertificate(); });
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
        [this](QWebEnginePage::RenderProcessTerminationStatus, int) { Q_EMIT renderProcessTerminated(); });
    // Each failed or stopped load emits loadFailed before loadFinished(false); a stopped load
    // reports -999 with a fixed text instead of failureText.
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            Q_EMIT loadStarted();
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            Q_EMIT loadFinished(true);
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            Q_EMIT loadFailed(-999, QStringLiteral("页面载入已停止。"));
            Q_EMIT loadFinished(false);
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            Q_EMIT loadFailed(info.errorCode(), failureText(int(info.errorDomain()), info.errorCode()));
            Q_EMIT loadFinished(false);
            break;
        }
    });

    // The view is held by a QPointer because a parent widget may delete it first; the destructor's
    // delete then does nothing.
    view_ = new QWebEngineView();
    if (parent) {
        view_->setParent(parent);
    }
    view_->setPage(page_);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
}

// The policy is cleared first so that navigations raised during teardown are refused; the view
// goes before the page it shows, and the profile goes last, after everything that uses it.
WebEngineSurface::~WebEngineSurface()
{
    policy_ = {};
    delete view_.data();
    delete page_;
    page_ = nullptr;
    delete channel_;
    delete profile_;
}

QWidget* WebEngineSurface::widget()
{
    return view_;
}

void WebEngineSurface::load(const QUrl& url)
{
    QWebEngineHttpRequest request(url);
    request.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    page_->load(request);
}

void WebEngineSurface::reload()
{
    page_->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

void WebEngineSurface::stop()
{
    page_->triggerAction(QWebEnginePage::Stop);
}

QUrl WebEngineSurface::url() const
{
    return page_->url();
}

void WebEngineSurface::runScript(const QString& source)
{
    page_->runJavaScript(source, QWebEngineScript::MainWorld);
}

// The callback receives the script's result from the page world; an empty callback is skipped.
void WebEngineSurface::evaluateScript(const QString& source, ScriptResult done)
{
    page_->runJavaScript(source, QWebEngineScript::MainWorld, [done = std::move(done)](const QVariant& value) {
        if (done) {
            done(value);
        }
    });
}

// Scripts here run beside the relay, so they can report through `__tovrinAnswer`, which reaches
// isolatedResult with their tag.
void WebEngineSurface::runIsolated(const QString& source)
{
    page_->runJavaScript(source, QWebEngineScript::ApplicationWorld);
}

void WebEngineSurface::setNavigationPolicy(NavigationPolicy policy)
{
    policy_ = std::move(policy);
}

QWebEnginePage* WebEngineSurface::page() const noexcept
{
    return page_;
}

// Known domains map to fixed texts; internal, no-error and unlisted domains fall through to the
// generic text with the code. An internal error with code 3 gives "页面载入失败（错误 3）。", and an HTTP
// status of 503 gives "澄屿服务暂时不可用（HTTP 503）。".
QString WebEngineSurface::failureText(int domain, int code)
{
    switch (QWebEngineLoadingInfo::ErrorDomain(domain)) {
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
        return QStringLiteral("无法连接到澄屿服务，请检查网络后重试。");
    case QWebEngineLoadingInfo::CertificateErrorDomain:
        return QStringLiteral("澄屿服务的安全证书无效，已停止连接。");
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
        return QStringLiteral("澄屿服务暂时不可用（HTTP %1）。").arg(code);
    case QWebEngineLoadingInfo::HttpErrorDomain:
    case QWebEngineLoadingInfo::FtpErrorDomain:
    case QWebEngineLoadingInfo::DnsErrorDomain:
        return QStringLiteral("无法访问澄屿服务，请检查网络后重试。");
    case QWebEngineLoadingInfo::InternalErrorDomain:
    case QWebEngineLoadingInfo::NoErrorDomain:
        break;
    }
    return QStringLiteral("页面载入失败（错误 %1）。").arg(code);
}

// postMessage drops anything JSON cannot turn into a string, such as undefined or a cyclic object.
// The native side calls the __zentroviaReceive functions, which pass `{data: payload}` to the
// registered listeners and re-dispatch the payload as window events. A listener added twice is
// kept once.
QString WebEngineSurface::bridgeScriptSource()
{
    return QStringLiteral(R"JS((function () {
  var listeners = new Set();
  var bridge = {
    postMessage: function (message) {
      var text;
      try { text = JSON.stringify(message); } catch (e) { return; }
      if (typeof text !== 'string') { return; }
      window.dispatchEvent(new CustomEvent('%1', { detail: text }));
    },
    addEventListener: function (type, listener) {
      if (type === 'message' && typeof listener === 'function') { listeners.add(listener); }
    },
    removeEventListener: function (type, listener) {
      if (type === 'message') { listeners.delete(listener); }
    }
  };
  if (!window.chrome) { window.chrome = {}; }
  window.chrome.webview = bridge;
  window.zentroviaNative = bridge;
  function emit(name, payload) { window.dispatchEvent(new CustomEvent(name, { detail: payload })); }
  window.__zentroviaReceiveNative = function (payload) {
    listeners.forEach(function (listener) { listener({ data: payload }); });
    emit('zentrovia-native-message', payload);
  };
  window.__zentroviaReceiveClientSettings = function (payload) { emit('zentrovia-client-settings-changed', payload); };
  window.__zentroviaReceiveWindowVisibilityState = function (payload) { emit('zentrovia-window-visibility-changed', payload); };
  window.__zentroviaReceivePlaybackState = function (payload) { emit('zentrovia-playback-state-changed', payload); };
})();
)JS")
        .arg(QString::fromLatin1(postEvent));
}

// Qt's channel client is read from its resource, and the relay is appended after it. Posts and
// answers made before the channel connects wait in a queue and are delivered in order once the
// relay object is known. An answer of undefined travels as null, and one that cannot be serialised
// travels as the text null.
QString WebEngineSurface::relayScriptSource()
{
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (channelScript.open(QIODevice::ReadOnly)) {
        source = QString::fromUtf8(channelScript.readAll());
    }
    source += QStringLiteral(R"JS(
(function () {
  var relay = null;
  var waiting = [];
  function deliver(item) {
    if (item.kind === 'post') { relay.post(item.text); } else { relay.answer(item.tag, item.text); }
  }
  function send(item) { if (relay) { deliver(item); } else { waiting.push(item); } }
  window.addEventListener('%1', function (event) {
    if (typeof event.detail === 'string') { send({ kind: 'post', text: event.detail }); }
  });
  window.__tovrinAnswer = function (tag, value) {
    var text;
    try { text = JSON.stringify(value === undefined ? null : value); } catch (e) { text = 'null'; }
    send({ kind: 'answer', tag: String(tag), text: text });
  };
  if (typeof qt === 'undefined' || !qt.webChannelTransport) { return; }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    relay = channel.objects.tovrinRelay;
    var queued = waiting;
    waiting = [];
    queued.forEach(deliver);
  });
})();
)JS")
                  .arg(QString::fromLatin1(postEvent));
    return source;
}

} // namespace tovrin

// The web shell module's one entry (see WebShellModule.h).
extern "C" Q_DECL_EXPORT tovrin::WebSurface* tovrinMakeWebSurface(
    const tovrin::WebShellOptions* options, QWidget* parent)
{
    // A null options pointer makes a surface with default options.
    return new tovrin::WebEngineSurface(options ? *options : tovrin::WebShellOptions(), parent);
}
