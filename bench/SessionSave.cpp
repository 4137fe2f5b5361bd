// Cost of saving the session file: `SessionStore::save` of a session whose batch holds the
// 500 word items of the largest batch answer, against a bare atomic write of the same text
// (`FileManager::writeAtomically`: temporary file, write, fsync, rename) into the same folder.
// The bare write's wall time is mostly the disk's fsync, which varies from run to run and from
// disk to disk; so each call's wall time and the CPU time of its thread are both measured, and
// both ratios are printed (goal: at most 1.5). The save is split into its write and what comes
// before it (the record as JSON, its pretty text, the checks), both measured inside the very same
// save calls with the same clocks: the parts add up to the whole. The files go to a temporary
// folder (TMPDIR, else /tmp).

#include "model/JSONValue.h"
#include "model/KVTBatchResponse.h"
#include "model/KVTBatchState.h"
#include "model/ZentroviaSessionState.h"
#include "storage/FileManager.h"
#include "storage/SessionStore.h"
#include "support/BatchAnswer.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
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

// Wall time and the calling thread's CPU time, in nanoseconds.
struct Clocks {
    double wall = 0;
    double cpu = 0;

    static Clocks now()
    {
        const auto read = [](clockid_t clock) {
            timespec time{};
            clock_gettime(clock, &time);
            return double(time.tv_sec) * 1e9 + double(time.tv_nsec);
        };
        return Clocks{read(CLOCK_MONOTONIC), read(CLOCK_THREAD_CPUTIME_ID)};
    }
    Clocks operator-(const Clocks& other) const { return Clocks{wall - other.wall, cpu - other.cpu}; }
    Clocks& operator+=(const Clocks& other)
    {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

// The sum of the measured calls and their number.
struct Tally {
    Clocks total;
    long long calls = 0;

    void add(const Clocks& spent)
    {
        total += spent;
        ++calls;
    }
    Clocks mean() const
    {
        return calls == 0 ? Clocks{} : Clocks{total.wall / double(calls), total.cpu / double(calls)};
    }
};

Tally bareWrites;
Tally saves;
Tally savesWriting;

// The standard file work, with the time of each atomic write counted.
class TimedFileManager : public FileManager {
public:
    void writeAtomically(const QString& path, const QByteArray& data) const override
    {
        const Clocks start = Clocks::now();
        FileManager::writeAtomically(path, data);
        savesWriting.add(Clocks::now() - start);
    }
};

void bareWrite(benchmark::State& state)
{
    const auto files = FileManager::standard();
    const QString root = folder().filePath("bare");
    QDir().mkpath(root);
    const QString path = QDir(root).filePath(QString::fromStdString(session().sessionID) + ".json");
    for (auto _ : state) {
        const Clocks start = Clocks::now();
        files->writeAtomically(path, sessionText());
        bareWrites.add(Clocks::now() - start);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sessionText().size()));
}

void sessionSave(benchmark::State& state)
{
    SessionStore store(std::make_shared<TimedFileManager>(), folder().filePath("store"));
    for (auto _ : state) {
        const Clocks start = Clocks::now();
        store.save(session());
        saves.add(Clocks::now() - start);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sessionText().size()));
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

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (bareWrites.calls == 0 || saves.calls == 0 || savesWriting.calls != saves.calls) {
        std::fprintf(stderr, "the save and the bare write were not both measured\n");
        return 1;
    }
    const Clocks bare = bareWrites.mean();
    const Clocks save = saves.mean();
    const Clocks writing = savesWriting.mean();
    const Clocks before = save - writing;
    std::printf("\nsession file of %d word items, %lld bytes; means over all measured calls\n", bench::kItems,
        static_cast<long long>(sessionText().size()));
    std::printf("%-46s %12s %12s %8s\n", "", "wall us", "CPU us", "calls");
    std::printf(
        "%-46s %12.1f %12.1f %8lld\n", "bare atomic write", bare.wall / 1000, bare.cpu / 1000, bareWrites.calls);
    std::printf("%-46s %12.1f %12.1f %8lld\n", "SessionStore::save", save.wall / 1000, save.cpu / 1000, saves.calls);
    std::printf("%-46s %12.1f %12.1f\n", "  part: its atomic write", writing.wall / 1000, writing.cpu / 1000);
    std::printf("%-46s %12.1f %12.1f\n", "  part: before the write (folder, text, checks)", before.wall / 1000,
        before.cpu / 1000);
    std::printf("ratio save / bare write, wall time: %6.2f (goal <= 1.5)\n", save.wall / bare.wall);
    std::printf("ratio save / bare write, CPU time:  %6.2f (the disk's fsync left out)\n", save.cpu / bare.cpu);
    return 0;
}
