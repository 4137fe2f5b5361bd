#include "windows/KVTSoundOutput.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioSink>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace tovrin {

namespace {

// What the sink holds ahead of the speaker: a stop is heard at most this late.
constexpr qint64 sinkBufferMicroseconds = 200'000;
// How long the sink stays ready after the last sound before its stream is corked: long enough
// for what it still holds to be heard.
constexpr int restDelayMilliseconds = 1000;

} // namespace

KVTSoundOutput::SampleStream::SampleStream()
{
    // Unbuffered: QIODevice would otherwise read up to 16 KiB ahead into a buffer of its own,
    // which `clear()` cannot reach, and those samples would still be played after a stop, or
    // go as noise to a sink of another format.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void KVTSoundOutput::SampleStream::append(const char* data, qsizetype size)
{
    if (size <= 0) {
        return;
    }
    samples_.append(data, size);
    emit readyRead();
}

void KVTSoundOutput::SampleStream::clear()
{
    samples_.clear();
    position_ = 0;
}

qint64 KVTSoundOutput::SampleStream::bytesAvailable() const
{
    return (samples_.size() - position_) + QIODevice::bytesAvailable();
}

qint64 KVTSoundOutput::SampleStream::readData(char* data, qint64 maxSize)
{
    const qint64 count = std::min<qint64>(maxSize, samples_.size() - position_);
    if (count <= 0) {
        return 0;
    }
    std::memcpy(data, samples_.constData() + position_, static_cast<std::size_t>(count));
    position_ += count;
    return count;
}

qint64 KVTSoundOutput::SampleStream::writeData(const char*, qint64)
{
    return -1;
}

KVTSoundOutput::KVTSoundOutput()
{
    rest_.setSingleShot(true);
    rest_.setInterval(restDelayMilliseconds);
    connect(&rest_, &QTimer::timeout, this, [this] {
        if (!listener_ && sink_ && sink_->state() == QAudio::IdleState) {
            sink_->suspend();
        }
    });
}

KVTSoundOutput::~KVTSoundOutput()
{
    rest_.stop();
    listener_ = nullptr;
    pending_ = nullptr;
    if (decoder_) {
        decoder_->stop();
    }
    if (sink_) {
        sink_->disconnect(this);
        sink_->stop();
    }
}

void KVTSoundOutput::play(const KVTAudioSource& source, Listener* listener)
{
    abandon();
    listener_ = listener;
    if (!decoder_) {
        decoder_ = std::make_unique<QAudioDecoder>();
        connect(decoder_.get(), &QAudioDecoder::bufferReady, this, [this] { decoderBufferReady(); });
        connect(decoder_.get(), &QAudioDecoder::finished, this, [this] { decoderFinished(); });
        connect(
            decoder_.get(), qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this, [this] { decoderFailed(); });
    }
    if (source.kind == KVTAudioSource::Kind::file) {
        decoder_->setSourceDevice(nullptr);
        decoder_->setSource(QUrl::fromLocalFile(source.file));
    } else {
        decoder_->setSource(QUrl());
        sourceBytes_.close();
        sourceBytes_.setData(source.data);
        sourceBytes_.open(QIODevice::ReadOnly);
        decoder_->setSourceDevice(&sourceBytes_);
    }
    decoding_ = true;
    decodedAny_ = false;
    decoder_->start();
}

void KVTSoundOutput::stop(const Listener* listener)
{
    if (!listener || (listener != listener_ && listener != pending_)) {
        return;
    }
    abandon();
}

void KVTSoundOutput::decoderBufferReady()
{
    // A buffer announced before the decoder stopped went with its pipeline: reading it then
    // pulls from a sink that is gone.
    if (!decoding_ || !listener_ || !decoder_->bufferAvailable()) {
        return;
    }
    const QAudioBuffer buffer = decoder_->read();
    if (!buffer.isValid() || buffer.byteCount() <= 0) {
        return;
    }
    if (!prepareSink(buffer.format())) {
        finish(Outcome::cutShort);
        return;
    }
    decodedAny_ = true;
    stream_.append(buffer.constData<char>(), buffer.byteCount());
}

void KVTSoundOutput::decoderFinished()
{
    if (!decoding_) {
        return;
    }
    decoding_ = false;
    if (!decodedAny_) {
        // Nothing in it could be played.
        finish(Outcome::decodeFailed);
        return;
    }
    // The sound server starts a stream (again, after it ran dry) only once it holds a
    // buffer's worth: silence behind the recording pushes its last samples out.
    const QByteArray silence(sinkFormat_.bytesForDuration(sinkBufferMicroseconds),
        sinkFormat_.sampleFormat() == QAudioFormat::UInt8 ? char(0x80) : char(0));
    stream_.append(silence.constData(), silence.size());
}

void KVTSoundOutput::decoderFailed()
{
    if (!decoding_) {
        return;
    }
    finish(Outcome::decodeFailed);
}

void KVTSoundOutput::sinkStateChanged()
{
    const QAudio::State state = sink_->state();
    if (state == QAudio::IdleState) {
        if (listener_ && !decoding_ && stream_.exhausted()) {
            finish(Outcome::finished);
        }
        if (!listener_) {
            scheduleRest();
        }
    } else if (state == QAudio::StoppedState && sink_->error() != QAudio::NoError && listener_) {
        // The sound server went away or refused the stream; the next sound opens it again.
        finish(Outcome::cutShort);
    }
}

bool KVTSoundOutput::prepareSink(const QAudioFormat& format)
{
    if (sink_ && (format != sinkFormat_ || sink_->state() == QAudio::StoppedState)) {
        sink_->disconnect(this);
        sink_->stop();
        sink_.reset();
    }
    if (!sink_) {
        rest_.stop();
        stream_.clear();
        sinkFormat_ = format;
        sink_ = std::make_unique<QAudioSink>(format);
        sink_->setBufferSize(format.bytesForDuration(sinkBufferMicroseconds));
        connect(sink_.get(), &QAudioSink::stateChanged, this, [this] { sinkStateChanged(); });
        sink_->start(&stream_);
        return sink_->state() != QAudio::StoppedState;
    }
    rest_.stop();
    if (sink_->state() == QAudio::SuspendedState) {
        sink_->resume();
    }
    return sink_->state() != QAudio::StoppedState;
}

void KVTSoundOutput::finish(Outcome outcome)
{
    Listener* const listener = listener_;
    if (!listener) {
        return;
    }
    if (outcome == Outcome::finished) {
        // Its last samples may still be on their way to the speaker.
        listener_ = nullptr;
        scheduleRest();
    } else {
        abandon();
    }
    pending_ = listener;
    const std::uint64_t serial = serial_;
    QMetaObject::invokeMethod(
        this,
        [this, listener, serial, outcome] {
            if (serial != serial_ || pending_ != listener) {
                return;
            }
            pending_ = nullptr;
            if (outcome == Outcome::decodeFailed) {
                listener->soundDecodeFailed();
            } else {
                listener->soundFinished(outcome == Outcome::finished);
            }
        },
        Qt::QueuedConnection);
}

void KVTSoundOutput::abandon()
{
    ++serial_;
    listener_ = nullptr;
    pending_ = nullptr;
    decoding_ = false;
    if (decoder_) {
        decoder_->stop();
    }
    stream_.clear();
    scheduleRest();
}

void KVTSoundOutput::scheduleRest()
{
    if (sink_ && sink_->state() != QAudio::SuspendedState && sink_->state() != QAudio::StoppedState) {
        rest_.start();
    }
}

} // namespace tovrin
