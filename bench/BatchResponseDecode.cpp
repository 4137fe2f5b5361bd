// Cost of taking a batch answer: reading the JSON text into our tree, decoding the
// KVTBatchResponse and checking it against its request, against a bare nlohmann::json parse
// of the same bytes. Prints both and the ratio; the parts are measured too, to show where
// the time goes.

#include "model/JSONValue.h"
#include "model/KVTBatchResponse.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace {

using tovrin::JSONValue;
using tovrin::KVTBatchResponse;

constexpr int kItems = 500;
const std::string kRequestID = "0f6a1c2e-6a4b-4c1e-9b7a-2b9f3d6e8a10";

std::string itemID(int n)
{
    std::string digits = std::to_string(n);
    return "word" + std::string(16 - digits.size(), '0') + digits;
}

// One word item as the service sends it: a full word payload (pronunciations, two senses
// with examples, forms), a learning state, a plain-text projection and path titles.
nlohmann::json wordItem(int n)
{
    const std::string lemma = "lemma" + std::to_string(n);
    nlohmann::json sense = {
        {"sense_key", "s1"},
        {"part_of_speech", "n."},
        {"definition_zh", "示例释义，第 " + std::to_string(n) + " 个词"},
        {"definition_en", "an example meaning of the word " + lemma},
        {"examples",
            nlohmann::json::array({{{"text", "This is an example sentence with " + lemma + "."},
                {"translation", "这是一个包含该词的例句。"}}})},
    };
    nlohmann::json secondSense = sense;
    secondSense["sense_key"] = "s2";
    secondSense["part_of_speech"] = "v.";
    nlohmann::json payload = {
        {"schema_version", 2},
        {"entry_type", "word"},
        {"lemma", lemma},
        {"definition", "n. 示例；v. 举例说明"},
        {"pronunciations",
            nlohmann::json::array({
                {{"variant", "uk"}, {"ipa", "/ˈɪɡ.zɑːm.pəl/"},
                    {"audio_url", "https://audio.example/uk/" + lemma + ".mp3"}},
                {{"variant", "us"}, {"ipa", "/ɪɡˈzæm.pəl/"},
                    {"audio_url", "https://audio.example/us/" + lemma + ".mp3"}},
            })},
        {"senses", nlohmann::json::array({sense, secondSense})},
        {"forms", {{"plural", lemma + "s"}, {"past", lemma + "ed"}}},
        {"resources", nlohmann::json::array()},
    };
    return {
        {"item_id", itemID(n)},
        {"title", lemma},
        {"content_schema", "word_payload_v2"},
        {"item_type", "word"},
        {"payload", payload},
        {"user_state",
            {{"item_id", itemID(n)}, {"familiarity", 2}, {"persisted", true}, {"seen_count", 3},
                {"last_seen_at", 1765700000}, {"remind_at", 1765786400}, {"created_at", 1765000000},
                {"updated_at", 1765700000}, {"state_key", "degree"}, {"degree", 3}}},
        {"plain_text_projection", lemma + " n. 示例"},
        {"path_titles", nlohmann::json::array({"四级词汇", "第 3 单元"})},
    };
}

const std::string& answerText()
{
    static const std::string text = [] {
        nlohmann::json items = nlohmann::json::array();
        for (int n = 1; n <= kItems; ++n) {
            items.push_back(wordItem(n));
        }
        const nlohmann::json answer = {
            {"schema_version", 2},
            {"request_id", kRequestID},
            {"selection_revision", 12},
            {"batch_items", items},
            {"scope_path_item_ids", {"root0000000000000001", "section0000000000001"}},
            {"scope_root_item_id", "root0000000000000001"},
            {"next_item_id", itemID(kItems + 1)},
            {"server_time", "2026-12-14T09:30:05Z"},
        };
        return answer.dump();
    }();
    return text;
}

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
        const auto answer = KVTBatchResponse::decodeOrThrow(JSONValue::parse(text));
        bool usable = answer.isUsable(kRequestID);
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

// Keeps the console output and remembers the time per iteration of every run (and the
// median of repeated runs, under the name with "_median").
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanoseconds;

    RecordingReporter()
        : ConsoleReporter(OO_None)
    { }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median) {
                nanoseconds[run.benchmark_name()]
                    = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // A benchmark of an answer that is not taken would measure the wrong thing.
    if (!KVTBatchResponse::decodeOrThrow(JSONValue::parse(answerText())).isUsable(kRequestID)) {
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
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto timeOf = [&](const std::string& name) -> std::optional<double> {
        for (const auto& key : {name + "_median", name}) {
            if (const auto found = reporter.nanoseconds.find(key); found != reporter.nanoseconds.end()) {
                return found->second;
            }
        }
        return std::nullopt;
    };
    const auto bare = timeOf("nlohmann::json::parse");
    const auto ours = timeOf("KVTBatchResponse decode + isUsable");
    if (bare && ours) {
        std::printf("\n%d word items, %zu bytes\n", kItems, answerText().size());
        std::printf("nlohmann::json::parse:              %10.1f us\n", *bare / 1000);
        std::printf("KVTBatchResponse decode + isUsable: %10.1f us\n", *ours / 1000);
        std::printf("ratio:                              %10.2fx\n", *ours / *bare);
    }
    return 0;
}
