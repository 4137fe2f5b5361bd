/*
 * Connects the main window's web surface to the app runtime. It loads and reloads pages under a
 * time-out, answers bridge messages from the page, pushes settings and playback state, and fits
 * the window to the home page once. Runtime token signals and setInputs only post an update pass;
 * the pass compares tokens and inputs with the last applied values, then loads the entry, reloads,
 * or pushes whichever snapshots changed. navigationRevision_ is the shared staleness counter:
 * every bridge reply, script answer and isolated-script tag carries the revision it began under
 * and is dropped once that no longer matches. After a successful load, a paint check stops the
 * timer and reports ready or failed.
 */
#include "app/mainwindow/SettingsWebCoordinator.h"

#include "app/AppRuntime.h"
#include "app/mainwindow/KVTHomeWindowLayout.h"
#include "app/mainwindow/WebSurface.h"
#include "model/KVTClientSettingsSnapshot.h"
#include "support/LaunchDetached.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <utility>

namespace tovrin {

namespace {

constexpr std::int64_t defaultSchema = 8;

// `function` carries its own opening parenthesis and the JSON text becomes the argument literal,
// so "window.f(" with {"a":1} gives "window.f({"a":1});".
QString scriptCall(const char* function, const JSONValue& value)
{
    return QString::fromUtf8(function) + QString::fromStdString(value.dump()) + QStringLiteral(");");
}

// Resolves after two animation frames or one second, whichever comes first.
QString paintCheckScript(const QString& tag)
{
    // The tag is inserted as a JSON string literal so its characters are escaped. The `done` flag
    // makes whichever of the timer and the second frame comes later a no-op, so the page answers
    // exactly once.
    return QStringLiteral("(function(){var done=false;var tag=%1;"
                          "function answer(){if(done){return;}done=true;window.__tovrinAnswer(tag,true);}"
                          "setTimeout(answer,1000);"
                          "requestAnimationFrame(function(){requestAnimationFrame(answer);});})();")
        .arg(QString::fromStdString(JSONValue(tag.toStdString()).dump()));
}

// Measures the home page after two animation frames: null while the page is not the home view.
QString homeFitScript(const QString& tag)
{
    // Height runs from the shell's top to the home view's bottom plus the shell's scroll offset,
    // which measures content as if scrolled to the top. Math.ceil rounds it up. Width is the home
    // view's data-preferred-window-width when that is a positive finite number, otherwise
    // innerWidth. Any exception inside measure answers null.
    return QStringLiteral("(function(){var tag=%1;"
                          "function measure(){"
                          "var home=document.getElementById('homeView');var shell=document.querySelector('.shell');"
                          "if(!home||!shell||location.hash==='#settings'){return null;}"
                          "var style=getComputedStyle(home);"
                          "if(home.hidden||style.display==='none'||style.visibility==='hidden'){return null;}"
                          "var height=Math.ceil(home.getBoundingClientRect().bottom-shell.getBoundingClientRect().top"
                          "+shell.scrollTop);"
                          "var preferred=Number(home.dataset.preferredWindowWidth);"
                          "var width=(isFinite(preferred)&&preferred>0)?preferred:window.innerWidth;"
                          "return {height:height,viewport:window.innerHeight,width:width};}"
                          "requestAnimationFrame(function(){requestAnimationFrame(function(){"
                          "var result=null;try{result=measure();}catch(e){result=null;}"
                          "window.__tovrinAnswer(tag,result);});});})();")
        .arg(QString::fromStdString(JSONValue(tag.toStdString()).dump()));
}

// Whether loading `target` while the surface shows `shown` only moves to another fragment of the
// same document: the engine does that within the page, starting no load and reporting nothing but
// the new address. The same address again is a load of its own.
bool movesWithinDocument(const QUrl& shown, const QUrl& target)
{
    // Example: with "p.html#home" shown, "p.html#settings" moves within the document.
    // "p.html#home" again, or plain "p.html", does not, because the target must differ and must
    // have a fragment.
    return target.hasFragment() && !shown.isEmpty() && target != shown
        && target.adjusted(QUrl::RemoveFragment) == shown.adjusted(QUrl::RemoveFragment);
}

std::optional<double> numberMember(const JSONValue::Object& object, const char* name)
{
    const auto found = object.find(name);
    if (found == object.end()) {
        return std::nullopt;
    }
    // Integers are tried first and widened to double. A missing member or a non-numeric one yields
    // nullopt.
    if (const auto integer = found->second.asInteger()) {
        return double(*integer);
    }
    if (const auto number = found->second.asNumber()) {
        return *number;
    }
    return std::nullopt;
}

} // namespace

// Members initialize in declaration order, so inputs_ copies `inputs` before pendingInputs_ moves
// from it, and reloadToken_ can read inputs_.retryToken.
SettingsWebCoordinator::SettingsWebCoordinator(
    AppRuntime& runtime, WebSurface& surface, QWidget* window, Inputs inputs, QObject* parent)
    : QObject(parent)
    , runtime_(runtime)
    , surface_(surface)
    , window_(window)
    , inputs_(inputs)
    , pendingInputs_(std::move(inputs))
    , reloadToken_(runtime.settingsWebReloadToken() + inputs_.retryToken)
    , settingsSyncToken_(runtime.settingsSyncToken())
    , playbackSyncToken_(runtime.playbackSyncToken())
{
    // Single-shot: each start() arms exactly one time-out, and start() on a running timer restarts
    // it.
    navigationTimer_.setSingleShot(true);
    connect(&navigationTimer_, &QTimer::timeout, this, &SettingsWebCoordinator::handleNavigationTimeout);

    surface_.setNavigationPolicy(
        [self = QPointer<SettingsWebCoordinator>(this)](const QUrl& url, bool isMainFrame, bool isUserLinkClick) {
            // The QPointer guard makes the policy refuse every navigation if it is ever called
            // after the coordinator is gone.
            return self && self->decideNavigation(url, isMainFrame, isUserLinkClick);
        });
    connect(&surface_, &WebSurface::messageReceived, this, &SettingsWebCoordinator::handleMessage);
    connect(&surface_, &WebSurface::loadStarted, this, &SettingsWebCoordinator::handleLoadStarted);
    connect(&surface_, &WebSurface::loadFinished, this, &SettingsWebCoordinator::handleLoadFinished);
    connect(&surface_, &WebSurface::loadFailed, this, &SettingsWebCoordinator::handleLoadFailed);
    connect(&surface_, &WebSurface::renderProcessTerminated, this, &SettingsWebCoordinator::handleRendererEnded);
    connect(&surface_, &WebSurface::isolatedResult, this, &SettingsWebCoordinator::handleIsolatedResult);

    // These handlers only schedule; the pass itself reads the tokens' current values, so several
    // changes in one turn cost one pass.
    connect(&runtime_, &AppRuntime::settingsWebReloadTokenChanged, this, &SettingsWebCoordinator::scheduleUpdatePass);
    connect(&runtime_, &AppRuntime::settingsSyncTokenChanged, this, &SettingsWebCoordinator::scheduleUpdatePass);
    connect(&runtime_, &AppRuntime::playbackSyncTokenChanged, this, &SettingsWebCoordinator::scheduleUpdatePass);

    // The first load goes through requestLoad, so the time-out also covers an engine that never
    // starts it.
    loadEntry(inputs_.entryURL);
}

SettingsWebCoordinator::~SettingsWebCoordinator()
{
    // Raising the revision first makes any revision check still pending fail, then the surface
    // gets an empty policy in place of the lambda.
    ++navigationRevision_;
    surface_.setNavigationPolicy({});
}

void SettingsWebCoordinator::setInputs(Inputs inputs)
{
    // Several calls in one turn collapse: only the last stored inputs are applied.
    pendingInputs_ = std::move(inputs);
    scheduleUpdatePass();
}

bool SettingsWebCoordinator::isAllowed(const QUrl& url) const
{
    return runtime_.isOnWebOrigin(url);
}

bool SettingsWebCoordinator::decideNavigation(const QUrl& url, bool, bool isUserLinkClick)
{
    if (isAllowed(url)) {
        return true;
    }
    // Exact scheme text, as the address gives it.
    const QString scheme = url.scheme();
    // Only a user's click on an http or https link leaves for the browser; script-driven moves and
    // other schemes are just cancelled.
    if (isUserLinkClick && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        runtime_.openInBrowser(url);
    }
    return false;
}

// --- Update pass ---

void SettingsWebCoordinator::scheduleUpdatePass()
{
    // The flag keeps at most one queued pass. It is cleared at the pass's start, so changes made
    // during the pass post a new one.
    if (updatePassPosted_) {
        return;
    }
    updatePassPosted_ = true;
    QMetaObject::invokeMethod(this, &SettingsWebCoordinator::runUpdatePass, Qt::QueuedConnection);
}

void SettingsWebCoordinator::runUpdatePass()
{
    updatePassPosted_ = false;
    const Inputs next = pendingInputs_;
    // An empty applied entry also counts as a route change, so every pass loads the entry until
    // one has been applied.
    const bool routeChanged = next.routeRequestToken != inputs_.routeRequestToken || inputs_.entryURL.isEmpty()
        || next.entryURL != inputs_.entryURL;
    // Example: runtime token 3 plus retry 2 gives 5; a retry of 3 gives 6, which differs and
    // triggers a reload.
    const qint64 reloadToken = runtime_.settingsWebReloadToken() + next.retryToken;
    const bool reloadChanged = reloadToken != reloadToken_;
    const bool settingsChanged = runtime_.settingsSyncToken() != settingsSyncToken_;
    const bool playbackChanged = runtime_.playbackSyncToken() != playbackSyncToken_;
    // All baselines are taken before acting, so changes absorbed by a load or reload are not
    // pushed again later.
    inputs_ = next;
    reloadToken_ = reloadToken;
    settingsSyncToken_ = runtime_.settingsSyncToken();
    playbackSyncToken_ = runtime_.playbackSyncToken();

    // Order of precedence: route, then reload, then pushes. A load skips the pushes because
    // handleLoadFinished sends both snapshots anyway.
    if (routeChanged) {
        loadEntry(next.entryURL);
        return;
    }
    if (reloadChanged) {
        reloadCurrent();
        return;
    }
    if (settingsChanged) {
        sendClientSettingsSnapshot();
    }
    if (playbackChanged) {
        sendPlaybackSnapshot();
    }
}

void SettingsWebCoordinator::loadEntry(const QUrl& url)
{
    requestLoad(url);
}

void SettingsWebCoordinator::reloadCurrent()
{
    const QUrl current = surface_.url();
    // Before anything has loaded there is no current address, so a retry loads the entry instead.
    if (current.isEmpty()) {
        requestLoad(inputs_.entryURL);
    } else {
        requestLoad(current);
    }
}

void SettingsWebCoordinator::requestLoad(const QUrl& url)
{
    // The time-out counts from the request, so that a load the engine never starts fails too.
    // A move within the document shown has nothing to wait for: it leaves the timer as it is,
    // running only for a load still pending.
    if (!movesWithinDocument(surface_.url(), url)) {
        navigationTimer_.start(navigationTimeout_);
    }
    surface_.load(url);
}

// --- Page messages and replies ---

void SettingsWebCoordinator::handleMessage(const QByteArray& json)
{
    // Size is checked before parsing, so an oversized message costs no JSON work.
    if (json.size() > maxMessageBytes) {
        return;
    }
    // The transport exists only in the main frame: the sender is the page the main frame shows.
    if (!isAllowed(surface_.url())) {
        return;
    }
    const std::optional<JSONValue> body = JSONValue::tryParse(std::string_view(json.constData(), size_t(json.size())));
    // Only a JSON object or array reaches the request decoder; scalars are dropped.
    if (!body || (!body->asObject() && !body->asArray())) {
        return;
    }
    std::optional<WebBridgeRequest> request = WebBridgeRequest::decode(*body);
    if (!request) {
        return;
    }
    if (request->type == "getKVTClientSettings") {
        // The requested schema is remembered while the request still goes on to the runtime. Later
        // settings pushes use it, and a request naming no schema keeps the previous one.
        if (const auto schema = KVTClientSettingsSnapshot::requestedSchema(request->payload)) {
            settingsSchemaVersion_ = *schema;
        }
    }
    if (request->type == "getKVTQuickCapture" || request->type == "submitKVTQuickCapture") {
        // Quick-capture requests are honoured only while the shown page has the path of
        // kvt-collect.html; from any other page they are dropped without reply.
        const QString collectPath = runtime_.webPageURL("kvt-collect.html").path();
        if (surface_.url().path() != collectPath) {
            return;
        }
    }
    // The coroutine captures the revision at arrival, so a navigation before the reply discards
    // it.
    support::launchDetached(this,
        [self = QPointer<SettingsWebCoordinator>(this), runtime = QPointer<AppRuntime>(&runtime_),
            request = std::move(*request),
            revision = navigationRevision_] { return dispatch(self, runtime, request, revision); });
}

QCoro::Task<void> SettingsWebCoordinator::dispatch(QPointer<SettingsWebCoordinator> self, QPointer<AppRuntime> runtime,
    WebBridgeRequest request, std::uint64_t revision)
{
    // The check runs before and again after the await, because the page may navigate or the
    // coordinator be destroyed while the runtime works. The runtime is not used after the await.
    if (!self || !runtime || self->navigationRevision_ != revision) {
        co_return;
    }
    const WebBridgeResponse reply = co_await runtime->handleWebBridge(request);
    if (!self || self->navigationRevision_ != revision) {
        co_return;
    }
    const JSONValue* ok = reply.payload.find("ok");
    // Only a member "ok" that is exactly boolean true counts; a missing or non-boolean member
    // counts as failure.
    const bool succeeded = ok && ok->asBool() == std::optional<bool>(true);
    self->deliver(reply, request.type == "getHomeData" && succeeded);
}

void SettingsWebCoordinator::deliver(const WebBridgeResponse& reply, bool fitInitialHome)
{
    const QString call = scriptCall("window.__zentroviaReceiveNative(", reply.encode());
    // Once the fit was requested, or when this reply is not a successful home-data reply, delivery
    // is a plain script run with no answer awaited.
    if (!fitInitialHome || initialHomeFitRequested_) {
        surface_.runScript(call);
        return;
    }
    // The reply that may bring the home fit runs the page's receiver inside a function that
    // answers true only when the receiver returned normally; the fit follows only such a
    // delivery, to the page still shown.
    surface_.evaluateScript(
        QStringLiteral("(function(){try{") + call + QStringLiteral("}catch(e){return false;}return true;})()"),
        [self = QPointer<SettingsWebCoordinator>(this), revision = navigationRevision_](const QVariant& result) {
            // The answer must be a bool and true; the catch in the script returns false, so a
            // throwing receiver never leads to a fit.
            const bool returned = result.typeId() == QMetaType::Bool && result.toBool();
            if (!returned || !self || !self->window_ || self->initialHomeFitRequested_
                || self->navigationRevision_ != revision) {
                return;
            }
            // The fit tag carries the revision current when the answer arrives, and the
            // measurement returns through handleIsolatedResult.
            self->surface_.runIsolated(homeFitScript(self->tagged("fit")));
        });
}

QString SettingsWebCoordinator::tagged(const char* kind) const
{
    // Example: kind "paint" at revision 7 gives "paint:7".
    return QStringLiteral("%1:%2").arg(QString::fromUtf8(kind)).arg(navigationRevision_);
}

void SettingsWebCoordinator::handleIsolatedResult(const QString& tag, const QByteArray& json)
{
    const std::optional<JSONValue> result
        = JSONValue::tryParse(std::string_view(json.constData(), size_t(json.size())));
    // Tags are compared against the current revision: a "paint:6" answer arriving after a load
    // start raised the revision to 7 matches nothing.
    if (tag == tagged("paint")) {
        // The timer stops on any paint answer; the answer's value alone decides between ready and
        // failed.
        navigationTimer_.stop();
        if (result && result->asBool() == std::optional<bool>(true)) {
            report(SettingsWebNavigationState::ready());
        } else {
            report(SettingsWebNavigationState::failed(QStringLiteral("页面显示失败，请重新载入。")));
        }
    } else if (tag == tagged("fit") && result) {
        applyHomeFit(*result);
    }
    // Anything else belongs to an older page and is dropped.
}

void SettingsWebCoordinator::applyHomeFit(const JSONValue& result)
{
    // Re-checked here since more than one fit answer can arrive before the flag is set.
    if (initialHomeFitRequested_ || !window_) {
        return;
    }
    QScreen* screen = window_->screen();
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const JSONValue::Object* object = result.asObject();
    if (!screen || !object) {
        return;
    }
    const std::optional<double> height = numberMember(*object, "height");
    const std::optional<double> viewport = numberMember(*object, "viewport");
    if (!height || !viewport) {
        return;
    }
    // The flag is set before the layout and equality check, so a fit that changes nothing still
    // uses up the single fit.
    initialHomeFitRequested_ = true;
    const QRect frame = window_->frameGeometry();
    const QRectF fitted = KVTHomeWindowLayout::initialFrame(
        QRectF(frame), QRectF(screen->availableGeometry()), *height, *viewport, numberMember(*object, "width"));
    const QRect target = fitted.toRect();
    if (target == frame) {
        return;
    }
    // The frame includes the window manager's decoration; the geometry is what lies inside it.
    const QRect inner = window_->geometry();
    // Example: frame (100,50)–(899,649) and inner (101,80)–(898,648) give margins 1, 30, 1, 1.
    // Removing these from the target yields the inner geometry whose frame is the target.
    const QMargins decoration(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
        frame.bottom() - inner.bottom());
    window_->setGeometry(target.marginsRemoved(decoration));
    // The signal carries the target frame, not the inner geometry that was set.
    Q_EMIT homeFitApplied(target);
}

// --- Navigation events ---

void SettingsWebCoordinator::handleLoadStarted()
{
    // The new revision invalidates replies, paint answers and fit answers belonging to the
    // previous page.
    ++navigationRevision_;
    settingsSchemaVersion_ = defaultSchema;
    // Forgetting the last visibility sent makes the first push to the new page go out even if the
    // state is unchanged.
    lastWindowVisibility_.reset();
    // The time-out counts again for the page the engine now loads (asked for here or by the
    // page itself). A move within the loaded document (another fragment, as the client settings
    // route of the home page) starts no page load and never comes here.
    navigationTimer_.start(navigationTimeout_);
    report(SettingsWebNavigationState::loading());
}

void SettingsWebCoordinator::handleLoadFinished(bool ok)
{
    if (!ok) {
        return; // The failure was reported with its reason.
    }
    // The timer keeps running through these pushes; only the paint answer or a failure stops it.
    sendClientSettingsSnapshot();
    sendPlaybackSnapshot();
    surface_.runIsolated(paintCheckScript(tagged("paint")));
}

void SettingsWebCoordinator::handleLoadFailed(int code, const QString& text)
{
    if (code == -999) {
        return; // Stopped: a newer navigation or the time-out decides what is shown.
    }
    // A failure raises the revision so answers and replies still pending for the failed page are
    // dropped.
    ++navigationRevision_;
    navigationTimer_.stop();
    report(SettingsWebNavigationState::failed(text));
}

void SettingsWebCoordinator::handleRendererEnded()
{
    ++navigationRevision_;
    navigationTimer_.stop();
    report(SettingsWebNavigationState::failed(QStringLiteral("页面已停止运行，请重新载入。")));
}

void SettingsWebCoordinator::handleNavigationTimeout()
{
    // The revision rises before stopping, so the stopped page's answers are dropped. A stop
    // failure with code -999 returns early in handleLoadFailed, so this report stands.
    ++navigationRevision_;
    surface_.stop();
    report(SettingsWebNavigationState::failed(QStringLiteral("页面载入超时，请检查网络后重新载入。")));
}

void SettingsWebCoordinator::report(SettingsWebNavigationState state)
{
    // Every report emits, even when the state equals the one already held.
    state_ = state;
    Q_EMIT navigationStateChanged(state_);
}

// --- Pushes ---

void SettingsWebCoordinator::sendClientSettingsSnapshot()
{
    // The payload uses the schema the page last requested, or the default after a load start.
    const JSONValue payload = KVTClientSettingsSnapshot(runtime_.settings()).payload(settingsSchemaVersion_);
    // The optional call `?.(` makes the push a no-op when the page defines no such receiver,
    // rather than an error.
    surface_.runScript(scriptCall("window.__zentroviaReceiveClientSettings?.(", payload));
}

void SettingsWebCoordinator::sendWindowVisibilitySnapshot()
{
    JSONValue state = runtime_.windowVisibilityState();
    // Unchanged state is not sent again. The state is remembered only after a send, so a push
    // skipped on a page off the origin is retried on the next call.
    if (lastWindowVisibility_ == state) {
        return;
    }
    const QUrl current = surface_.url();
    if (current.isEmpty() || !isAllowed(current)) {
        return;
    }
    surface_.runScript(scriptCall("window.__zentroviaReceiveWindowVisibilityState?.(", state));
    lastWindowVisibility_ = std::move(state);
}

void SettingsWebCoordinator::sendPlaybackSnapshot()
{
    // Visibility rides along with every playback push, subject to its own de-duplication.
    sendWindowVisibilitySnapshot();
    const QUrl current = surface_.url();
    if (current.isEmpty() || !isAllowed(current)) {
        return;
    }
    surface_.runScript(scriptCall("window.__zentroviaReceivePlaybackState?.(", runtime_.playbackState()));
}

} // namespace tovrin
