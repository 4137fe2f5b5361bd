#include "windows/KVTSoundOutput.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioSink>
#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace tovrin {

namespace {

// What the sink holds ahead of the speaker: a stop is heard at most this late.
constexpr qint64 sinkBufferMicroseconds = 200'000;
// How long the sink stays ready after the sound server's estimate says that all it was given
// has been heard. The estimate may run ahead of the speaker by a good part of the sink's
// buffer: a recording is followed by as much silence, and what a stopped one left in the sink
// is given as long again.
constexpr qint64 restMarginMicroseconds = 30'000;
// How often the wait for the last samples is put off again while the server's estimate stands
// still (a server that stalls): then the sink is paused all the same.
constexpr int restChecks = 3;
// The samples kept of recent recordings (and the bytes of those that were downloaded).
constexpr qsizetype keptBytes = 4 * 1024 * 1024;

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
    delivered_ += count;
    return count;
}

qint64 KVTSoundOutput::SampleStream::writeData(const char*, qint64)
{
    return -1;
}

KVTSoundOutput::SourceKey KVTSoundOutput::SourceKey::of(const KVTAudioSource& source)
{
    SourceKey key;
    key.kind = source.kind;
    if (source.kind == KVTAudioSource::Kind::data) {
        key.data = source.data;
    } else {
        // A file changed in place is decoded again.
        const QFileInfo file(source.file);
        key.file = file.absoluteFilePath();
        key.fileSize = file.size();
        key.fileModified = file.lastModified().toMSecsSinceEpoch();
    }
    return key;
}

KVTSoundOutput::KVTSoundOutput()
{
    rest_.setSingleShot(true);
    rest_.setTimerType(Qt::PreciseTimer);
    connect(&rest_, &QTimer::timeout, this, [this] { rest(); });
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
    SourceKey key = SourceKey::of(source);
    if (playDecoded(key)) {
        return;
    }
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
    decodedSoFar_ = Decoded{std::move(key), {}, {}};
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
    if (decodedSoFar_) {
        if (decodedSoFar_->samples.isEmpty()) {
            decodedSoFar_->format = buffer.format();
        }
        if (decodedSoFar_->format != buffer.format()
            || decodedSoFar_->samples.size() + decodedSoFar_->key.data.size() + buffer.byteCount() > keptBytes) {
            decodedSoFar_.reset();
        } else {
            decodedSoFar_->samples.append(buffer.constData<char>(), buffer.byteCount());
        }
    }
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
    keepDecoded();
    endSamples();
}

void KVTSoundOutput::endSamples()
{
    stoppedInSink_ = false;
    // The sound server starts a stream (again, after it ran dry) only once it holds a
    // buffer's worth: silence behind the recording pushes its last samples out.
    const QByteArray silence(sinkFormat_.bytesForDuration(sinkBufferMicroseconds),
        sinkFormat_.sampleFormat() == QAudioFormat::UInt8 ? char(0x80) : char(0));
    stream_.append(silence.constData(), silence.size());
}

bool KVTSoundOutput::playDecoded(const SourceKey& key)
{
    const auto kept = std::find_if(decodedRecordings_.begin(), decodedRecordings_.end(),
        [&key](const Decoded& decoded) { return decoded.key == key; });
    if (kept == decodedRecordings_.end()) {
        return false;
    }
    decodedRecordings_.splice(decodedRecordings_.begin(), decodedRecordings_, kept);
    const Decoded& decoded = decodedRecordings_.front();
    // Played as the decoder's samples are: the sink may report itself idle while it opens.
    decoding_ = true;
    if (!prepareSink(decoded.format)) {
        finish(Outcome::cutShort);
        return true;
    }
    decoding_ = false;
    decodedAny_ = true;
    stream_.append(decoded.samples.constData(), decoded.samples.size());
    endSamples();
    return true;
}

void KVTSoundOutput::keepDecoded()
{
    if (!decodedSoFar_) {
        return;
    }
    decodedRecordings_.push_front(std::move(*decodedSoFar_));
    decodedSoFar_.reset();
    qsizetype total = 0;
    for (auto kept = decodedRecordings_.begin(); kept != decodedRecordings_.end();) {
        total += kept->samples.size() + kept->key.data.size();
        kept = total > keptBytes ? decodedRecordings_.erase(kept) : std::next(kept);
    }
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
        stream_.resetDelivered();
        stoppedInSink_ = false;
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
    if (listener_ && decodedAny_) {
        // Cut short: what the sink read of it is heard before the sink rests, as a corked
        // stream keeps what it still holds and would play it first when it runs again.
        stoppedInSink_ = true;
    }
    ++serial_;
    listener_ = nullptr;
    pending_ = nullptr;
    decoding_ = false;
    decodedSoFar_.reset();
    if (decoder_) {
        decoder_->stop();
    }
    stream_.clear();
    scheduleRest();
}

void KVTSoundOutput::scheduleRest()
{
    // A sink still reading says when it has read all (idle). Looked at once the current call
    // has returned: a `play` that comes first keeps the sink running.
    if (sink_ && sink_->state() == QAudio::IdleState) {
        restChecksLeft_ = restChecks;
        lastHeard_ = -1;
        restMarginWaited_ = false;
        rest_.start(0);
    }
}

void KVTSoundOutput::rest()
{
    if (listener_ || !sink_ || sink_->state() != QAudio::IdleState) {
        return;
    }
    // The server's estimate of what has been heard since the sink started; never more than
    // it was given.
    const qint64 heard = sink_->processedUSecs();
    const qint64 left
        = sinkFormat_.durationForBytes(stream_.delivered()) + (stoppedInSink_ ? sinkBufferMicroseconds : 0) - heard;
    if (left > 0 && restChecksLeft_ > 0) {
        if (heard == lastHeard_) {
            --restChecksLeft_;
        }
        lastHeard_ = heard;
        rest_.start(static_cast<int>((std::min(left, 2 * sinkBufferMicroseconds) + 999) / 1000));
        return;
    }
    if (!restMarginWaited_) {
        restMarginWaited_ = true;
        rest_.start(static_cast<int>(restMarginMicroseconds / 1000));
        return;
    }
    sink_->suspend();
}

} // namespace tovrin
