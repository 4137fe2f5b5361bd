/*
 * Drives KVTSpeechService with a scripted loader and fake audio players to check which recording
 * it plays, which message it reports and when it cancels. The fixture's loader records each
 * requested download as a shared Download. When `gated` is set, the loader suspends on that
 * download's Gate until the test opens it or the download's cancel token fires. Tests then set a
 * download's answer, open its gate and wait on the fake players' numbered state. Messages from
 * onAudioFailure are collected in `messages`, and tasksEnded() counts copies of `alive_` to learn
 * that every load-and-play task has ended.
 */
#include "windows/KVTSpeechService.h"

#include "FakeAudioPlayer.h"
#include "fakes/FakeZentroviaService.h"
#include "windows/KVTPronunciationAudioLoader.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>
#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin {
namespace {

using test::FakeAudioPlayers;
using Log = std::vector<std::string>;
using Messages = std::vector<std::string>;

// Opens once; a download waits on it.
class Gate : public QObject {
    Q_OBJECT
public:
    // Only the first call sets the flag and emits opened(). Later calls do nothing, such as a test
    // opening a gate that cancellation has already opened.
    void open()
    {
        if (!opened_) {
            opened_ = true;
            emit opened();
        }
    }
    // The loader checks this before awaiting, since an already open gate would never emit again
    // and the download would wait forever.
    bool isOpen() const noexcept { return opened_; }

signals:
    void opened();

private:
    bool opened_ = false;
};

// One download the service asked for.
struct Download {
    std::string address;
    // The token the service passed with the request. Tests read isCancelled() on it to see that a
    // newer speak, a stop or releasing the service cancelled it.
    CancelToken cancel;
    // What it gives once let go: the bytes, or a failure when none.
    std::optional<QByteArray> answer = QByteArray("recording");
    // Answers even when cancelled, as a loader that notices too late would.
    bool ignoresCancel = false;
    Gate gate;
    // Set only when the loader ends the download with the cancellation error.
    bool cancelled = false;
};

// Builds a card for speak() from a word and an optional local recording name. A pronunciation URL
// is parsed and set only when an address is given.
WordDisplay card(std::string word, std::optional<std::string> resource = std::nullopt,
    std::optional<std::string> address = std::nullopt)
{
    WordDisplay display;
    display.word = std::move(word);
    display.localPronunciationResource = std::move(resource);
    if (address) {
        display.pronunciationAudioURL = boost::urls::url(*address);
    }
    return display;
}

// The message expected for a refused or missing address or a failed download. It quotes the word
// exactly as given, surrounding spaces included.
std::string remoteText(const std::string& word)
{
    return "“" + word + "”没有可用的发音音频或播放失败。";
}

// The message expected when a card's local recording name is refused, missing or fails to play.
std::string localText(const std::string& word)
{
    return "“" + word + "”的本地发音缺失或无法播放。";
}

class KVTSpeechServiceTest : public testing::Test {
protected:
    // Each test starts with a service on the fixture's loader. `gated` stays false until a test
    // sets it, so downloads answer at once by default.
    KVTSpeechServiceTest()
    {
        EXPECT_TRUE(mainFolder_.isValid() && resourceBundleFolder_.isValid());
        makeService(loader());
    }

    ~KVTSpeechServiceTest() override
    {
        // The service, and with it its player, is released before the players' audio context is
        // dropped.
        service_.reset();
        players_->dropAudioContext();
    }

    void makeService(KVTSpeechService::LoadAudio loadAudio)
    {
        // Resetting first means two services never exist at once. A plain assignment would build
        // the new service before destroying the old one.
        service_.reset();
        // The main folder comes first, so a name found in both folders resolves to the main
        // folder's file, as LocalRecordingsFromEitherResourceFolder expects.
        service_ = std::make_unique<KVTSpeechService>(QStringList{mainFolder_.path(), resourceBundleFolder_.path()},
            std::move(loadAudio), players_->makePlayer());
        service_->onAudioFailure = [this](const std::string& message) { messages.push_back(message); };
    }

    // A loader whose downloads wait until the test lets them go (or at once, when not gated).
    KVTSpeechService::LoadAudio loader()
    {
        // `alive` is captured by value, so each copy of this loader adds one to alive_'s use
        // count. Each download is recorded before any wait, which lets tests wait on
        // downloads.size() while it is held.
        return [this, alive = alive_](boost::urls::url address, CancelToken cancel) -> QCoro::Task<QByteArray> {
            auto download = std::make_shared<Download>();
            download->address = std::string(address.buffer());
            download->cancel = cancel;
            downloads.push_back(download);
            // `gated` is read when a download starts, so a test must set it before the speak whose
            // download it wants held.
            if (gated && !download->gate.isOpen()) {
                // The registration lives until the wait ends. Cancelling opens the gate, so the
                // download resumes and fails just below. With ignoresCancel set, the gate stays
                // shut until the test opens it.
                const auto registration = cancel.onCancel([download] {
                    if (!download->ignoresCancel) {
                        download->gate.open();
                    }
                });
                co_await qCoro(&download->gate, &Gate::opened);
            }
            // A cancelled download throws the cancellation transfer error instead of answering.
            // With ignoresCancel it goes on and answers, as a loader that notices too late would.
            if (cancel.isCancelled() && !download->ignoresCancel) {
                download->cancelled = true;
                throw KVTPronunciationAudioLoader::TransferError(
                    QNetworkReply::OperationCanceledError, false, true, "cancelled");
            }
            // With no answer, the download throws the invalid-audio failure. An empty QByteArray
            // is still an answer and is returned.
            if (!download->answer) {
                throw KVTPronunciationAudioLoader::Failure(KVTPronunciationAudioLoader::Failure::Kind::invalidAudio);
            }
            co_return *download->answer;
        };
    }

    // Waits until every load-and-play task the service started has ended: each holds a copy of
    // the loader, and so of `alive_`, until it ends.
    [[nodiscard]] bool tasksEnded()
    {
        // The fixture's own pointer is one copy, and the loader stored in a live service is
        // another. Any higher count means a task still holds a copy; for example, one running task
        // under a live service makes the count 3.
        const long held = service_ ? 2 : 1;
        return QTest::qWaitFor([&] { return alive_.use_count() == held; }, 30000);
    }

    // A name with a folder part or ".." writes outside the folder's top level, which the
    // unsafe-name test relies on. ASSERT_TRUE here returns only from this helper.
    void addRecording(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes = "ID3 recording")
    {
        QFile file(QDir(folder.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir mainFolder_;
    QTemporaryDir resourceBundleFolder_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::shared_ptr<FakeAudioPlayers> players_ = FakeAudioPlayers::create();
    std::unique_ptr<KVTSpeechService> service_;
    std::vector<std::shared_ptr<Download>> downloads;
    // Read by the loader at the start of each download.
    bool gated = false;
    Messages messages;
};

const std::string validAddress = "https://audio.example/words/serendipity.mp3";

// With no gate, the download answers "recording" at once, and the service plays those bytes as a
// data source through player 1.
TEST_F(KVTSpeechServiceTest, DownloadedRecordingPlays)
{
    ASSERT_TRUE(service_->speak(card("serendipity", std::nullopt, validAddress)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return players_->isPlaying(1); }, 30000));
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0]->address, validAddress);
    const auto sources = players_->sources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].kind, KVTAudioSource::Kind::data);
    EXPECT_EQ(sources[0].data, "recording");
    ASSERT_TRUE(tasksEnded());
    EXPECT_TRUE(messages.empty());
}

// The blanks are an empty string, spaces, and a mix of newline, tab, space and an ideographic
// space. Each one is refused: it stops player 1, starts no download and reports no message.
TEST_F(KVTSpeechServiceTest, BlankWordStopsAndSaysNothing)
{
    ASSERT_TRUE(service_->speak(card("serendipity", std::nullopt, validAddress)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return players_->isPlaying(1); }, 30000));
    for (const char* blank : {"", "   ", "\n\t \u3000"}) {
        SCOPED_TRACE(blank);
        EXPECT_FALSE(service_->speak(card(blank, std::nullopt, validAddress)));
    }
    ASSERT_TRUE(players_->fence());
    EXPECT_FALSE(players_->isPlaying(1));
    EXPECT_EQ(downloads.size(), 1u);
    EXPECT_TRUE(messages.empty());
}

// "both.mp3" exists in both folders and must come from the main one, while "bundle-only.mp3"
// exists only in the bundle folder. Each speak makes a new player, so `played` is the number of
// the player expected to be playing.
TEST_F(KVTSpeechServiceTest, LocalRecordingsFromEitherResourceFolder)
{
    addRecording(mainFolder_, "both.mp3");
    addRecording(resourceBundleFolder_, "both.mp3");
    addRecording(resourceBundleFolder_, "bundle-only.mp3");
    const struct {
        const char* name;
        QString expectedFile;
    } cases[] = {
        {"both.mp3", QDir(mainFolder_.path()).filePath("both.mp3")},
        {"bundle-only.mp3", QDir(resourceBundleFolder_.path()).filePath("bundle-only.mp3")},
    };
    int played = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The card's address is not used when it names a recording of its own.
        ASSERT_TRUE(service_->speak(card("word", c.name, validAddress)));
        ++played;
        ASSERT_TRUE(QTest::qWaitFor([&] { return players_->isPlaying(played); }, 30000));
        const auto source = players_->sources().back();
        EXPECT_EQ(source.kind, KVTAudioSource::Kind::file);
        EXPECT_EQ(source.file, c.expectedFile);
    }
    ASSERT_TRUE(tasksEnded());
    EXPECT_TRUE(downloads.empty());
    EXPECT_TRUE(messages.empty());
}

// Nested names, dot names, an empty name and a name differing only in letter case are all treated
// like an absent file. Speak returns false, the local message is reported once, and the card's
// valid address is never tried instead. "../outside.mp3" is a real file in the main folder's
// parent.
TEST_F(KVTSpeechServiceTest, MissingOrUnsafeLocalNameGivesTheLocalText)
{
    addRecording(mainFolder_, "present.mp3");
    QDir(mainFolder_.path()).mkdir("sub");
    addRecording(mainFolder_, "sub/nested.mp3");
    addRecording(mainFolder_, "../outside.mp3");
    const char* names[] = {"absent.mp3", "sub/nested.mp3", "../outside.mp3", "sub", ".", "..", "", "PRESENT.MP3"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        messages.clear();
        EXPECT_FALSE(service_->speak(card("word", name, validAddress)));
        EXPECT_EQ(messages, Messages{localText("word")});
    }
    ASSERT_TRUE(tasksEnded());
    EXPECT_TRUE(downloads.empty());
    EXPECT_TRUE(players_->sources().empty());
}

TEST_F(KVTSpeechServiceTest, RefusedAddressGivesTheRemoteTextWithoutARequest)
{
    // The program's own loader against a live server: nothing may reach it.
    test::FakeZentroviaService server;
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    // An empty LoadAudio is passed here. Each address below (none, plain http, user or password, a
    // fragment, ftp, relative) must be refused with the remote message, and the server's count of
    // 0 shows that no request was sent.
    makeService({});
    const std::optional<std::string> addresses[] = {
        std::nullopt,
        "http://" + host + "/a.mp3",
        "https://user@" + host + "/a.mp3",
        "https://user:secret@" + host + "/a.mp3",
        "https://:secret@" + host + "/a.mp3",
        "https://" + host + "/a.mp3#start",
        "ftp://" + host + "/a.mp3",
        "/relative/a.mp3",
    };
    for (const auto& address : addresses) {
        SCOPED_TRACE(address.value_or("(none)"));
        messages.clear();
        EXPECT_FALSE(service_->speak(card("  word ", std::nullopt, address)));
        // The message keeps the word's surrounding spaces.
        EXPECT_EQ(messages, Messages{remoteText("  word ")});
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

// The second speak cancels the first download, whose cancel callback opens its gate so that it
// fails with the cancellation error. Only the second download's bytes reach a player, and the
// cancelled one reports no message.
TEST_F(KVTSpeechServiceTest, NewerSpeakCancelsTheDownloadBefore)
{
    gated = true;
    ASSERT_TRUE(service_->speak(card("first", std::nullopt, "https://audio.example/first.mp3")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloads.size() == 1; }, 30000));
    ASSERT_TRUE(service_->speak(card("second", std::nullopt, "https://audio.example/second.mp3")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloads.size() == 2; }, 30000));
    EXPECT_TRUE(downloads[0]->cancel.isCancelled());
    downloads[1]->answer = "second recording";
    downloads[1]->gate.open();
    ASSERT_TRUE(tasksEnded());
    EXPECT_TRUE(downloads[0]->cancelled);
    const auto sources = players_->sources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].data, "second recording");
    EXPECT_TRUE(players_->isPlaying(1));
    EXPECT_TRUE(messages.empty());
}

// This download ignores cancellation, so once the test opens its gate after stop() it answers
// normally. The service must not play those late bytes.
TEST_F(KVTSpeechServiceTest, StopDuringADownloadPlaysNothingLater)
{
    gated = true;
    ASSERT_TRUE(service_->speak(card("word", std::nullopt, validAddress)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloads.size() == 1; }, 30000));
    downloads[0]->ignoresCancel = true;
    service_->stop();
    EXPECT_TRUE(downloads[0]->cancel.isCancelled());
    // The bytes arrive after all.
    downloads[0]->gate.open();
    ASSERT_TRUE(tasksEnded());
    EXPECT_TRUE(players_->sources().empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(KVTSpeechServiceTest, StopEndsWhatPlays)
{
    ASSERT_TRUE(service_->speak(card("word", std::nullopt, validAddress)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return players_->isPlaying(1); }, 30000));
    service_->stop();
    ASSERT_TRUE(players_->fence());
    // The log records player 1's whole life, in order. The decode error reported after the player
    // was destroyed must give no message.
    EXPECT_EQ(players_->log(), (Log{"prepare 1", "play 1", "stop 1", "destroyed 1"}));
    // A late report of the stopped player says nothing.
    players_->reportDecodeError();
    ASSERT_TRUE(players_->fence());
    EXPECT_TRUE(messages.empty());
}

// Local cases use word.mp3 in the main folder. Remote cases hold their download, wait for it to
// start, then give it the case's answer. `made` and `started` are taken before each case because
// players and downloads pile up across cases. The decode error reported twice must still give a
// single message.
TEST_F(KVTSpeechServiceTest, EachFailureIsReportedOnce)
{
    addRecording(mainFolder_, "word.mp3");
    const struct {
        const char* name;
        bool local;
        std::optional<QByteArray> answer;
        FakeAudioPlayers::Script script;
        std::function<void(FakeAudioPlayers&)> report;
    } cases[] = {
        {"download refused", false, std::nullopt, {}, {}},
        {"empty body", false, QByteArray(), {}, {}},
        {"body over the limit", false, QByteArray(KVTPronunciationAudioLoader::maximumLength + 1, 'x'), {}, {}},
        {"downloaded bytes undecodable", false, QByteArray("x"), {.throwOnMake = true}, {}},
        {"local file undecodable", true, {}, {.throwOnMake = true}, {}},
        {"prepare fails", false, QByteArray("x"), {.prepares = false}, {}},
        {"play fails, local", true, {}, {.plays = false}, {}},
        {"decode error while playing", false, QByteArray("x"), {},
            [](FakeAudioPlayers& p) {
                p.reportDecodeError();
                p.reportDecodeError();
            }},
        {"end cut short, local", true, {}, {}, [](FakeAudioPlayers& p) { p.reportFinished(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        players_->setScript(c.script);
        const std::size_t made = players_->sources().size();
        const std::size_t started = downloads.size();
        const auto display
            = c.local ? card("word", "word.mp3", validAddress) : card("word", std::nullopt, validAddress);
        // Set before speak because the loader reads it when the download starts, and cleared at
        // the end of each case.
        if (!c.local) {
            gated = true;
        }
        ASSERT_TRUE(service_->speak(display));
        if (!c.local) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return downloads.size() == started + 1; }, 30000));
            // nullopt makes the loader throw. Empty and overlong bodies are returned as bytes, yet
            // the remote message is still expected for them.
            downloads.back()->answer = c.answer;
            downloads.back()->gate.open();
        }
        if (c.report) {
            // The report goes to the latest player, whose number is the count of sources made so
            // far.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return players_->isPlaying(static_cast<int>(players_->sources().size())); }, 30000));
            c.report(*players_);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, 30000));
        ASSERT_TRUE(tasksEnded());
        // The fence is awaited only when this case made a player.
        if (players_->sources().size() > made) {
            ASSERT_TRUE(players_->fence());
        }
        EXPECT_EQ(messages, Messages{c.local ? localText("word") : remoteText("word")});
        gated = false;
    }
}

// Releasing the service cancels its download. The answer is then cleared so that, if the download
// still finishes, it fails, and even that failure must give no message and play nothing.
TEST_F(KVTSpeechServiceTest, ReleasedServiceReportsNothing)
{
    gated = true;
    ASSERT_TRUE(service_->speak(card("word", std::nullopt, validAddress)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloads.size() == 1; }, 30000));
    const auto download = downloads[0];
    service_.reset();
    EXPECT_TRUE(download->cancel.isCancelled());
    download->answer = std::nullopt;
    ASSERT_TRUE(tasksEnded());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(players_->sources().empty());
}

} // namespace
} // namespace tovrin

#include "KVTSpeechServiceTest.moc"
