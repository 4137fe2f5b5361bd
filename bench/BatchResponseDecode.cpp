// Cost of taking a batch answer: reading the JSON text into our tree, decoding the
// KVTBatchResponse and checking it against its request (`decodeChecked`, as the client does),
// against a bare nlohmann::json parse of the same bytes. Prints both and the ratio (goal: at
// most 1.2); the parts are measured too (the decode there copies from a kept tree), to show
// where the time goes.

#include "model/JSONValue.h"
#include "model/KVTBatchResponse.h"
#include "support/BatchAnswer.h"
#include "support/Reporting.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace {

using tovrin::JSONValue;
using tovrin::KVTBatchResponse;

using tovrin::bench::answerText;
using tovrin::bench::kItems;
using tovrin::bench::kRequestID;

void bareParse(benchmark::State& state)
{
    const auto& text = answerText();
    for (auto _ : state) {
        auto parsed = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void decodeAndCheck(benchmark::State& state)
{
    const auto& text = answerText();
    for (auto _ : state) {
        // As the client takes it: decoded and checked in one pass, taking from the parse.
        const auto checked = KVTBatchResponse::decodeChecked(JSONValue::parse(text), kRequestID);
        bool usable = checked && checked->usable;
        benchmark::DoNotOptimize(usable);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The parts of decodeAndCheck.
void treeParse(benchmark::State& state)
{
    const auto& text = answerText();
    for (auto _ : state) {
        auto tree = JSONValue::parse(text);
        benchmark::DoNotOptimize(tree);
    }
}

void recordDecode(benchmark::State& state)
{
    const auto tree = JSONValue::parse(answerText());
    for (auto _ : state) {
        auto answer = KVTBatchResponse::decodeOrThrow(tree);
        benchmark::DoNotOptimize(answer);
    }
}

void usabilityCheck(benchmark::State& state)
{
    const auto answer = KVTBatchResponse::decodeOrThrow(JSONValue::parse(answerText()));
    for (auto _ : state) {
        bool usable = answer.isUsable(kRequestID);
        benchmark::DoNotOptimize(usable);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A benchmark of an answer that is not taken would measure the wrong thing.
    const auto checked = KVTBatchResponse::decodeChecked(JSONValue::parse(answerText()), kRequestID);
    if (!checked || !checked->usable) {
        std::fprintf(stderr, "the generated batch answer is not usable\n");
        return 1;
    }
    benchmark::RegisterBenchmark("nlohmann::json::parse", bareParse)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("KVTBatchResponse decode + isUsable", decodeAndCheck)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("  part: JSONValue::parse", treeParse)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("  part: KVTBatchResponse::decodeOrThrow", recordDecode)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("  part: isUsable", usabilityCheck)->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    tovrin::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto bare = tovrin::bench::timeOf(reporter, "nlohmann::json::parse");
    const auto ours = tovrin::bench::timeOf(reporter, "KVTBatchResponse decode + isUsable");
    if (bare && ours) {
        std::printf("\n%d word items, %zu bytes\n", kItems, answerText().size());
        std::printf("nlohmann::json::parse:              %10.1f us\n", *bare / 1000);
        std::printf("KVTBatchResponse decode + isUsable: %10.1f us\n", *ours / 1000);
        std::printf("ratio:                              %10.2fx (goal <= 1.2)\n", *ours / *bare);
    }
    return 0;
}
