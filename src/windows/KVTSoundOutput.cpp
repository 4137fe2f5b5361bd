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

// What the sink asks the sound server to hold ahead of the speaker. The server takes it as the
// stream's whole latency and sets a sink that nothing else holds down to about a quarter of it
// (90 ms): the server reads a recording that far ahead of the speaker, and its estimate of what
// has been heard runs ahead by as much. Kept below the trailing silence, so a stream corked on
// that estimate holds back only silence. A stop drops the sink's stream, so nothing of it is
// heard after a stop.
constexpr qint64 sinkBufferMicroseconds = 400'000;
// How much the sound server holds before it starts (or, after it ran dry, restarts) playing.
constexpr qint64 sinkStartMicroseconds = 50'000;
// The silence that follows a recording: the server's estimate of what has been heard may run
// ahead of the speaker, and a stream corked early then keeps back only silence.
constexpr qint64 trailingSilenceMicroseconds = 200'000;
// What of the silence behind a recording the server may still hold when the sink rests: it asks
// for more in steps of its own, so it may not have asked for the last few milliseconds yet.
constexpr qint64 restHeldMicroseconds = trailingSilenceMicroseconds / 2;
// How long the sink stays ready after the sound server's estimate says that all it was given
// has been heard.
constexpr qint64 restMarginMicroseconds = 30'000;
// The longest wait between two looks at the server's estimate.
constexpr qint64 longestCheckMicroseconds = 400'000;
// How long the output waits, beyond the time a recording and the server's buffer take to play,
// for the recording to be heard and the sink to rest: a sink waking from sleep takes a second or
// so. Past that the server is taken to have lost what it held (a sink that sleeps on, or a server
// buffer that shrank, so that its free space no longer tells what it took): the end is told and
// the stream closed, so nothing of it plays later.
constexpr qint64 stallMicroseconds = 2'000'000;
// How often the wait for the last samples is put off again while the server's estimate stands
// still (a server that stalls): then the recording counts as heard all the same.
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
    appended_ += size;
    emit readyRead();
}

void KVTSoundOutput::SampleStream::clear()
{
    samples_.clear();
    position_ = 0;
}

qint64 KVTSoundOutput::SampleStream::size() const
{
    return startSize_;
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
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { stalled(); });
}

KVTSoundOutput::~KVTSoundOutput()
{
    rest_.stop();
    deadline_.stop();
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
    recordingEnd_ = stream_.appended();
    const QByteArray silence(sinkFormat_.bytesForDuration(trailingSilenceMicroseconds),
        sinkFormat_.sampleFormat() == QAudioFormat::UInt8 ? char(0x80) : char(0));
    stream_.append(silence.constData(), silence.size());
    // Played as the server asks for it, all of it has been heard by then: what the sink has still
    // to hand over, and what the server may hold.
    const qint64 playing = sinkFormat_.durationForBytes(stream_.unread()) + sinkBufferMicroseconds + stallMicroseconds;
    deadline_.start(static_cast<int>((playing + 999) / 1000));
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
        // All given to the server: heard a little later.
        scheduleRest();
    } else if (state == QAudio::StoppedState && sink_->error() != QAudio::NoError && listener_) {
        // The sound server went away or refused the stream; the next sound opens it again.
        finish(Outcome::cutShort);
    }
}

bool KVTSoundOutput::prepareSink(const QAudioFormat& format)
{
    if (sink_ && (format != sinkFormat_ || sink_->state() == QAudio::StoppedState)) {
        dropSink();
    }
    if (!sink_) {
        rest_.stop();
        stream_.clear();
        stream_.resetCounts();
        sinkFormat_ = format;
        // The sink reads the stream's size once, as it opens, to tell the server how much to
        // hold before it plays: a short start, as the stream is given whole recordings.
        stream_.setStartSize(format.bytesForDuration(sinkStartMicroseconds));
        sink_ = std::make_unique<QAudioSink>(format);
        sink_->setBufferSize(format.bytesForDuration(sinkBufferMicroseconds));
        connect(sink_.get(), &QAudioSink::stateChanged, this, [this] { sinkStateChanged(); });
        sink_->start(&stream_);
        // What the server asked for as the stream opened; it asks for more only as it takes it.
        openFree_ = lastFree_ = sink_->bytesFree();
        emptyFree_ = -1;
        return sink_->state() != QAudio::StoppedState;
    }
    rest_.stop();
    if (sink_->state() == QAudio::SuspendedState) {
        sink_->resume();
    }
    // After a rest the server holds nothing of ours: the space free is then the most it shows.
    noteFree();
    return sink_->state() != QAudio::StoppedState;
}

void KVTSoundOutput::dropSink()
{
    rest_.stop();
    deadline_.stop();
    if (sink_) {
        sink_->disconnect(this);
        sink_->stop();
        // Deleted from the event loop: the sink's destructor runs the pending events, which
        // must not reach this object in the middle of a call.
        sink_.release()->deleteLater();
    }
}

void KVTSoundOutput::finish(Outcome outcome)
{
    Listener* const listener = listener_;
    if (!listener) {
        return;
    }
    if (outcome == Outcome::finished) {
        // Heard to its last sample; the silence behind it is still on its way to the speaker.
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
        // Cut short: the server may still hold much of it, which goes with the sink's stream.
        dropSink();
    }
    deadline_.stop();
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

void KVTSoundOutput::noteFree()
{
    const QAudio::State state = sink_->state();
    if (state != QAudio::ActiveState && state != QAudio::IdleState) {
        return;
    }
    lastFree_ = sink_->bytesFree();
    // Until the server first asks for more, the space free only counts down what the sink handed
    // it: it says nothing of what the server took.
    if (lastFree_ + stream_.delivered() > openFree_) {
        emptyFree_ = std::max(emptyFree_, lastFree_);
    }
}

qint64 KVTSoundOutput::taken() const
{
    if (emptyFree_ < 0) {
        return stream_.delivered();
    }
    return stream_.delivered() - std::max<qint64>(0, emptyFree_ - lastFree_);
}

void KVTSoundOutput::scheduleRest()
{
    // A sink that has read all it was given says so (idle); until then there is more to hear.
    // Looked at once the current call has returned: a `play` that comes first keeps the sink
    // running.
    if (sink_ && sink_->state() == QAudio::IdleState) {
        restChecksLeft_ = restChecks;
        lastHeard_ = -1;
        restMarginWaited_ = false;
        rest_.start(0);
    }
}

void KVTSoundOutput::rest()
{
    if (!sink_ || sink_->state() != QAudio::IdleState || decoding_ || !stream_.exhausted()) {
        return;
    }
    // The server's estimate of what has been heard runs on with the clock while the server plays
    // nothing (a sink asleep or waking up): nothing counts as heard before the server has taken
    // it, and the sink rests only once the server holds no more than a part of the silence.
    noteFree();
    const qint64 untaken
        = (listener_ ? recordingEnd_ : stream_.delivered() - sinkFormat_.bytesForDuration(restHeldMicroseconds))
        - taken();
    if (untaken > 0) {
        const qint64 wait = std::min(sinkFormat_.durationForBytes(untaken), longestCheckMicroseconds);
        rest_.start(static_cast<int>((wait + 999) / 1000));
        return;
    }
    // The server's estimate of what has been heard since the sink started; never more than
    // it was given. A recording is over once its own samples are heard; the sink rests once
    // the silence behind it is heard too.
    const qint64 heard = sink_->processedUSecs();
    const qint64 given = listener_ ? recordingEnd_ : stream_.delivered();
    const qint64 left = sinkFormat_.durationForBytes(given) - heard;
    if (left > 0 && restChecksLeft_ > 0) {
        if (heard == lastHeard_) {
            --restChecksLeft_;
        }
        lastHeard_ = heard;
        rest_.start(static_cast<int>((std::min(left, longestCheckMicroseconds) + 999) / 1000));
        return;
    }
    if (listener_) {
        finish(Outcome::finished);
        return;
    }
    if (!restMarginWaited_) {
        restMarginWaited_ = true;
        rest_.start(static_cast<int>(restMarginMicroseconds / 1000));
        return;
    }
    deadline_.stop();
    sink_->suspend();
}

void KVTSoundOutput::stalled()
{
    if (listener_) {
        finish(Outcome::finished);
    }
    dropSink();
}

} // namespace tovrin
