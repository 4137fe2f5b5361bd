// The request engine's share of taking a batch answer: one exchange through
// `ZentroviaAPIClient::sendData` (the answer read, bounded, parsed and its envelope's data
// handed to the reader), against a bare QNetworkAccessManager POST of the same request whose
// body is read at the end and parsed the same way (JSONValue::parse, the "data" member
// taken). Neither decodes the batch record, which is the model's share
// (bench_BatchResponseDecode). The answer, the 500 word items of the largest batch answer in
// the service's envelope, comes from a small HTTP/1.1 server on the loopback interface, in a
// thread of its own. Prints both and the ratio (goal: at most 1.1).

#include "client/ZentroviaAPIClient.h"
#include "model/JSONValue.h"
#include "support/BatchAnswer.h"
#include "support/Reporting.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace tovrin;

const std::string& answerBody()
{
    static const std::string body = "{\"ok\":true,\"data\":" + bench::answerText() + "}";
    return body;
}

// Answers every request on every connection with the same 200 answer (keep-alive), one
// thread per connection. Lives until the process ends.
class LoopbackServer {
public:
    LoopbackServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener_, 16) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("loopback server");
            std::exit(1);
        }
        port_ = ntohs(address.sin_port);
        response_ = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            + std::to_string(answerBody().size()) + "\r\nConnection: keep-alive\r\n\r\n" + answerBody();
        std::thread([this] { acceptLoop(); }).detach();
    }

    int port() const noexcept { return port_; }

private:
    void acceptLoop()
    {
        for (;;) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                continue;
            }
            const int one = 1;
            ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::thread([this, connection] { serve(connection); }).detach();
        }
    }

    // Reads a request's head and its body (by its Content-Length), answers, and again.
    void serve(int connection)
    {
        std::string buffer;
        std::vector<char> chunk(64 * 1024);
        for (;;) {
            std::size_t headEnd = std::string::npos;
            while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t count = ::read(connection, chunk.data(), chunk.size());
                if (count <= 0) {
                    ::close(connection);
                    return;
                }
                buffer.append(chunk.data(), static_cast<std::size_t>(count));
            }
            std::size_t bodyLength = 0;
            const std::string head = buffer.substr(0, headEnd);
            for (const char* name : {"\r\ncontent-length:", "\r\nContent-Length:"}) {
                if (const auto at = head.find(name); at != std::string::npos) {
                    bodyLength = std::stoul(head.substr(at + std::strlen(name)));
                }
            }
            while (buffer.size() < headEnd + 4 + bodyLength) {
                const ssize_t count = ::read(connection, chunk.data(), chunk.size());
                if (count <= 0) {
                    ::close(connection);
                    return;
                }
                buffer.append(chunk.data(), static_cast<std::size_t>(count));
            }
            buffer.erase(0, headEnd + 4 + bodyLength);
            std::size_t sent = 0;
            while (sent < response_.size()) {
                const ssize_t count = ::write(connection, response_.data() + sent, response_.size() - sent);
                if (count <= 0) {
                    ::close(connection);
                    return;
                }
                sent += static_cast<std::size_t>(count);
            }
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::string response_;
};

LoopbackServer& server()
{
    static LoopbackServer instance;
    return instance;
}

QUrl baseURL()
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(server().port()));
}

const std::string kRequestBody = R"({"schema_version":1,"request_id":"0f6a1c2e-6a4b-4c1e-9b7a-2b9f3d6e8a10"})";
const std::string kCredential(64, 'a');

// The engine: one POST of the batch endpoint; the reader takes the data's item count.
void engineExchange(benchmark::State& state)
{
    ZentroviaSessionOptions options;
    options.manager = std::make_shared<QNetworkAccessManager>();
    ZentroviaAPIClient client(baseURL(), options);
    std::size_t items = 0;
    for (auto _ : state) {
        ZentroviaRequest request;
        request.method = "POST";
        request.path = "desktop/v2/kvt/batches/next";
        request.credential = kCredential;
        request.bodyData = kRequestBody;
        auto task = client.sendData<std::size_t>(std::move(request), [](const JSONValue& data) {
            const auto* list = data.find("batch_items");
            return list && list->asArray() ? std::optional<std::size_t>(list->asArray()->size()) : std::nullopt;
        });
        items = QCoro::waitFor(task);
    }
    if (items != static_cast<std::size_t>(bench::kItems)) {
        state.SkipWithError("the engine read another answer");
    }
}

// The reference: the same POST through a bare manager, the body read at the end and parsed.
void bareExchange(benchmark::State& state)
{
    QNetworkAccessManager manager;
    const QUrl url = baseURL().resolved(QUrl(QStringLiteral("desktop/v2/kvt/batches/next")));
    const QByteArray body = QByteArray::fromStdString(kRequestBody);
    std::size_t items = 0;
    for (auto _ : state) {
        QNetworkRequest request(url);
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("X-Zentrovia-Client", "Tovrin");
        request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(kCredential));
        request.setRawHeader("Accept-Encoding", "identity");
        QNetworkReply* reply = manager.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) {
            loop.exec();
        }
        const QByteArray received = reply->readAll();
        reply->deleteLater();
        const JSONValue answer = JSONValue::parse(std::string_view(received.constData(), received.size()));
        const auto* data = answer.find("data");
        const auto* list = data ? data->find("batch_items") : nullptr;
        items = list && list->asArray() ? list->asArray()->size() : 0;
    }
    if (items != static_cast<std::size_t>(bench::kItems)) {
        state.SkipWithError("the bare manager read another answer");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    server();
    benchmark::RegisterBenchmark("bare QNetworkAccessManager + parse", bareExchange)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ZentroviaAPIClient::sendData", engineExchange)->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto bare = bench::timeOf(reporter, "bare QNetworkAccessManager + parse");
    const auto ours = bench::timeOf(reporter, "ZentroviaAPIClient::sendData");
    if (bare && ours) {
        std::printf("\nbatch answer of %d word items, %zu bytes\n", bench::kItems, answerBody().size());
        std::printf("bare QNetworkAccessManager + parse: %10.1f us\n", *bare / 1000);
        std::printf("ZentroviaAPIClient::sendData:       %10.1f us\n", *ours / 1000);
        std::printf("ratio:                              %10.2fx (goal <= 1.1)\n", *ours / *bare);
    }
    return 0;
}
