#include "windows/KVTMediaPlayer.h"

#include "ObservedPlayers.h"
#include "fakes/PrivatePulseAudio.h"
#include "windows/KVTSpeechService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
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
    for (int i = 0; i < 6000; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes.append(static_cast<char>(state & 0xFF));
    }
    return bytes;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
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
    downloaded_ = noise();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        const std::size_t before = players_->reports().size();
        ASSERT_TRUE(service_->speak(card("broken", c.resource)));
        ASSERT_TRUE(reported("decode error", before));
        EXPECT_EQ(reportsSince(before), Reports{"decode error"});
        EXPECT_EQ(messages_, Messages{c.message});
    }
}

} // namespace
} // namespace tovrin
