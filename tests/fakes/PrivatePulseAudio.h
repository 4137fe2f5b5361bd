#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace tovrin::test {

// A PulseAudio server of the test's own, in a runtime folder of its own, whose only sink is a
// null sink ("tovrin_test"): what is played there can be recorded from its monitor and goes
// nowhere else. The server is a child of this object and stays up for the object's whole life,
// with or without clients (a program that plays nothing for a while still has its server when it
// plays again); it ends when this object is destroyed, or with the thread that made it should
// the test die first.
class PrivatePulseAudio {
public:
    static constexpr const char* sinkName = "tovrin_test";

    // Starts the server and waits until it is ready; throws std::runtime_error when it does not
    // start.
    PrivatePulseAudio();
    ~PrivatePulseAudio();
    PrivatePulseAudio(const PrivatePulseAudio&) = delete;
    PrivatePulseAudio& operator=(const PrivatePulseAudio&) = delete;

    // The server's address for PULSE_SERVER ("unix:<folder>/native").
    const QString& serverAddress() const noexcept { return serverAddress_; }
    // The server's process id.
    qint64 processId() const;

private:
    void stop();

    QTemporaryDir runtimeFolder_;
    QString serverAddress_;
    std::unique_ptr<QProcess> server_;
};

// Records the null sink's monitor (parec) as 16-bit mono samples from construction on.
class SinkRecording {
public:
    // Starts recording `server`'s sink monitor and returns once the first samples arrived;
    // throws std::runtime_error when parec does not start or records nothing.
    explicit SinkRecording(const QString& serverAddress);
    ~SinkRecording();
    SinkRecording(const SinkRecording&) = delete;
    SinkRecording& operator=(const SinkRecording&) = delete;

    // The largest absolute sample recorded so far (reads what has arrived).
    int peak();
    // Reads what has arrived and starts the peak anew: `peak` then covers what follows.
    void resetPeak();
    // Waits, running the event loop, until a sample louder than `level` has been recorded;
    // false when none comes within the time-out.
    [[nodiscard]] bool waitForSound(int level, int timeoutMilliseconds = 30000);

private:
    std::unique_ptr<QProcess> process_;
    QByteArray pending_;
    int peak_ = 0;
};

} // namespace tovrin::test
