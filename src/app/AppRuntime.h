#pragma once

#include "app/AppEnvironment.h"
#include "app/ConnectRequestLedger.h"
#include "app/KVTLearningRecoveryBudget.h"
#include "app/RuntimeResults.h"
#include "app/RuntimeServices.h"
#include "capture/KVTTextCapture.h"
#include "client/ZentroviaWorkbenchDestination.h"
#include "model/AppSettings.h"
#include "model/ClientSyncState.h"
#include "model/JSONValue.h"
#include "model/PlaybackSnapshot.h"
#include "model/RecentPlaybackHistory.h"
#include "model/WebBridgeRequest.h"
#include "model/WebBridgeResponse.h"
#include "model/WordDisplay.h"
#include "storage/AppSettingsStore.h"
#include "storage/LocalExperienceLibrary.h"
#include "support/CancelToken.h"
#include "support/SharedTask.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

class KeychainCredentialStore;
struct ClientUpdateOffer;
class ProtocolRouter;
class SessionStore;
class WordFeedService;
class ZentroviaAPIClient;

namespace test {
class AppRuntimeProbe;
class AppRuntimeBridgeProbe;
} // namespace test

// The one runtime object of the client. It owns the settings and every long-lived service
// (the word feed with its client and stores, the settings store, the sample library, and the
// neighbours of `RuntimeServices`), keeps a word on screen without the user (start-up,
// rotation on the interval, learning recovery after transient failures), carries out the
// user's direct actions, and stops in order at quit. Confined to the main thread: every
// operation runs there, and work that waits comes back there before it touches a field. The
// program makes one instance and keeps it for the process; tests make as many as they like.
//
// Observable state: each public field below is a Q_PROPERTY whose NOTIFY signal fires only when
// the value really changes (the setter compares first). The four tokens are counters raised by
// one, and every raise emits: a change, not a value, is what a consumer reacts to.
//
// Coalescing rule for consumers of these signals: one operation may change many fields and
// raise a token (an apply sets up to ten fields, then raises `playbackSyncToken`). A consumer
// that does heavy work on a change (the web view pushing state into the page, a repaint) must
// not do it inside the slot: it marks what changed and runs one posted update pass per
// event-loop turn, reading the current values then. So several changes of one operation cost
// one page push. Menus and tray titles may bind to the signals directly.
//
// Tasks hold the runtime weakly: every wait is followed by a check that the runtime still
// exists. Nothing in this class touches the network, the session files or the keychain before
// `start()`.
class AppRuntime : public QObject {
    Q_OBJECT
    Q_PROPERTY(tovrin::AppSettings settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(tovrin::WordDisplay currentWord READ currentWord NOTIFY currentWordChanged)
    Q_PROPERTY(bool hasCredential READ hasCredential NOTIFY hasCredentialChanged)
    Q_PROPERTY(tovrin::ClientSyncState syncState READ syncState NOTIFY syncStateChanged)
    Q_PROPERTY(bool contentReady READ contentReady NOTIFY contentReadyChanged)
    Q_PROPERTY(QString libraryTitle READ libraryTitle NOTIFY libraryTitleChanged)
    Q_PROPERTY(QStringList currentPathTitles READ currentPathTitles NOTIFY currentPathTitlesChanged)
    Q_PROPERTY(bool hasStarted READ hasStarted NOTIFY hasStartedChanged)
    Q_PROPERTY(
        bool pendingVisibleProtocolLaunch READ pendingVisibleProtocolLaunch NOTIFY pendingVisibleProtocolLaunchChanged)
    Q_PROPERTY(bool allWindowsHidden READ allWindowsHidden NOTIFY allWindowsHiddenChanged)
    Q_PROPERTY(qint64 settingsWebReloadToken READ settingsWebReloadToken NOTIFY settingsWebReloadTokenChanged)
    Q_PROPERTY(qint64 settingsSyncToken READ settingsSyncToken NOTIFY settingsSyncTokenChanged)
    Q_PROPERTY(qint64 playbackSyncToken READ playbackSyncToken NOTIFY playbackSyncTokenChanged)
    Q_PROPERTY(QUrl quickCapturePageURL READ quickCapturePageURL NOTIFY quickCapturePageURLChanged)
    Q_PROPERTY(qint64 quickCaptureRouteToken READ quickCaptureRouteToken NOTIFY quickCaptureRouteTokenChanged)
    Q_PROPERTY(std::optional<tovrin::KVTTextCapture> pendingTextCapture READ pendingTextCapture NOTIFY
            pendingTextCaptureChanged)
    Q_PROPERTY(std::optional<tovrin::TextCaptureResult> textCaptureResult READ textCaptureResult NOTIFY
            textCaptureResultChanged)

public:
    // An operation of the ready chain: given the runtime (alive when the operation begins; it
    // checks the pointer after each of its own waits) and the chain link's cancellation.
    using ReadyOperation = std::function<QCoro::Task<void>(QPointer<AppRuntime>, CancelToken)>;

    // Builds the service graph in order: the service client on the environment's API base, the
    // session store in its data folder, the credential store on its keychain service, the word
    // feed on these three, the sample library from the bundle, the settings (read at once on
    // the settings queue; defaults when unreadable; `paused` always false), the neighbours and
    // their callbacks, and last the update service. Sends nothing, touches no session file and
    // no keychain item, shows nothing. Throws std::invalid_argument without the required
    // neighbours. `router` must outlive the runtime.
    AppRuntime(AppEnvironment environment, RuntimeServices services, ProtocolRouter& router, QObject* parent = nullptr);
    // Only releases what it holds; tasks still waiting end at their next check.
    ~AppRuntime() override;

    // --- Observable state ---

    const AppSettings& settings() const noexcept { return settings_; }
    const QString& statusText() const noexcept { return statusText_; }
    const WordDisplay& currentWord() const noexcept { return currentWord_; }
    bool hasCredential() const noexcept { return hasCredential_; }
    ClientSyncState syncState() const noexcept { return syncState_; }
    bool contentReady() const noexcept { return contentReady_; }
    const QString& libraryTitle() const noexcept { return libraryTitle_; }
    const QStringList& currentPathTitles() const noexcept { return currentPathTitles_; }
    bool hasStarted() const noexcept { return hasStarted_; }
    bool pendingVisibleProtocolLaunch() const noexcept { return pendingVisibleProtocolLaunch_; }
    bool allWindowsHidden() const noexcept { return allWindowsHidden_; }
    qint64 settingsWebReloadToken() const noexcept { return settingsWebReloadToken_; }
    qint64 settingsSyncToken() const noexcept { return settingsSyncToken_; }
    qint64 playbackSyncToken() const noexcept { return playbackSyncToken_; }
    const QUrl& quickCapturePageURL() const noexcept { return quickCapturePageURL_; }
    qint64 quickCaptureRouteToken() const noexcept { return quickCaptureRouteToken_; }
    const std::optional<KVTTextCapture>& pendingTextCapture() const noexcept { return pendingTextCapture_; }
    const std::optional<TextCaptureResult>& textCaptureResult() const noexcept { return textCaptureResult_; }

    // Whether the quit sequence has begun (it never ends).
    bool isQuitting() const noexcept { return isQuitting_; }

    // --- Owned services ---

    const AppEnvironment& environment() const noexcept { return environment_; }
    WordFeedService& wordFeed() noexcept { return *wordFeed_; }
    const AppSettingsStore& settingsStore() const noexcept { return settingsStore_; }
    const std::optional<LocalExperienceLibrary>& localExperience() const noexcept { return localExperience_; }
    ProtocolRouter& router() noexcept { return router_; }
    // The update service, or none.
    UpdateService* clientUpdates() noexcept { return clientUpdates_.get(); }
    // The connect pages this client opened (filled by the connect page, read by login links).
    ConnectRequestLedger& connectRequests() noexcept { return connectRequests_; }
    // The main window's holder, when the web shell made one.
    const std::shared_ptr<KVTMainWindowPresenter>& mainWindowPresenter() const noexcept { return mainWindowPresenter_; }

    // --- Start-up, ready operations, quit (AppRuntimeStartup.cpp) ---

    // Runs once; later calls do nothing. Shows the current card (the connecting placeholder at
    // first), registers the hot keys, sends the startup event, starts the initialization task
    // and installs the launch-link handler, handing it the links that arrived before.
    void start();

    // Queues an operation behind the previous one (or the initialization task when it is the
    // first), starting the runtime first when needed. The returned task never fails; it
    // finishes also when cancelled (without running the operation), so the chain goes on.
    support::SharedTask<void> enqueueReadyOperation(ReadyOperation operation);

    // The one way to quit: saves the settings a last time, marks the runtime quitting, stops
    // the services and tasks, releases the hot keys, and emits `readyToExit()` once the
    // settings file and every queued cursor write are on disk. Nothing blocks the main thread.
    // A second request does nothing.
    void requestQuit();

    // --- Client update (AppRuntimeUpdate.cpp) ---

    // The identity key of update checks: the word feed's, read only once the last queued ready
    // operation (else the initialization task) has ended; none when the runtime is gone.
    static QCoro::Task<std::optional<std::string>> settledClientUpdateIdentity(QPointer<AppRuntime> self);
    // The offer alert of an automatic check ("立即更新", "稍后"), shown in a task of its own: returns
    // at once. One alert per version: the same version while its alert is open shows nothing
    // more; another version closes the open alert (its answer no longer counts) and asks anew.
    // Once answered, the alert acts only while the update service still offers that version:
    // downloads in a task of its own, or skips it.
    void presentClientUpdate(ClientUpdateOffer offer);
    // Relays one of the pages' update commands ("getClientUpdateState", "checkClientUpdate",
    // "downloadClientUpdate", "dismissClientUpdate") and answers the service's snapshot read
    // right after it; none for another command or without an update service.
    std::optional<JSONValue> relayClientUpdateCommand(std::string_view command);

    // --- Snapshots on screen and manual navigation (AppRuntimeApply.cpp) ---

    // Puts a word-feed snapshot on screen (or the sample, or the signed-out card) unless the
    // runtime is quitting or the snapshot belongs to another scope change than the pending
    // one (`webSelection`). Schedules or cancels learning recovery; may pause rotation, speak,
    // flash. Raises `playbackSyncToken`.
    void apply(const PlaybackSnapshot& snapshot, bool flash, bool allowPronunciation,
        const std::optional<std::string>& webSelection);
    // The card shown for a snapshot without one: the unavailable card of its error, else
    // waiting-for-content with a credential, else connecting.
    static WordDisplay placeholderDisplay(const PlaybackSnapshot& snapshot);

    // The control window's and menus' step buttons: start the step in a task of its own, or
    // ask for content first.
    void showPreviousNow();
    void showNextNow();
    // One step back or forward, then the word feed's current word, flashed; spoken and
    // followed by a rotation restart only when no other stop of automatic playback happened
    // meanwhile. Ignored without content or while another step runs.
    QCoro::Task<void> performManualPrevious();
    QCoro::Task<void> performManualNext();
    // Flips `paused` (asks for content first when there is none and no scope change waits).
    void togglePause();
    // Shows the follow card and resumes rotation, or only re-orders the windows.
    void continueLearning();
    // Speaks the card on screen.
    void speakCurrentItem();
    // Opens the web search for the card's word in the browser.
    void lookupCurrentItem();

    // --- Rotation and learning recovery (AppRuntimeRotation.cpp) ---

    // Stops any loop, then starts one unless quitting, paused, all windows hidden or a scope
    // change pending. Each pass sleeps max(1, intervalSeconds) seconds, then advances.
    void startRotationLoop();
    // Raises the playback generation and cancels the loop.
    void stopAutomaticPlayback();
    // Schedules a retry of the word feed after a transient failure (3, 10, 30 s or the
    // service's later retry time), keeps a scheduled one, or cancels recovery. Schedules
    // nothing once quitting.
    void scheduleLearningRecovery(const PlaybackSnapshot& snapshot);
    // Cancels a scheduled retry and resets the budget.
    void cancelLearningRecovery();

    // --- Settings (AppRuntimeSettings.cpp) ---

    // Changes the settings in memory, hands them to the services that depend on them, saves
    // them and raises both sync tokens; restarts rotation when the interval or the pause flag
    // changed after start.
    void updateSettings(const std::function<void(AppSettings&)>& change);
    // Queues a save of the current settings under a new revision; a failure is reported in the
    // status line only while no newer save was started. Nothing during quit.
    void persistSettings();
    // The floating-settings object of the settings page: false (nothing changed) when the
    // payload is no object or the merged settings break a range or colour rule.
    bool applyFloatingSettings(const std::optional<JSONValue>& payload);
    // The 18-member floating-settings object of the current settings.
    JSONValue floatingSettingsPayload() const;
    // The settings page's client settings: validated, written to the file first, applied only
    // when the write succeeded and no other save overtook it; new shortcuts are registered
    // (on failure the old ones and the old file come back). Never throws.
    QCoro::Task<ClientSettingsOutcome> applyClientSettings(std::optional<JSONValue> payload);

    // --- Window visibility and hot keys (AppRuntimeVisibility.cpp) ---

    // Hide-all and back; hiding pauses a running rotation, showing resumes it only when hiding
    // paused it (and starts it when the user resumed it while everything was hidden).
    void hideAllWindows();
    void restoreAllWindows();
    void toggleAllWindowsVisibility();
    // Hides or shows the follow card, with the same pause rule.
    void toggleFloatingWindow();
    // Switches the follow card between following the pointer and staying put.
    void toggleFollowCursor();
    // {"schema_version": 1, "follow_visible", "all_visible"}.
    JSONValue windowVisibilityState() const;
    // Starts the runtime, optionally asks for the main window, and shows the word windows.
    void revealWindowsFromWeb(bool showMainWindow);
    // The same, then a ready operation that resumes playback when it makes sense.
    void activateFromWeb(bool showMainWindow);
    // Registers the hot keys of these settings with the runtime's actions; true when every
    // one was registered.
    bool configureHotKeys(const AppSettings& settings);

    // --- Sample experience (AppRuntimeSample.cpp) ---

    // Shows the sample word at the current index; false (nothing changed) without a library.
    bool showLocalExperience(bool flash, bool allowPronunciation);
    // Moves through the sample by `delta` (or to a random other word) and shows it.
    void advanceLocalExperience(std::int64_t delta, bool random);
    // The home page's data while the sample shows.
    JSONValue localExperienceHomeData() const;

    // --- Sign-in state and launches (AppRuntimeSignIn.cpp) ---

    // Enters the signed-out state (kept in the settings across restarts): ends a scope change
    // and the sample, stops playback and recovery, shows the signed-out card.
    void requireExplicitLogin(bool pausePlayback);
    // Leaves the signed-out requirement (saved); nothing when it is not set.
    void clearExplicitLoginRequirement();
    // Signs out at once and queues the word feed's logout; the task ends after its snapshot
    // was applied.
    support::SharedTask<void> logout();

    // --- Collected text (AppRuntimeCapture.cpp) ---
    // Validates the capture (an alert for a text that cannot be sent), submits it once, opens
    // the created item's page and says so in the status line; a failure asks for a retry,
    // which never creates a second item. Ends silently once the capture is no longer current.
    QCoro::Task<void> collectTextAndOpen(KVTTextCapture capture);
    // The one submission of a capture id, shared by every caller; answers the service's
    // {"item_id": …}. Throws OperationCancelled when the capture is no longer the pending one or
    // the word feed's session changed, else the word feed's error.
    QCoro::Task<JSONValue> submitTextCapture(KVTTextCapture capture);
    // Forgets the pending scope change and cancels its task.
    void cancelWebSelection();
    // Resumes rotation after a launch when content is ready, the service reachable and the
    // last pronunciation did not fail; a card that asks for manual advance stays paused.
    void startKVTPlaybackIfPossible();
    // Dispatches one launch link of the client's scheme, given as the raw text that arrived (the
    // readers of launch/ judge exactly these characters): ignored while quitting or for another
    // scheme; the word windows are brought in line with the settings; "open" asks for the
    // main window; an unknown host is reported in the status line. The login, learning-start,
    // position and allocation links are served by the application's launch handling; a
    // learning-start or allocation link that arrives before start-up has applied its first
    // snapshot, or while an earlier one still waits to be judged, is judged in the ready chain,
    // so that these links act in the order they arrived.
    void handleProtocolURL(const std::string& raw);
    // A launch the user should see: marks a visible launch pending while the runtime has not
    // started (the main window shows its loading view) and has the main window's presenter
    // show the window and confirm it came on screen, asking the router for it when none exists.
    void revealPendingProtocolLaunch();

Q_SIGNALS:
    void settingsChanged();
    void statusTextChanged();
    void currentWordChanged();
    void hasCredentialChanged();
    void syncStateChanged();
    void contentReadyChanged();
    void libraryTitleChanged();
    void currentPathTitlesChanged();
    void hasStartedChanged();
    void pendingVisibleProtocolLaunchChanged();
    void allWindowsHiddenChanged();
    void settingsWebReloadTokenChanged();
    void settingsSyncTokenChanged();
    void playbackSyncTokenChanged();
    void quickCapturePageURLChanged();
    void quickCaptureRouteTokenChanged();
    void pendingTextCaptureChanged();
    void textCaptureResultChanged();
    // The quit sequence is complete: the program may exit now. Emitted once.
    void readyToExit();

private:
    friend class test::AppRuntimeProbe;

    // A task of the runtime with its cancellation.
    struct RuntimeTask {
        support::SharedTask<void> task;
        CancelToken cancel;
    };

    // --- Setters: compare, store, emit on change ---
    void setSettings(const AppSettings& value);
    void setStatusText(const QString& value);
    void setStatusText(std::string_view value)
    {
        setStatusText(QString::fromUtf8(value.data(), qsizetype(value.size())));
    }
    void setCurrentWord(const WordDisplay& value);
    void setHasCredential(bool value);
    void setSyncState(ClientSyncState value);
    void setContentReady(bool value);
    void setLibraryTitle(const QString& value);
    void setCurrentPathTitles(const QStringList& value);
    void setHasStarted(bool value);
    void setPendingVisibleProtocolLaunch(bool value);
    void setAllWindowsHidden(bool value);
    void setQuickCapturePageURL(const QUrl& value);
    void raiseSettingsWebReloadToken();
    void raiseSettingsSyncToken();
    void raisePlaybackSyncToken();
    void raiseQuickCaptureRouteToken();
    void setPendingTextCapture(std::optional<KVTTextCapture> value);
    void setTextCaptureResult(std::optional<TextCaptureResult> value);

    // --- Launch links (AppRuntimeLaunchLinks.cpp); `raw` is the link's encoded text ---
    // A position request: served at once outside the ready chain when well formed and neither
    // a web selection nor the sample is pending or showing.
    void handlePositionRequest(const std::string& raw);
    // A login link: refused silently unless well formed; a blank code is reported; a link that
    // answers a connect page this client opened (its position request id in the ledger) logs
    // in at once, any other only after the user confirmed it.
    void handleLoginLaunch(const std::string& raw);
    // The steps of an accepted, confirmed login, then the login operation queued.
    void beginLogin(const std::string& code, const std::optional<std::string>& positionRequestID);
    // Whether the initialization task has ended: the first snapshot is applied.
    bool hasSettledStartUp() const;
    // A "kvt" (other than a position request), "sync" or "snapshot" link, judged against the
    // state of the moment; `host` is the lower-cased host.
    void handleFeedLink(const QString& host, const std::string& raw);
    // "kvt" links other than position requests: the strict "/start" form begins a new web
    // selection; anything else is reported as invalid.
    void handleLearningStart(const std::string& raw);
    // "sync": a playback refresh, waiting up to four times for an expected item.
    void handleAllocationRefresh(const std::string& raw);
    // "snapshot": the current allocation reported and applied.
    void handleAllocationReport();
    static QCoro::Task<void> runPositionRequest(
        QPointer<AppRuntime> self, std::string requestID, bool activates, bool hadStarted);
    static QCoro::Task<void> runLogin(
        QPointer<AppRuntime> self, std::string code, std::optional<std::string> positionRequestID, CancelToken cancel);
    static QCoro::Task<void> runSelection(QPointer<AppRuntime> self, std::string token, CancelToken cancel);
    static QCoro::Task<void> runAllocationRefresh(
        QPointer<AppRuntime> self, std::optional<std::string> expected, CancelToken cancel);
    // Raised by every accepted login link: an open confirmation of an older one is void.
    std::uint64_t loginQuestionGeneration_ = 0;
    // Closes the login confirmation still open, when there is one.
    CancelToken loginQuestionClose_;
    static QCoro::Task<void> runClientUpdateAlert(
        QPointer<AppRuntime> self, AlertPresenter* alerts, ClientUpdateOffer offer, CancelToken close);
    // The version whose offer alert is open, and what closes that alert.
    std::optional<std::string> offerAlertVersion_;
    CancelToken offerAlertClose_;

    // --- Services made on first use ---
    Speech& speech();
    CornerTrigger& bottomLeftCorner();
    // Stops pronunciation; nothing when it was never made (then nothing plays).
    void stopSpeech();

    // --- Construction (AppRuntime.cpp) ---
    void wireCallbacks();
    void storePlacement(const WordWindows::Placement& placement);
    void openSensitivitySettings();
    // Hands the quick-capture service's collected text to `runCollectText`.
    void wireTextCapture();

    // --- Task bodies; each holds the runtime weakly ---
    static QCoro::Task<void> runInitialization(
        QPointer<AppRuntime> self, bool requiresExplicitLogin, bool randomOrder, CancelToken cancel);
    static QCoro::Task<void> runReadyOperation(
        QPointer<AppRuntime> self, support::SharedTask<void> predecessor, ReadyOperation operation, CancelToken cancel);
    static QCoro::Task<void> runRotationLoop(
        QPointer<AppRuntime> self, RuntimeServices::SleepFunction sleep, CancelToken cancel);
    static QCoro::Task<void> runLearningRecovery(QPointer<AppRuntime> self, RuntimeServices::SleepFunction sleep,
        std::chrono::milliseconds wait, support::SharedTask<void> predecessor, std::optional<std::string> selection,
        CancelToken cancel);
    static QCoro::Task<void> runManualStep(QPointer<AppRuntime> self, bool forward);
    static QCoro::Task<ClientSettingsOutcome> runClientSettings(
        QPointer<AppRuntime> self, std::optional<JSONValue> payload);
    static QCoro::Task<void> runLogout(QPointer<AppRuntime> self, CancelToken cancel);
    static QCoro::Task<void> showPronunciationAlert(QPointer<AppRuntime> self, AlertPresenter* alerts, QString message);
    static QCoro::Task<void> runCollectText(QPointer<AppRuntime> self, std::string text, Date capturedAt);
    static QCoro::Task<void> runCollectTextAndOpen(QPointer<AppRuntime> self, KVTTextCapture capture);
    static QCoro::Task<JSONValue> runSubmitTextCapture(QPointer<AppRuntime> self, KVTTextCapture capture);
    // The word feed's session id; empty before it has a state.
    std::string currentTextCaptureSessionID() const;
    bool isPendingTextCapture(const std::string& captureID) const;

    // The pronunciation service reported a failure.
    void handlePronunciationFailure(const std::string& message);
    // The predecessor of the next link of the ready chain: the last ready operation, else the
    // initialization task, else none.
    support::SharedTask<void> readyChainTail() const;

    // --- Configuration and owned services (declaration order is destruction order reversed) ---
    AppEnvironment environment_;
    ProtocolRouter& router_;
    RuntimeServices services_;
    std::shared_ptr<KVTMainWindowPresenter> mainWindowPresenter_;
    std::unique_ptr<ZentroviaAPIClient> apiClient_;
    std::unique_ptr<SessionStore> sessionStore_;
    std::unique_ptr<KeychainCredentialStore> credentialStore_;
    std::unique_ptr<WordFeedService> wordFeed_;
    std::optional<LocalExperienceLibrary> localExperience_;
    std::unique_ptr<QuickCapture> quickCapture_;
    AppSettingsStore settingsStore_;
    std::unique_ptr<WordWindows> wordWindows_;
    std::unique_ptr<HotKeys> hotKeys_;
    std::unique_ptr<Speech> speech_;
    std::unique_ptr<CornerTrigger> bottomLeftCorner_;
    std::unique_ptr<UpdateService> clientUpdates_;
    ConnectRequestLedger connectRequests_;
    std::mt19937_64 random_;

    // --- Observable state ---
    AppSettings settings_;
    QString statusText_;
    WordDisplay currentWord_;
    bool hasCredential_ = false;
    ClientSyncState syncState_ = ClientSyncState::connecting;
    bool contentReady_ = false;
    QString libraryTitle_;
    QStringList currentPathTitles_;
    bool hasStarted_ = false;
    bool pendingVisibleProtocolLaunch_ = false;
    bool allWindowsHidden_ = false;
    qint64 settingsWebReloadToken_ = 0;
    qint64 settingsSyncToken_ = 0;
    qint64 playbackSyncToken_ = 0;
    QUrl quickCapturePageURL_;
    qint64 quickCaptureRouteToken_ = 0;
    std::optional<KVTTextCapture> pendingTextCapture_;
    std::optional<TextCaptureResult> textCaptureResult_;
    // The submission in flight: one per capture id.
    struct TextCaptureOperation {
        std::string captureID;
        support::SharedTask<JSONValue> task;
    };
    std::optional<TextCaptureOperation> textCaptureOperation_;

    // --- Private state ---
    std::optional<std::string> currentItemID_;
    std::optional<std::string> currentLibraryItemID_;
    std::int64_t localExperienceIndex_ = 0;
    RecentPlaybackHistory localExperienceRecentPlayback_;
    bool isShowingLocalExperience_ = false;
    bool pronunciationFailed_ = false;
    bool isPronunciationAlertOpen_ = false;
    std::optional<RuntimeTask> initializationTask_;
    std::optional<RuntimeTask> readyOperationTask_;
    // The ready-chain link of the last "kvt", "sync" or "snapshot" link queued to be judged
    // there; while it has not ended, a later such link is queued behind it.
    support::SharedTask<void> queuedFeedLink_;
    std::optional<RuntimeTask> rotationTask_;
    std::optional<std::string> pendingWebSelection_;
    std::optional<RuntimeTask> webSelectionTask_;
    std::optional<RuntimeTask> learningRecoveryTask_;
    KVTLearningRecoveryBudget learningRecoveryBudget_;
    std::uint64_t playbackOperationGeneration_ = 0;
    bool isManualNavigationInFlight_ = false;
    bool resumePlaybackAfterWindowRestore_ = false;
    bool resumePlaybackAfterFollowRestore_ = false;
    std::uint64_t settingsSaveRevision_ = 0;
    bool isQuitting_ = false;
    bool readyToExitSent_ = false;

    // --- The hosted pages' bridge and the service pages (bridge/) ---
    friend class test::AppRuntimeBridgeProbe;

public:
    // The 34 command names a hosted page may send, in their fixed order (compared exactly).
    static const std::vector<std::string>& allowedWebCommands();
    // Answers one page message with exactly one reply and never throws: a refusal or a failed
    // operation is a reply of the failure form. Main thread; several may wait at once, and
    // their replies may come back in another order.
    QCoro::Task<WebBridgeResponse> handleWebBridge(WebBridgeRequest request);
    // The "desktopApi" command: a GET of the settings console, nothing else.
    QCoro::Task<WebBridgeResponse> handleDesktopAPI(WebBridgeRequest request);
    // The success form {"ok": true} with "message" only when not empty and "data" only when
    // given, and the failure form {"ok": false, "message"}; both carry the request's id.
    static WebBridgeResponse bridgeResult(
        const WebBridgeRequest& request, std::string_view message, std::optional<JSONValue> data = std::nullopt);
    static WebBridgeResponse bridgeError(const WebBridgeRequest& request, std::string_view message);

    // The objects composed for the pages from the state of the moment (bridge/BridgePayloads.cpp):
    // the desktop context (nine members), the playback state (six), the path titles (five) and
    // the client overlay of the home data (three).
    JSONValue desktopContext() const;
    JSONValue playbackState() const;
    JSONValue pathTitles() const;
    JSONValue clientOverlay() const;

    // A page of the service's product pages ("list/<page>") on the environment's web origin.
    QUrl webPageURL(std::string_view page) const;
    // Whether an address lies on the environment's web origin (read with the strict address
    // reader; scheme and host compared without case, ports as effective ports).
    bool isOnWebOrigin(const QUrl& url) const;
    // Queues a ready operation that opens a service page ("home", "workbench", "playback",
    // "settings" or another target of the word feed) in the browser; the connect page, with a
    // fresh position request id noted in the ledger, where the API lives on a service origin.
    void openZentroviaPage(std::string target, std::optional<ZentroviaWorkbenchDestination> destination);
    // Shows the client settings page in the main window through the action the main window
    // installed; false (and a status text) without one.
    bool openKVTClientSettings();
    // The main window's action that shows the client settings page; an empty one removes it.
    void setOpenKVTClientSettingsAction(std::function<void()> action);
    // Installs the application's open-main-window action as the router's open handler (a
    // request that waited is served at once); the status line then says the window opened.
    void installOpenSettingsAction(std::function<void()> open);
    // The page's "openExternal": opens the "target" (resolved against the web origin) in the
    // browser only when it lies on the web origin; the whole reply.
    WebBridgeResponse openExternalFromBridge(const WebBridgeRequest& request);
    // Opens an address in the user's browser through the runtime's opener; false when the
    // desktop could not.
    bool openInBrowser(const QUrl& url);
    // The main window became the active window: the page is told the settings and the
    // playback state again.
    void mainWindowBecameKey();

    // The command table and handlers of the bridge; defined only inside bridge/ (a friend of
    // the runtime by being its member).
    struct WebBridgeCommands;

private:
    static QCoro::Task<WebBridgeResponse> runWebBridge(QPointer<AppRuntime> self, WebBridgeRequest request);
    // The session id the word feed holds now; empty without a session.
    std::string feedSessionID() const;

    std::function<void()> openKVTClientSettingsAction_;
};

} // namespace tovrin
