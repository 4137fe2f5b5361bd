/*
 * Runs KVTSpeechService on the real media player and checks it by ear through the PulseAudio
 * server named by PULSE_SERVER. A SinkRecording hears the output, ObservedPlayers keeps the
 * players' reports in order, and onAudioFailure messages are collected. Files are looked up in a
 * temporary folder holding a noise file and a generated tone, then in the sample recordings
 * folder. The loader answers every address with `downloaded_`, which each test sets. Waits count
 * only reports after a saved index, and one test also watches the process's threads and the
 * server's playback streams.
 */
#include "windows/KVTMediaPlayer.h"

#include "ObservedPlayers.h"
#include "fakes/PrivatePulseAudio.h"
#include "windows/KVTSpeechService.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovrin {
namespace {

using Messages = std::vector<std::string>;
using Reports = std::vector<std::string>;

const QString experienceAudio = QStringLiteral(TOVRIN_EXPERIENCE_AUDIO_DIR);
const std::string downloadAddress = "https://audio.example/words/recording.mp3";

// Bytes no decoder takes for audio.
QByteArray noise()
{
    QByteArray bytes;
    std::uint32_t state = 2463534242u;
    // Shift-and-xor steps on a fixed seed give the same 6000 bytes on every run.
    for (int i = 0; i < 6000; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes.append(static_cast<char>(state & 0xFF));
    }
    return bytes;
}

// A tenth of a second of a loud tone as a WAV file, 16-bit mono at 22,050 Hz (the sample
// recordings' own format).
QByteArray tone()
{
    constexpr int rate = 22050;
    // 2205 samples, which makes 4410 bytes of data.
    constexpr int count = rate / 10;
    QByteArray samples;
    for (int i = 0; i < count; ++i) {
        // A 440 Hz sine at amplitude 12000 out of the 32767 a 16-bit sample allows.
        const auto value = static_cast<qint16>(12000 * std::sin(2 * 3.14159265358979 * 440 * i / rate));
        char bytes[2];
        qToLittleEndian(value, bytes);
        samples.append(bytes, 2);
    }
    const auto field32 = [](quint32 value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        return QByteArray(bytes, 4);
    };
    const auto field16 = [](quint16 value) {
        char bytes[2];
        qToLittleEndian(value, bytes);
        return QByteArray(bytes, 2);
    };
    // A 44-byte WAV header. The RIFF size is 36 plus the data size (4446 here), followed by a
    // 16-byte fmt chunk giving PCM format 1, one channel, 22050 samples and 44100 bytes a second,
    // 2-byte blocks and 16 bits, then the data chunk with its length.
    return "RIFF" + field32(static_cast<quint32>(36 + samples.size())) + "WAVEfmt " + field32(16) + field16(1)
        + field16(1) + field32(rate) + field32(rate * 2) + field16(2) + field16(16) + "data"
        + field32(static_cast<quint32>(samples.size())) + samples;
}

// The threads of this process.
std::set<std::string> threads()
{
    // Linux lists one folder per thread of the process under /proc/self/task, named by thread id.
    const auto names = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::set<std::string> ids;
    for (const QString& name : names) {
        ids.insert(name.toStdString());
    }
    return ids;
}

// The playback streams the sound server holds, by their index.
std::set<std::string> serverStreams()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
        {QStringLiteral("--server=%1").arg(qEnvironmentVariable("PULSE_SERVER")), QStringLiteral("list"),
            QStringLiteral("sink-inputs"), QStringLiteral("short")});
    EXPECT_TRUE(pactl.waitForFinished(30000));
    EXPECT_EQ(pactl.exitCode(), 0);
    std::set<std::string> streams;
    // The short listing gives one sink input per line with its index in the first tab-separated
    // field. Blank lines, such as the one after the final newline, are skipped.
    for (const QByteArray& line : pactl.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            streams.insert(line.split('\t').front().toStdString());
        }
    }
    return streams;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // An unreadable file gives empty bytes, which the tests check before relying on them.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The real player under the speech service, heard through the test's own sound server.
class KVTMediaPlayerTest : public testing::Test {
protected:
    KVTMediaPlayerTest()
    {
        EXPECT_TRUE(folder_.isValid());
        QFile broken(QDir(folder_.path()).filePath(QStringLiteral("broken.mp3")));
        EXPECT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(noise());
        broken.close();
        QFile toneFile(QDir(folder_.path()).filePath(QStringLiteral("tone.wav")));
        EXPECT_TRUE(toneFile.open(QIODevice::WriteOnly));
        toneFile.write(tone());
        toneFile.close();
        // The loader ignores both the address and the cancel token and returns `downloaded_` as it
        // stands when the request is made.
        service_ = std::make_unique<KVTSpeechService>(
            QStringList{folder_.path(), experienceAudio},
            [this](boost::urls::url, CancelToken) -> QCoro::Task<QByteArray> { co_return downloaded_; },
            players_->makePlayer());
        service_->onAudioFailure = [this](const std::string& message) { messages_.push_back(message); };
    }

    ~KVTMediaPlayerTest() override
    {
        service_.reset();
        players_->dropAudioContext();
    }

    // Waits until the players have made `report` after their first `since` reports.
    [[nodiscard]] bool reported(const std::string& report, std::size_t since)
    {
        // Only reports from index `since` onward count, so a report from an earlier word never
        // ends the wait.
        return QTest::qWaitFor(
            [&] {
                const auto& reports = players_->reports();
                return std::find(reports.begin() + static_cast<std::ptrdiff_t>(since), reports.end(), report)
                    != reports.end();
            },
            60000);
    }

    Reports reportsSince(std::size_t since) const
    {
        return Reports(players_->reports().begin() + static_cast<std::ptrdiff_t>(since), players_->reports().end());
    }

    QTemporaryDir folder_;
    QByteArray downloaded_;
    std::shared_ptr<test::ObservedPlayers> players_ = test::ObservedPlayers::create();
    std::unique_ptr<KVTSpeechService> service_;
    Messages messages_;
};

WordDisplay card(std::string word, std::optional<std::string> resource)
{
    WordDisplay display;
    display.word = std::move(word);
    display.localPronunciationResource = std::move(resource);
    // Every card carries the download address, so a card without a resource name plays from
    // `downloaded_`.
    display.pronunciationAudioURL = boost::urls::url(downloadAddress);
    return display;
}

TEST_F(KVTMediaPlayerTest, PlaysARecordingToItsEnd)
{
    const QString path = QDir(experienceAudio).filePath(QStringLiteral("serendipity.mp3"));
    const struct {
        const char* name;
        std::optional<std::string> resource;
        QByteArray downloaded;
    } cases[] = {
        {"from its file", "serendipity.mp3", {}},
        {"from downloaded bytes", std::nullopt, contents(path)},
    };
    // Guards against the sample file going unread, which would hand the service empty bytes
    // instead of a recording.
    ASSERT_FALSE(cases[1].downloaded.isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        downloaded_ = c.downloaded;
        const std::size_t before = players_->reports().size();
        test::SinkRecording recording(qEnvironmentVariable("PULSE_SERVER"));
        ASSERT_TRUE(service_->speak(card("serendipity", c.resource)));
        // A spoken word, well above the noise floor of silence (0).
        EXPECT_TRUE(recording.waitForSound(2000)) << "peak " << recording.peak();
        ASSERT_TRUE(reported("finished", before));
        // Exactly one report per word: it played to its end with no error on the way.
        EXPECT_EQ(reportsSince(before), Reports{"finished"});
        EXPECT_TRUE(messages_.empty());
    }
}

TEST_F(KVTMediaPlayerTest, UndecodableRecordingGivesOneMessage)
{
    const struct {
        const char* name;
        std::optional<std::string> resource;
        std::string message;
    } cases[] = {
        {"a file", "broken.mp3", "“broken”的本地发音缺失或无法播放。"},
        {"downloaded bytes", std::nullopt, "“broken”没有可用的发音音频或播放失败。"},
    };
    // Noise serves as both the file's contents and the download. The file case expects the local
    // message and the bytes case the remote one.
    downloaded_ = noise();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        const std::size_t before = players_->reports().size();
        ASSERT_TRUE(service_->speak(card("broken", c.resource)));
        ASSERT_TRUE(reported("decode error", before));
        // One decode error and nothing else, with a single message.
        EXPECT_EQ(reportsSince(before), Reports{"decode error"});
        EXPECT_EQ(messages_, Messages{c.message});
    }
}

TEST_F(KVTMediaPlayerTest, AHundredPronunciationsMakeNoThreadOrStreamOfTheirOwn)
{
    test::SinkRecording recording(qEnvironmentVariable("PULSE_SERVER"));
    const auto pronounce = [&] {
        const std::size_t before = players_->reports().size();
        EXPECT_TRUE(service_->speak(card("tone", "tone.wav")));
        EXPECT_TRUE(reported("finished", before));
    };
    // The first pronunciation opens what every later one uses.
    pronounce();
    EXPECT_TRUE(recording.waitForSound(4000)) << "peak " << recording.peak();
    const std::set<std::string> threadsAfterFirst = threads();
    const std::set<std::string> streamsAfterFirst = serverStreams();
    // After the first word the server holds exactly one playback stream.
    EXPECT_EQ(streamsAfterFirst.size(), 1u);

    // Stops early once any failure is recorded, so a broken run ends soon.
    for (int i = 0; i < 100 && !HasFailure(); ++i) {
        pronounce();
    }
    // Decoding borrows threads from GStreamer's pool, which keeps an idle one for up to 15 s;
    // a thread made for each word would never go.
    const bool noMoreThreads = QTest::qWaitFor([&] { return threads().size() <= threadsAfterFirst.size(); }, 20000);
    EXPECT_TRUE(noMoreThreads) << threads().size() << " threads, " << threadsAfterFirst.size() << " after the first";
    // The same stream, not one of the same number made anew.
    EXPECT_EQ(serverStreams(), streamsAfterFirst);
    EXPECT_TRUE(messages_.empty());
}

// Five speaks of the same file replace one another at once or while decoding, and once the word is
// heard a downloaded word replaces it. Exactly one "finished" may follow, with nothing reported
// for the replaced words.
TEST_F(KVTMediaPlayerTest, AWordReplacedWhileItDecodesOrPlaysEndsWithoutAWord)
{
    downloaded_ = contents(QDir(experienceAudio).filePath(QStringLiteral("resilient.mp3")));
    ASSERT_FALSE(downloaded_.isEmpty());
    const std::size_t before = players_->reports().size();
    test::SinkRecording recording(qEnvironmentVariable("PULSE_SERVER"));
    // Replaced at once, while decoding, and once the word is heard.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(service_->speak(card("serendipity", "serendipity.mp3")));
    }
    ASSERT_TRUE(recording.waitForSound(2000)) << "peak " << recording.peak();
    ASSERT_TRUE(service_->speak(card("resilient", std::nullopt)));
    // Up to 60 s for the downloaded word to play to its end.
    ASSERT_TRUE(reported("finished", before));
    EXPECT_EQ(reportsSince(before), Reports{"finished"});
    EXPECT_TRUE(messages_.empty());
}

} // namespace
} // namespace tovrin
