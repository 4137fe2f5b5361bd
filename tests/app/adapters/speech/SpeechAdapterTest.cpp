/*
 * Checks that the speech adapter plays the runtime's pronunciation into a private PulseAudio
 * server, and that a failed pronunciation reaches the runtime once. A global environment starts
 * the server and exports its address in PULSE_SERVER. The fixture lays out the bundle with
 * serendipity.mp3 copied from the generated recordings, left out, or replaced by noise. The tests
 * then start the runtime and either listen on the sink for sound or wait for the alert, status
 * text and pause that a failure brings.
 */
#include "app/adapters/SpeechAdapter.h"

#include "RuntimeHarness.h"
#include "fakes/PrivatePulseAudio.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace tovrin::test {
namespace {

// Every test of this program plays into a sound server of its own, read by the sound library
// when the first player connects.
class PrivateSoundEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // The server is made first so its address exists to export; every later player in the
        // program connects to it.
        server_ = std::make_unique<PrivatePulseAudio>();
        qputenv("PULSE_SERVER", server_->serverAddress().toLocal8Bit());
    }
    // The server is destroyed only after the last test.
    void TearDown() override { server_.reset(); }

private:
    std::unique_ptr<PrivatePulseAudio> server_;
};

[[maybe_unused]] const auto* const privateSound = testing::AddGlobalTestEnvironment(new PrivateSoundEnvironment);

const QString generatedRecordings = QStringLiteral(TOVRIN_EXPERIENCE_AUDIO_DIR);

// Bytes no decoder takes for audio.
QByteArray noise()
{
    QByteArray bytes;
    // A fixed seed with xor-shift steps gives the same 6000 bytes on every run.
    std::uint32_t state = 2463534242u;
    for (int i = 0; i < 6000; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Only the low byte of each state is kept.
        bytes.append(static_cast<char>(state & 0xFF));
    }
    return bytes;
}

// What the runtime's sample word "serendipity" finds as its recording in the bundle.
enum class Recording { generated, missing, undecodable };

// The runtime showing the sample words, with the program's own pronunciation over the bundle
// the harness lays out.
class SpeechAdapterTest : public RuntimeTest {
protected:
    RuntimeHarness& makeStarted(Recording recording, bool autoPlay)
    {
        HarnessOptions options;
        options.recordingSleep = true;
        options.allowsLocalExperience = true;
        options.sampleWords = sampleWords(3);
        options.settingsFile = settingsWith([autoPlay](AppSettings& settings) {
            settings.intervalSeconds = 600;
            settings.autoPlayPronunciation = autoPlay;
        });
        // The factory reads harness when the runtime calls it, not when it is stored.
        options.makeSpeech = [this] { return std::make_unique<SpeechAdapter>(harness->bundleFolder()); };
        RuntimeHarness& h = make(options);

        // The first experience audio folder under the bundle is used and created if absent.
        const QString folder = SpeechAdapter::experienceAudioFolders(h.bundleFolder()).front();
        const QString target = QDir(folder).filePath(QStringLiteral("serendipity.mp3"));
        EXPECT_TRUE(QDir().mkpath(folder));
        // In the missing case nothing is written, so the folder exists but holds no recording.
        if (recording == Recording::generated) {
            EXPECT_TRUE(QFile::copy(QDir(generatedRecordings).filePath(QStringLiteral("serendipity.mp3")), target));
        } else if (recording == Recording::undecodable) {
            QFile file(target);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(noise());
        }
        return h;
    }

    bool showsSerendipity() { return runtime().contentReady() && runtime().currentWord().word == "serendipity"; }
};

TEST_F(SpeechAdapterTest, TheRuntimesPronunciationIsHeard)
{
    RuntimeHarness& h = makeStarted(Recording::generated, true);
    {
        SCOPED_TRACE("spoken by itself when the word comes on screen");
        // The recording on the sink opens before start-up, so the automatic playback on first
        // showing is not missed.
        SinkRecording recording(qEnvironmentVariable("PULSE_SERVER"));
        h.startAndSettle();
        ASSERT_TRUE(waitUntil([&] { return showsSerendipity(); }));
        // A spoken word, well above the silence of the null sink (0).
        EXPECT_TRUE(recording.waitForSound(2000)) << "peak " << recording.peak();
    }
    {
        SCOPED_TRACE("spoken again by the card's speak button");
        SinkRecording recording(qEnvironmentVariable("PULSE_SERVER"));
        // Calls the port's speak handler directly, as the card's speak button would.
        h.windows->onSpeak();
        EXPECT_TRUE(recording.waitForSound(2000)) << "peak " << recording.peak();
    }
    // Once playback has settled, success leaves no alert, the experience status text and playback
    // not paused.
    settle();
    EXPECT_EQ(h->statusText(), QStringLiteral("正在体验，登录后可选择更多词库"));
    EXPECT_TRUE(h.alerts->presented.empty());
    EXPECT_FALSE(h->settings().paused);
}

TEST_F(SpeechAdapterTest, APronunciationThatCannotPlayReachesTheRuntimeOnce)
{
    const struct {
        const char* name;
        Recording recording;
    } cases[] = {
        {"no recording in the bundle (known before speaking answers)", Recording::missing},
        {"a recording no decoder takes (known while playing)", Recording::undecodable},
    };
    // The expected status and informative text both name the word that failed.
    const QString message = QStringLiteral("“serendipity”的本地发音缺失或无法播放。");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeHarness& h = makeStarted(c.recording, false);
        h.startAndSettle();
        ASSERT_TRUE(waitUntil([&] { return showsSerendipity(); }));
        ASSERT_FALSE(h->settings().paused);

        // Auto-play is off in these cases, so only this call tries to play.
        h.windows->onSpeak();
        ASSERT_TRUE(waitUntil([&] { return h.alerts->presented.size() == 1; }));
        EXPECT_EQ(h.alerts->presented[0].messageText, QStringLiteral("发音无法播放"));
        EXPECT_EQ(h.alerts->presented[0].informativeText, message);
        EXPECT_EQ(h->statusText(), message);
        EXPECT_TRUE(h->settings().paused);
        // answerOpen(0) answers the open alert with its first button; settle then gives any second
        // report time to arrive and be counted.
        ASSERT_TRUE(h.alerts->answerOpen(0));
        settle();
        EXPECT_EQ(h.alerts->presented.size(), 1u) << "one message a failure";
        // Dropping the harness ends this runtime before the next case builds its own.
        harness.reset();
    }
}

} // namespace
} // namespace tovrin::test
