#include "windows/KVTSoundOutput.h"

#include "fakes/PrivatePulseAudio.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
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
        char encoded[sizeof value];
        qToLittleEndian(value, encoded);
        bytes.append(encoded, sizeof value);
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

// `count` samples of a loud 440 Hz tone at `rate` samples a second.
QByteArray tone(int rate, int count)
{
    std::vector<qint16> samples;
    for (int i = 0; i < count; ++i) {
        samples.push_back(static_cast<qint16>(std::lround(20000 * std::sin(2 * 3.14159265358979 * 440 * i / rate))));
    }
    return wave(rate, samples);
}

// Four seconds of the tone at 2,000 samples a second: less than a read-ahead buffer of 16 KiB,
// so a copy of it kept past a stop would be heard to its end.
QByteArray loudTone()
{
    return tone(2000, 8000);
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

    std::size_t size() const noexcept { return samples_.size(); }

    // Waits until `count` more samples have been recorded.
    [[nodiscard]] bool waitForMore(std::size_t count)
    {
        const std::size_t target = samples_.size() + count;
        return QTest::qWaitFor([&] { return read(), samples_.size() >= target; }, 30000);
    }

    // The number of samples louder than `level` from `from` on.
    std::size_t loudCount(int level, std::size_t from) const
    {
        std::size_t n = 0;
        for (std::size_t i = from; i < samples_.size(); ++i) {
            n += std::abs(static_cast<int>(samples_[i])) > level;
        }
        return n;
    }

    // The indexes of the first and the last sample louder than `level` from `from` on, if any.
    std::optional<std::pair<std::size_t, std::size_t>> loudSpan(int level, std::size_t from = 0) const
    {
        std::optional<std::pair<std::size_t, std::size_t>> span;
        for (std::size_t i = from; i < samples_.size(); ++i) {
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

// What `pactl list <what>` says of the test's sound server; empty when it fails.
QByteArray serverList(const QString& what)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
        {QStringLiteral("--server=%1").arg(qEnvironmentVariable("PULSE_SERVER")), QStringLiteral("list"), what});
    if (!pactl.waitForFinished(30000) || pactl.exitCode() != 0) {
        return {};
    }
    return pactl.readAllStandardOutput();
}

// Whether the sound server holds a playback stream and every one is corked.
bool corked()
{
    const QByteArray streams = serverList(QStringLiteral("sink-inputs"));
    return streams.contains("Corked: yes") && !streams.contains("Corked: no");
}

// Whether the sound server holds a playback stream that is not corked.
bool playing()
{
    return serverList(QStringLiteral("sink-inputs")).contains("Corked: no");
}

// The latency of the test's sink as the server reports it ("Latency: … usec, configured … usec").
std::string sinkLatency()
{
    for (const QByteArray& line : serverList(QStringLiteral("sinks")).split('\n')) {
        if (line.trimmed().startsWith("Latency:")) {
            return line.trimmed().toStdString();
        }
    }
    return {};
}

// Suspends the test's sink (it plays nothing and takes nothing from its streams) or wakes it.
bool suspendSink(bool suspended)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
        {QStringLiteral("--server=%1").arg(qEnvironmentVariable("PULSE_SERVER")), QStringLiteral("suspend-sink"),
            QLatin1String(test::PrivatePulseAudio::sinkName), suspended ? QStringLiteral("1") : QStringLiteral("0")});
    return pactl.waitForFinished(30000) && pactl.exitCode() == 0;
}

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
    // its own sample format or of another: nothing more of the tone is heard, though the sound
    // server held all of it, in the old sink or as noise in a new one.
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
        // Heard until it was ended; kept, it would be heard for all of its four seconds.
        EXPECT_LT(heard, 2.5) << "the tone was heard for " << heard << " s";
        EXPECT_TRUE(tone.ends.empty());
        EXPECT_EQ(next.ends, std::vector<std::string>{"finished"});
    }
}

TEST(KVTSoundOutputTest, ARecordingIsHeardToItsLastSampleBeforeTheSinkRests)
{
    // Shorter than what the sink holds, about that long, and longer; each played from a sink
    // that rests after the one before. A stream corked before its last samples were heard
    // keeps them back.
    constexpr int rate = 22050;
    const int counts[] = {rate / 20, rate * 2 / 5, rate * 3 / 2};
    KVTSoundOutput output;
    Tape tape;
    for (const int count : counts) {
        SCOPED_TRACE(count);
        const std::size_t from = tape.size();
        Ending word;
        output.play(KVTAudioSource::fromData(tone(rate, count)), &word);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !word.ends.empty(); }, 30000));
        EXPECT_EQ(word.ends, std::vector<std::string>{"finished"});
        ASSERT_TRUE(QTest::qWaitFor(corked, 30000));
        // What had been played when the stream was corked has reached the tape.
        ASSERT_TRUE(tape.waitForMore(Tape::rate / 2));
        const double length = static_cast<double>(count) / rate;
        // The share of a sine's samples louder than a fifth of its peak.
        const double loudShare = 1 - 2 / 3.14159265358979 * std::asin(double(loud) / 20000);
        // A stream may lose a few milliseconds as it starts; samples kept back at a cork would
        // be a good part of the sink's 200 ms.
        EXPECT_GT(static_cast<double>(tape.loudCount(loud, from)), (length - 0.025) * Tape::rate * loudShare);
    }
}

TEST(KVTSoundOutputTest, ARecordingEndsWhenItHasBeenHeardNotWhenTheServerHasIt)
{
    // The server is given the whole recording at once; its listener hears of the end only once
    // the last samples have been played, as one who plays the next word right then expects.
    constexpr int rate = 22050;
    KVTSoundOutput output;
    Tape tape;
    for (const double seconds : {1.5, 0.3}) {
        SCOPED_TRACE(seconds);
        const std::size_t from = tape.size();
        Ending word;
        QElapsedTimer clock;
        clock.start();
        output.play(KVTAudioSource::fromData(tone(rate, static_cast<int>(seconds * rate))), &word);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !word.ends.empty(); }, 30000));
        const double toldAfter = double(clock.elapsed()) / 1000.0;
        EXPECT_EQ(word.ends, std::vector<std::string>{"finished"});
        EXPECT_GE(toldAfter, seconds - 0.05);
        // All of it was on the tape by then (the tape lags the sink by its own latency).
        ASSERT_TRUE(tape.waitForMore(Tape::rate / 2));
        const auto span = tape.loudSpan(loud, from);
        ASSERT_TRUE(span);
        EXPECT_GT(double(span->second - span->first) / Tape::rate, seconds - 0.05);
    }
}

TEST(KVTSoundOutputTest, ASuspendedSinkTellsTheEndOnlyOnceItHasPlayedTheRecording)
{
    // A sink that sleeps (a Bluetooth or HDMI output waking up) plays nothing for a second
    // while the output's clock runs on. The end is told, and the stream rests, only once the
    // recording has been played after the sink woke: a stream that rested while the server
    // still held the recording would play it only when the next word begins.
    constexpr int rate = 22050;
    constexpr double seconds = 0.3;
    const struct {
        const char* name;
        bool whilePlaying;
    } cases[] = {
        {"asleep as it starts", false},
        {"falls asleep while it plays", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KVTSoundOutput output;
        Tape tape;
        // A sink that has played before, as it is after the first words; the word itself was
        // played before too, so it is handed to the sink at once.
        const QByteArray recording = tone(rate, static_cast<int>(seconds * rate));
        for (const QByteArray& earlier : {tone(rate, rate), recording}) {
            Ending before;
            output.play(KVTAudioSource::fromData(earlier), &before);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !before.ends.empty(); }, 30000));
            ASSERT_TRUE(QTest::qWaitFor(corked, 30000));
        }
        ASSERT_TRUE(tape.waitForMore(Tape::rate / 2));
        const std::size_t from = tape.size();

        Ending word;
        const auto awake = qScopeGuard([] { suspendSink(false); });
        if (!c.whilePlaying) {
            ASSERT_TRUE(suspendSink(true));
        }
        output.play(KVTAudioSource::fromData(recording), &word);
        if (c.whilePlaying) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return tape.read(), tape.loudSpan(loud, from).has_value(); }, 30000));
            ASSERT_TRUE(suspendSink(true));
        }
        QTest::qWait(1000);
        ASSERT_TRUE(suspendSink(false));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !word.ends.empty(); }, 30000));
        tape.read();
        const std::size_t toldAt = tape.size();
        EXPECT_EQ(word.ends, std::vector<std::string>{"finished"});
        ASSERT_TRUE(QTest::qWaitFor(corked, 30000));
        ASSERT_TRUE(tape.waitForMore(Tape::rate));
        Ending next;
        output.play(KVTAudioSource::fromData(silence(rate)), &next);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !next.ends.empty(); }, 30000));
        ASSERT_TRUE(tape.waitForMore(Tape::rate / 2));

        // The sink renders all the time it is awake, so what was played by the time the end was
        // told has reached the tape within half a second of it (the tape's own lag).
        const std::size_t late = tape.loudCount(loud, toldAt + Tape::rate / 2);
        EXPECT_EQ(late, 0u) << late << " loud samples of the word came more than half a second after its end was told";
        // Played, not dropped: a sink put to sleep and woken loses a few tens of milliseconds.
        const double loudShare = 1 - 2 / 3.14159265358979 * std::asin(double(loud) / 20000);
        EXPECT_GT(static_cast<double>(tape.loudCount(loud, from)), (seconds - 0.1) * Tape::rate * loudShare);
    }
}

TEST(KVTSoundOutputTest, ASinkThatSleepsOnEndsTheRecordingAndKeepsNothingOfIt)
{
    // A sink that sleeps and does not wake takes nothing of a recording. The end is told all the
    // same, a couple of seconds after the recording would have been heard, and the stream rests
    // without keeping the recording: kept, it would play as the next word begins, long after its
    // end was told.
    constexpr int rate = 22050;
    const QByteArray recording = tone(rate, rate * 3 / 10);
    KVTSoundOutput output;
    Tape tape;
    // A sink that has played the word before, and rested after it.
    Ending before;
    output.play(KVTAudioSource::fromData(recording), &before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !before.ends.empty(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor(corked, 30000));
    ASSERT_TRUE(tape.waitForMore(Tape::rate / 2));

    Ending word;
    const auto awake = qScopeGuard([] { suspendSink(false); });
    ASSERT_TRUE(suspendSink(true));
    output.play(KVTAudioSource::fromData(recording), &word);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !word.ends.empty(); }, 20000))
        << "the end was not told while the sink slept";
    EXPECT_EQ(word.ends, std::vector<std::string>{"finished"});
    ASSERT_TRUE(QTest::qWaitFor([] { return !playing(); }, 30000));
    ASSERT_TRUE(suspendSink(false));
    tape.read();
    const std::size_t woken = tape.size();
    Ending next;
    output.play(KVTAudioSource::fromData(silence(rate)), &next);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !next.ends.empty(); }, 30000));
    EXPECT_EQ(next.ends, std::vector<std::string>{"finished"});
    ASSERT_TRUE(tape.waitForMore(Tape::rate / 2));
    const std::size_t late = tape.loudCount(loud, woken);
    EXPECT_EQ(late, 0u) << late << " loud samples of the word were played after its end was told";
}

TEST(KVTSoundOutputTest, OnASlowSinkTheStreamRestsOnlyOnceTheRecordingCouldHaveBeenPlayed)
{
    // Nothing records the sink here: a recorder asking for a short latency would hold the sink's
    // latency down, and here the sink takes the latency the output's own stream asks for, as on a
    // desktop where nothing else plays. The server then reads a recording well ahead of the
    // speaker, and the estimate of what has been heard runs ahead with it. A stream corked before
    // a recording's length has passed since it was handed over is corked with the end of the
    // recording unplayed, whatever the server then does with it; a listener told of the end then
    // is told it while the recording still sounds.
    constexpr int rate = 22050;
    KVTSoundOutput output;
    const struct {
        const char* name;
        double seconds;
    } cases[] = {
        {"a second", 1.0},
        {"a second and a half", 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray recording = tone(rate, static_cast<int>(c.seconds * rate));
        // Played once before, so that it is handed to the sink at once, as every word played
        // again is, and from a sink that has rested.
        Ending before;
        output.play(KVTAudioSource::fromData(recording), &before);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !before.ends.empty(); }, 30000));
        ASSERT_TRUE(QTest::qWaitFor(corked, 30000));

        Ending word;
        QElapsedTimer clock;
        clock.start();
        output.play(KVTAudioSource::fromData(recording), &word);
        ASSERT_TRUE(playing());
        const std::string latency = sinkLatency();
        std::optional<double> toldAfter;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (!toldAfter && !word.ends.empty()) {
                    toldAfter = double(clock.elapsed()) / 1000.0;
                }
                return !playing();
            },
            30000));
        const double restedAfter = double(clock.elapsed()) / 1000.0;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !word.ends.empty(); }, 30000));
        if (!toldAfter) {
            toldAfter = double(clock.elapsed()) / 1000.0;
        }
        EXPECT_EQ(word.ends, std::vector<std::string>{"finished"});
        EXPECT_TRUE(corked());
        EXPECT_GE(restedAfter, c.seconds) << "the stream was corked " << restedAfter << " s after a recording of "
                                          << c.seconds << " s began (sink " << latency << ")";
        EXPECT_GE(*toldAfter, c.seconds - 0.1) << "the end was told " << *toldAfter << " s after a recording of "
                                               << c.seconds << " s began (sink " << latency << ")";
    }
}

TEST(KVTSoundOutputTest, ARecordingPlayedAgainIsNotDecodedAgain)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = QDir(folder.path()).filePath(QStringLiteral("word.wav"));
    const QByteArray recording = tone(22050, 22050 / 5);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(recording);
    file.close();
    KVTSoundOutput output;
    const auto play = [&output, &path] {
        Ending word;
        output.play(KVTAudioSource::fromFile(path), &word);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !word.ends.empty(); }, 30000));
        return word.ends;
    };
    ASSERT_EQ(play(), std::vector<std::string>{"finished"});

    // The file no longer decodes, but it looks as it did: what was decoded of it is played.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
    file.write(QByteArray(recording.size(), 'x'));
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    Tape tape;
    EXPECT_EQ(play(), std::vector<std::string>{"finished"});
    ASSERT_TRUE(tape.waitForMore(Tape::rate / 2));
    EXPECT_TRUE(tape.loudSpan(loud));

    // Changed in place: decoded again.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified.addSecs(1), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(play(), std::vector<std::string>{"decode error"});
}

} // namespace
} // namespace tovrin
