// Time of the content text rules on long inputs: a plain-text projection (the meaning-line
// fallback and the one-line detail) and an item with many structured senses. Each is run at
// two sizes; the time per character or per sense should stay flat.
#include "model/KVTContentText.h"
#include "model/Unicode.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace tovrin;

namespace {

// A plain-text projection of about `characters` user-perceived characters: pronunciation
// lines, a key-meaning line and part-of-speech lines with markdown, repeats and links. No
// detail section, so every line is read.
std::string projection(std::size_t characters)
{
    std::string text = "英 [ˈæpl] 美 [ˈæpəl]\n重点释义：n. 苹果；苹果\n";
    const char* lines[] = {
        "n. **苹果**；苹果树的果实 [apple](https://example.com/apple)\n",
        "- v. 吃苹果；`eat` an apple\n",
        "adj. 苹果色的 苹果色的\n",
        "> n. 苹果公司；苹果公司\n",
    };
    std::size_t count = graphemeCount(text);
    for (std::size_t index = 0; count < characters; ++index) {
        text += lines[index % 4];
        count += graphemeCount(lines[index % 4]);
    }
    return graphemePrefix(text, characters);
}

JSONValue senses(std::size_t count)
{
    JSONValue::Array array;
    for (std::size_t i = 0; i < count; ++i) {
        array.emplace_back(JSONValue::Object{
            {"part_of_speech", i % 3 == 0 ? "n." : "v."},
            {"definition_zh", "释义 " + std::to_string(i) + "：苹果；  果实"},
            {"definition_en", "meaning " + std::to_string(i)},
        });
    }
    return array;
}

void fallbackMeaning(benchmark::State& state)
{
    const std::string text = projection(static_cast<std::size_t>(state.range(0)));
    const std::optional<std::string> title = "apple";
    for (auto _ : state) {
        benchmark::DoNotOptimize(KVTContentText::fullWordMeaning(std::nullopt, text, std::nullopt, title));
    }
    state.SetComplexityN(state.range(0));
    state.counters["chars"] = static_cast<double>(state.range(0));
}

void plainTextDetail(benchmark::State& state)
{
    const std::string text = projection(static_cast<std::size_t>(state.range(0)));
    const std::optional<std::string> title = "apple";
    for (auto _ : state) {
        benchmark::DoNotOptimize(KVTContentText::wordDetail(std::nullopt, text, title));
    }
    state.SetComplexityN(state.range(0));
}

// The card texts of an item with many senses, as the display mapping asks for them.
void manySenses(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::optional<JSONValue> value = senses(count);
    std::string plain;
    for (std::size_t i = 0; i < count; ++i) {
        plain += "n. 释义 " + std::to_string(i) + "：苹果；果实\n";
    }
    const std::optional<std::string> title = "apple";
    for (auto _ : state) {
        benchmark::DoNotOptimize(KVTContentText::fullWordMeaning(std::nullopt, plain, value, title));
        benchmark::DoNotOptimize(KVTContentText::wordDetail(std::nullopt, plain, title));
    }
    state.SetComplexityN(state.range(0));
}

// Untidy texts that make a backtracking search rescan the same characters: a long run of
// white space after a pronunciation label and inside a meaning line, and a line of opening
// brackets without their closing ones.
std::string untidy(int kind, std::size_t characters)
{
    switch (kind) {
    case 0:
        return "英" + std::string(characters - 2, ' ') + "x";
    case 1:
        return "n. 苹果" + std::string(characters - 6, ' ') + "x";
    case 2: {
        std::string text = "n. ";
        while (text.size() + 2 <= characters) {
            text += "![";
        }
        return text;
    }
    default: {
        std::string text = "重点释义";
        text += std::string(characters - 5, '\t');
        return text + "x";
    }
    }
}

void untidyText(benchmark::State& state)
{
    const std::string text = untidy(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(KVTContentText::fullWordMeaning(std::nullopt, text, std::nullopt, std::nullopt));
        benchmark::DoNotOptimize(KVTContentText::wordDetail(std::nullopt, text, std::nullopt));
    }
}

} // namespace

BENCHMARK(untidyText)
    ->ArgNames({"kind", "chars"})
    ->ArgsProduct({{0, 1, 2, 3}, {12'000, 24'000, 96'000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(fallbackMeaning)->Arg(12'000)->Arg(24'000)->Arg(48'000)->Unit(benchmark::kMillisecond);
BENCHMARK(plainTextDetail)->Arg(12'000)->Arg(24'000)->Arg(48'000)->Unit(benchmark::kMillisecond);
BENCHMARK(manySenses)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
