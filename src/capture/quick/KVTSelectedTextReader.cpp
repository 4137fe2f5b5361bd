/*
 * Answers selection reads off the main thread. read hands one job to a serial queue, where the
 * PRIMARY selection of the given process is fetched under a time budget and mapped to a
 * KVTTextSelection. The caller awaits the answer through a QPromise-backed future, and classify
 * applies the validity, length and blank-text rules to raw text.
 */
#include "capture/quick/KVTSelectedTextReader.h"

#include "model/Unicode.h"
#include "platform/x11/X11PrimarySelection.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <chrono>

namespace tovrin {

namespace {

// UTF-16 code units of valid UTF-8 text: one per scalar, two above U+FFFF.
std::size_t utf16Length(std::string_view text)
{
    // Counts every byte that is not a continuation byte. Lead bytes from 0xF0 start four-byte
    // sequences, which take a surrogate pair; for example, a two-byte letter followed by a
    // four-byte character counts 1 + 2 = 3.
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

} // namespace

KVTSelectedTextReader::KVTSelectedTextReader()
    : selection_(std::make_unique<X11PrimarySelection>())
    , queue_(std::make_unique<support::SerialQueue>("com.zentrovia.Tovrin.selected-text"))
{ }

KVTSelectedTextReader::~KVTSelectedTextReader() = default;

KVTTextSelection KVTSelectedTextReader::classify(std::string text)
{
    // Validity is checked first and length before blankness, so a very long run of spaces is
    // tooLong, not noSelection.
    if (!isValidUTF8(text)) {
        return KVTTextSelection::unavailable();
    }
    if (utf16Length(text) > maximumLength) {
        return KVTTextSelection::tooLong();
    }
    if (isBlank(text)) {
        return KVTTextSelection::noSelection();
    }
    return KVTTextSelection::selected(std::move(text));
}

QCoro::Task<KVTTextSelection> KVTSelectedTextReader::read(std::int32_t processID, CancelFlag cancelled)
{
    // A null flag is replaced so the worker can always dereference it.
    if (!cancelled) {
        cancelled = std::make_shared<std::atomic<bool>>(false);
    }
    if (cancelled->load()) {
        co_return KVTTextSelection::unavailable();
    }
    auto promise = std::make_shared<QPromise<KVTTextSelection>>();
    QFuture<KVTTextSelection> future = promise->future();
    promise->start();
    X11PrimarySelection* selection = selection_.get();
    queue_->async([promise, selection, processID, cancelled] {
        using Kind = X11PrimarySelection::Result::Kind;
        // The budget starts when the job runs on the worker, so time spent waiting in the queue
        // does not eat into it.
        const auto deadline = std::chrono::steady_clock::now()
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(budget));
        KVTTextSelection answer = KVTTextSelection::unavailable();
        if (!cancelled->load()) {
            auto result = selection->read(processID, deadline, *cancelled);
            switch (result.kind) {
            case Kind::text:
                answer = classify(std::move(result.text));
                break;
            case Kind::noOwner:
                answer = KVTTextSelection::noSelection();
                break;
            case Kind::tooLarge:
                answer = KVTTextSelection::tooLong();
                break;
            case Kind::otherOwner:
            case Kind::failed:
                break;
            }
        }
        // A cancel that lands during the read overrides whatever was found.
        if (cancelled->load()) {
            answer = KVTTextSelection::unavailable();
        }
        promise->addResult(answer);
        promise->finish();
    });
    co_return co_await future;
}

} // namespace tovrin
