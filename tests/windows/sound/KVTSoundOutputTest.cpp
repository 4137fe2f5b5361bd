#include "windows/KVTSoundOutput.h"

#include "fakes/PrivatePulseAudio.h"

#include <QProcess>
#include <QtCore/qtestsupport_core.h>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovrin {
namespace {

// A WAV file of 16-bit mono samples.
QByteArray wave(int rate, const std::vector<qint16>& samples)
{
    QByteArray bytes;
    const auto field = [&bytes](auto value) {
        char field[sizeof value];
        qToLittleEndian(value, field);
        bytes.append(field, sizeof value);
    };
    const auto size = static_cast<quint32>(samples.size() * 2);
    bytes.append("RIFF");
    field(quint32(36 + size));
    bytes.append("WAVEfmt ");
    field(quint32(16));
    field(quint16(1));
    field(quint16(1));
    field(quint32(rate));
    field(quint32(rate * 2));
    field(quint16(2));
    field(quint16(16));
    bytes.append("data");
    field(size);
    for (const qint16 sample : samples) {
        field(sample);
    }
    return bytes;
}

// A loud 440 Hz tone of four seconds at 2,000 samples a second: less than a read-ahead buffer
// of 16 KiB, so a copy of it kept past a stop would be heard to its end.
QByteArray loudTone()
{
    constexpr int rate = 2000;
    std::vector<qint16> samples;
    for (int i = 0; i < rate * 4; ++i) {
        samples.push_back(static_cast<qint16>(std::lround(20000 * std::sin(2 * 3.14159265358979 * 440 * i / rate))));
    }
    return wave(rate, samples);
}

// A second of silence at `rate` samples a second.
QByteArray silence(int rate)
{
    return wave(rate, std::vector<qint16>(static_cast<std::size_t>(rate)));
}

// Everything the test's null sink plays, recorded from its monitor as 16-bit mono samples at
// 16,000 a second: the sink renders all the time, silence included, so a sample's index is
// its time.
class Tape {
public:
    static constexpr int rate = 16000;

    Tape()
    {
        parec_.setProcessChannelMode(QProcess::SeparateChannels);
        parec_.setStandardErrorFile(QProcess::nullDevice());
        parec_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        parec_.start(QStringLiteral("parec"),
            {QStringLiteral("--server=%1").arg(qEnvironmentVariable("PULSE_SERVER")),
                QStringLiteral("--device=%1.monitor").arg(QLatin1String(test::PrivatePulseAudio::sinkName)),
                QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=1"),
                QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
        if (!parec_.waitForStarted(30000) || !QTest::qWaitFor([this] { return read(), !samples_.empty(); }, 30000)) {
            throw std::runtime_error("parec records nothing");
        }
    }

    ~Tape()
    {
        parec_.kill();
        parec_.waitForFinished(10000);
    }

    // Takes in what has been recorded.
    void read()
    {
        pending_ += parec_.readAllStandardOutput();
        const qsizetype whole = pending_.size() / 2 * 2;
        for (qsizetype i = 0; i < whole; i += 2) {
            std::int16_t sample = 0;
            std::memcpy(&sample, pending_.constData() + i, sizeof sample);
            samples_.push_back(sample);
        }
        pending_.remove(0, whole);
    }

    // The indexes of the first and the last sample louder than `level`, if any.
    std::optional<std::pair<std::size_t, std::size_t>> loudSpan(int level) const
    {
        std::optional<std::pair<std::size_t, std::size_t>> span;
        for (std::size_t i = 0; i < samples_.size(); ++i) {
            if (std::abs(static_cast<int>(samples_[i])) > level) {
                span = std::pair{span ? span->first : i, i};
            }
        }
        return span;
    }

    [[nodiscard]] bool waitForSound(int level)
    {
        return QTest::qWaitFor([&] { return read(), loudSpan(level).has_value(); }, 30000);
    }

private:
    QProcess parec_;
    QByteArray pending_;
    std::vector<std::int16_t> samples_;
};

class Ending final : public KVTSoundOutput::Listener {
public:
    void soundDecodeFailed() override { ends.emplace_back("decode error"); }
    void soundFinished(bool successfully) override { ends.emplace_back(successfully ? "finished" : "cut short"); }

    std::vector<std::string> ends;
};

constexpr int loud = 4000;

TEST(KVTSoundOutputTest, NothingOfARecordingIsHeardPastItsEnd)
{
    // A four-second tone is ended once it is heard, by a stop or by the next recording, of
    // its own sample format or of another: what the sink held then (at most 200 ms) may be
    // heard, nothing more of the tone, in the old sink or as noise in a new one. The silence
    // played next is heard after anything of the tone that was kept.
    const struct {
        const char* name;
        bool stopped;
        int nextRate;
    } cases[] = {
        {"stopped", true, 2000},
        {"replaced", false, 2000},
        // At 2,000 bytes a second, the tone's bytes would sound for seconds as noise.
        {"replaced by another format", false, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KVTSoundOutput output;
        Ending tone;
        Ending next;
        Tape tape;
        output.play(KVTAudioSource::fromData(loudTone()), &tone);
        ASSERT_TRUE(tape.waitForSound(loud)) << (tone.ends.empty() ? "" : tone.ends.front());
        if (c.stopped) {
            output.stop(&tone);
        }
        output.play(KVTAudioSource::fromData(silence(c.nextRate)), &next);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !next.ends.empty(); }, 60000));
        tape.read();
        const auto span = tape.loudSpan(loud);
        ASSERT_TRUE(span);
        const double heard = static_cast<double>(span->second - span->first) / Tape::rate;
        // Heard until it was ended and for at most 200 ms after that; kept, it would be heard
        // for all of its four seconds.
        EXPECT_LT(heard, 2.5) << "the tone was heard for " << heard << " s";
        EXPECT_TRUE(tone.ends.empty());
        EXPECT_EQ(next.ends, std::vector<std::string>{"finished"});
    }
}

} // namespace
} // namespace tovrin
