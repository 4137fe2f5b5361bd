// Runs one fuzz target's entry point over every file of a corpus folder, in name order:
//   tovrin_fuzz_replay <target> <folder>
// A failed check aborts (as under the fuzzer); the name of the input runs ahead on stderr.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define TOVRIN_FUZZ_TARGET(name) extern "C" int tovrinFuzz##name(const std::uint8_t* data, std::size_t size);
#include "FuzzTargets.inc"
#undef TOVRIN_FUZZ_TARGET

namespace {

using EntryPoint = int (*)(const std::uint8_t*, std::size_t);

struct Target {
    const char* name;
    EntryPoint entry;
};

#define TOVRIN_FUZZ_TARGET(name) Target{#name, &tovrinFuzz##name},
const Target targets[] = {
#include "FuzzTargets.inc"
};
#undef TOVRIN_FUZZ_TARGET

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: tovrin_fuzz_replay <target> <corpus folder>\n", stderr);
        return 2;
    }
    const auto* target = std::find_if(std::begin(targets), std::end(targets),
        [&](const Target& candidate) { return std::strcmp(candidate.name, argv[1]) == 0; });
    if (target == std::end(targets)) {
        std::fprintf(stderr, "no fuzz target %s\n", argv[1]);
        return 2;
    }
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
        if (entry.is_regular_file()) {
            inputs.push_back(entry.path());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "the corpus %s holds no input\n", argv[2]);
        return 1;
    }
    for (const auto& path : inputs) {
        std::fprintf(stderr, "%s\n", path.filename().c_str());
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (!file.good() && !file.eof()) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        target->entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs passed\n", inputs.size());
    return 0;
}
