// Cost of saving the session file: `SessionStore::save` of a session whose batch holds the
// 500 word items of the largest batch answer, against a bare atomic write of the same text
// (`FileManager::writeAtomically`: temporary file, write, fsync, rename) into the same folder.
// Prints both and the ratio (goal: at most 1.5); the text alone is measured too, to show
// where the time goes. The files go to a temporary folder (TMPDIR, else /tmp).

#include "model/JSONValue.h"
#include "model/KVTBatchResponse.h"
#include "model/KVTBatchState.h"
#include "model/ZentroviaSessionState.h"
#include "storage/FileManager.h"
#include "storage/SessionStore.h"
#include "support/BatchAnswer.h"
#include "support/Reporting.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

using namespace tovrin;

// A session as the word feed keeps it after taking the batch answer and showing its first item.
const ZentroviaSessionState& session()
{
    static const ZentroviaSessionState state = [] {
        const auto answer = KVTBatchResponse::decodeOrThrow(JSONValue::parse(bench::answerText()));
        KVTBatchState batch;
        batch.selectionRevision = answer.selectionRevision;
        batch.context = answer.context();
        batch.batchItems = answer.batchItems;
        batch.batchRequestID = answer.requestID;
        batch.currentIndex = 0;
        batch.displayCount = 1;
        batch.cursorSequence = 1;
        batch.lastSyncedAt = Date(std::chrono::seconds(1765704605));
        ZentroviaSessionState result;
        result.sessionID = "3f0c7b1e-2a9d-4c5e-8f61-0d4b6a175d7a";
        result.deviceID = "5d7a0c2e-8f61-4b8a-a1c3-9e2f0d4b6a17";
        result.credentialSlot = "9b1e6f3a-2c47-4d85-b0e9-7a3c5d1f8e20";
        result.kvtBatchState = std::move(batch);
        result.positionInBatch = 1;
        result.displayCount = 1;
        result.lastSyncedAt = Date(std::chrono::seconds(1765704605));
        return result;
    }();
    return state;
}

const QByteArray& sessionText()
{
    static const QByteArray text = QByteArray::fromStdString(session().encode().dumpPretty());
    return text;
}

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

void bareWrite(benchmark::State& state)
{
    const auto files = FileManager::standard();
    const QString root = folder().filePath("bare");
    QDir().mkpath(root);
    const QString path = QDir(root).filePath(QString::fromStdString(session().sessionID) + ".json");
    for (auto _ : state) {
        files->writeAtomically(path, sessionText());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sessionText().size()));
}

void sessionSave(benchmark::State& state)
{
    SessionStore store(FileManager::standard(), folder().filePath("store"));
    for (auto _ : state) {
        store.save(session());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sessionText().size()));
}

// The part of the save before the write: the record as JSON text.
void sessionText(benchmark::State& state)
{
    for (auto _ : state) {
        auto text = session().encode().dumpPretty();
        benchmark::DoNotOptimize(text);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!folder().isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    benchmark::RegisterBenchmark("bare atomic write", bareWrite)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("SessionStore::save", sessionSave)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("  part: encode + pretty text", sessionText)->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto bare = bench::timeOf(reporter, "bare atomic write");
    const auto ours = bench::timeOf(reporter, "SessionStore::save");
    if (bare && ours) {
        std::printf("\nsession file of %d word items, %lld bytes\n", bench::kItems,
            static_cast<long long>(sessionText().size()));
        std::printf("bare atomic write:   %10.1f us\n", *bare / 1000);
        std::printf("SessionStore::save:  %10.1f us\n", *ours / 1000);
        std::printf("ratio:               %10.2fx (goal <= 1.5)\n", *ours / *bare);
    }
    return 0;
}
