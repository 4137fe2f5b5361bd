// Feeds arbitrary bytes to the instance channel: first to its message reader, then through a
// real connection to a listening channel, written in chunks of varying sizes so that the
// listener's buffering sees every split. Besides crashes and undefined behaviour it checks the
// bounds the header promises (at most 32 links of at most 8 KiB each in a line of at most
// 64 KiB), that a message read back from its encoding is the same message, and that the
// listener hands on exactly the message the first line holds, and nothing when it holds none.
//
//   cmake --build build/fuzz --target fuzz_InstanceMessages
//   build/fuzz/fuzz/fuzz_InstanceMessages -max_len=70000 fuzz/corpus/InstanceMessages
// The first byte of an input chooses the chunk sizes; the rest is what the later start sends.

#include "FuzzSupport.h"

#include "app/launch/InstanceChannel.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace tovrin;
using fuzz::require;

void checkBounds(const InstanceChannel::Message& message)
{
    require(message.urls.size() <= InstanceChannel::maximumURLs);
    for (const auto& url : message.urls) {
        require(url.size() <= InstanceChannel::maximumURLBytes);
    }
}

struct Listener {
    std::unique_ptr<InstanceChannel> channel;
    std::vector<InstanceChannel::Message> received;
};

Listener& listener()
{
    static Listener* instance = [] {
        fuzz::ensureApplication();
        auto* made = new Listener;
        made->channel = std::make_unique<InstanceChannel>(fuzz::scratchFolder());
        require(made->channel->claim(InstanceChannel::Message{}) == InstanceChannel::Role::instance);
        QObject::connect(made->channel.get(), &InstanceChannel::messageReceived,
            [made](const InstanceChannel::Message& message) { made->received.push_back(message); });
        return made;
    }();
    return *instance;
}

// Runs the event loop until the condition holds or a generous limit passes.
template <typename Condition>
bool runUntil(Condition condition, int limitMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void sendInChunks(const QByteArray& bytes, std::uint8_t seed)
{
    Listener& state = listener();
    state.received.clear();

    const std::optional<InstanceChannel::Message> expected = [&]() -> std::optional<InstanceChannel::Message> {
        const qsizetype end = bytes.indexOf('\n');
        if (end < 0 || end > InstanceChannel::maximumMessageBytes) {
            return std::nullopt;
        }
        return decodeInstanceMessage(bytes.left(end));
    }();

    QLocalSocket socket;
    socket.connectToServer(state.channel->socketPath());
    require(socket.waitForConnected(5000));
    // Chunk sizes from 1 to 1 + (seed % 64) · 16 bytes, drawn from a small generator.
    std::uint32_t generator = seed * 2654435761u + 1;
    const qsizetype largest = 1 + qsizetype(seed % 64) * 16;
    for (qsizetype offset = 0; offset < bytes.size() && socket.state() == QLocalSocket::ConnectedState;) {
        generator = generator * 1664525u + 1013904223u;
        const qsizetype length = std::min<qsizetype>(1 + qsizetype(generator >> 8) % largest, bytes.size() - offset);
        socket.write(bytes.constData() + offset, length);
        socket.flush();
        offset += length;
        QCoreApplication::processEvents();
    }
    if (expected) {
        require(runUntil([&] { return !state.received.empty(); }));
        require(state.received.size() == 1 && state.received.front() == *expected);
        // The acknowledgement reaches a sender that stopped at the line's end, as a later
        // start does; bytes written after it may meet a closed connection and lose it.
        if (bytes.indexOf('\n') == bytes.size() - 1) {
            require(runUntil(
                [&] { return socket.bytesAvailable() > 0 || socket.state() != QLocalSocket::ConnectedState; }));
            require(!socket.readAll().isEmpty());
        }
    } else {
        // The listener closes a connection whose line it refuses; one without a line yet
        // stays open until the sender goes.
        socket.disconnectFromServer();
        require(runUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
        QCoreApplication::processEvents();
        require(state.received.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));

    const qsizetype end = bytes.indexOf('\n');
    const QByteArray line = end < 0 ? bytes : bytes.left(end);
    if (const auto message = decodeInstanceMessage(line)) {
        require(line.size() <= InstanceChannel::maximumMessageBytes);
        checkBounds(*message);
        QByteArray encoded = encodeInstanceMessage(*message);
        require(encoded.endsWith('\n') && encoded.count('\n') == 1);
        encoded.chop(1);
        require(decodeInstanceMessage(encoded) == message);
    }

    sendInChunks(bytes, data[0]);
    return 0;
}
