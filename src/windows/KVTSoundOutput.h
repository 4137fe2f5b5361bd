#pragma once

#include "windows/KVTAudioSource.h"

#include <QAudioFormat>
#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>

class QAudioDecoder;
class QAudioSink;

namespace tovrin {

// The program's one audio output: a recording is decoded whole (one decoder, kept) and its
// samples are played through one audio sink, kept open from the first sound on, so playing a
// word makes no media pipeline, thread or sound-server stream of its own. The samples of the
// recent recordings are kept (a few MiB at most), so a word played again is not decoded again.
// The sink hands a recording to the sound server as the server asks for it (a few hundred
// milliseconds ahead of the speaker), and its end is told once the server says it has been
// heard and has taken it from the stream (a sink asleep takes and plays nothing, while the
// server's estimate runs on with the clock; one that stays asleep for seconds is taken to have
// lost it). The sink is paused (its stream corked) as soon as what it was given has been heard
// and taken, so it costs nothing at rest; it is reopened when a recording's sample format
// differs from the one before, after a recording is cut short (the server drops what it still
// held of it), and after the server held on to what it was given. One recording at a time: a
// new `play` replaces the one before, whose listener hears nothing more.
// Lives on the thread that made it, which must run an event loop; made and destroyed there.
class KVTSoundOutput final : public QObject {
public:
    // Hears how one recording ends. Called on the output's thread, never from inside `play` or
    // `stop`, and at most once per `play`.
    class Listener {
    public:
        virtual ~Listener() = default;
        // The recording cannot be decoded (or read) any further.
        virtual void soundDecodeFailed() = 0;
        // Playing ended: at the recording's end (`successfully`), or cut short by the output.
        virtual void soundFinished(bool successfully) = 0;
    };

    KVTSoundOutput();
    ~KVTSoundOutput() override;

    // Starts decoding and playing `source` for `listener`, which must stay alive until it is
    // told the end or calls `stop`. Ends whatever plays now without telling its listener.
    void play(const KVTAudioSource& source, Listener* listener);
    // Ends what `listener` started: its samples are dropped and it hears nothing more. Nothing
    // happens when another listener's recording took over.
    void stop(const Listener* listener);

private:
    // The samples of the recording being played, read by the sink as it needs them; empty at
    // its end until more are decoded.
    class SampleStream final : public QIODevice {
    public:
        SampleStream();
        void append(const char* data, qsizetype size);
        // Drops what has not been read.
        void clear();
        bool exhausted() const noexcept { return position_ >= samples_.size(); }
        qsizetype unread() const noexcept { return samples_.size() - position_; }
        // Bytes appended, and bytes read, since the counts were last reset.
        qint64 appended() const noexcept { return appended_; }
        qint64 delivered() const noexcept { return delivered_; }
        void resetCounts() noexcept { appended_ = delivered_ = 0; }
        // What `size` says: the least the sink is to hold before it plays.
        void setStartSize(qint64 bytes) noexcept { startSize_ = bytes; }

        bool isSequential() const override { return true; }
        qint64 size() const override;
        qint64 bytesAvailable() const override;
        bool atEnd() const override { return exhausted(); }

    protected:
        qint64 readData(char* data, qint64 maxSize) override;
        qint64 writeData(const char* data, qint64 maxSize) override;

    private:
        QByteArray samples_;
        qsizetype position_ = 0;
        qint64 appended_ = 0;
        qint64 delivered_ = 0;
        qint64 startSize_ = 0;
    };

    // What a recording was made from, as far as its samples go: the bytes, or the file as it
    // was when decoded.
    struct SourceKey {
        KVTAudioSource::Kind kind = KVTAudioSource::Kind::data;
        QByteArray data;
        QString file;
        qint64 fileSize = -1;
        qint64 fileModified = -1;

        static SourceKey of(const KVTAudioSource& source);
        bool operator==(const SourceKey& other) const = default;
    };

    // The samples of a recording decoded before.
    struct Decoded {
        SourceKey key;
        QAudioFormat format;
        QByteArray samples;
    };

    enum class Outcome { finished, cutShort, decodeFailed };

    void decoderBufferReady();
    void decoderFinished();
    void decoderFailed();
    void sinkStateChanged();
    // Opens the sink for `format` (again when the format differs) and makes it read.
    bool prepareSink(const QAudioFormat& format);
    // Closes the sink: the server drops what it still holds.
    void dropSink();
    // Tells the listener how its recording ended, after the current call has returned, unless
    // a `play` or `stop` comes first; a recording that did not play to its end is dropped.
    void finish(Outcome outcome);
    // Ends the current recording without a word: decoding stopped, samples dropped.
    void abandon();
    // Marks the end of the recording's samples in the stream and follows them with silence.
    void endSamples();
    // Looks at the space the sink has free for the server: once the server has asked for more
    // since the sink opened, the most it has shown is what it shows when it holds nothing of ours.
    void noteFree();
    // The bytes the server has taken of what the sink handed it, as its requests for more show;
    // all of them until it has first asked for more.
    qint64 taken() const;
    // Looks at what has been heard once the sink has read all it was given.
    void scheduleRest();
    // Tells the end of the recording once its samples have been heard, and pauses the sink
    // once all it was given has been heard; else waits for it.
    void rest();
    // The recording has not been heard, or the sink has not rested, long after it should have:
    // tells the end and closes the sink, so nothing of what the server held plays later.
    void stalled();
    // Plays samples kept from before: true when `key` was among them.
    bool playDecoded(const SourceKey& key);
    // Keeps the samples just decoded, dropping the least recently played beyond the bound.
    void keepDecoded();

    // The sink reads the stream and the decoder the buffer until they are gone: declared first.
    SampleStream stream_;
    QBuffer sourceBytes_;
    QAudioFormat sinkFormat_;
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<QAudioDecoder> decoder_;
    QTimer rest_;
    // Runs from the end of a recording's samples until the sink rests after it: when it fires,
    // the server has not played what it was given in the time that takes, and a good while more.
    QTimer deadline_;
    // Where the current recording's samples end in the stream (as counted by `appended`).
    qint64 recordingEnd_ = 0;
    // The server's estimate of what had been heard when the sink's rest was last put off, and
    // how often the rest may still be put off while that estimate stands still.
    qint64 lastHeard_ = -1;
    int restChecksLeft_ = 0;
    bool restMarginWaited_ = false;
    // The space the sink had free when it opened, when it was last looked at, and the most it
    // has had since the server first asked for more (-1 until then).
    qint64 openFree_ = 0;
    qint64 lastFree_ = 0;
    qint64 emptyFree_ = -1;
    // Recordings decoded before, the most recently played first.
    std::list<Decoded> decodedRecordings_;
    // The recording being decoded, its samples so far; none once it cannot be kept.
    std::optional<Decoded> decodedSoFar_;
    // The listener of the recording being decoded or played.
    Listener* listener_ = nullptr;
    // A listener whose end is on its way to it.
    Listener* pending_ = nullptr;
    // Advanced by every recording that starts or is abandoned: an end told for an older value
    // is dropped.
    std::uint64_t serial_ = 0;
    bool decoding_ = false;
    bool decodedAny_ = false;
};

} // namespace tovrin
