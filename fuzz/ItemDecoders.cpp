// Feeds arbitrary JSON text through the decoders of learning items and their content:
// compact body, phonetic readings, word payload, batch item, service item and older
// allocation. Besides crashes and undefined behaviour it checks that whatever decodes
// writes back into a record that decodes to the same value.
//
// Build with clang, instrumenting the model library for coverage as well:
//   cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTOVRIN_BUILD_FUZZ=ON
//     -DTOVRIN_BUILD_TESTS=OFF "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined"
//   cmake --build build/fuzz --target fuzz_ItemDecoders
//   build/fuzz/fuzz/fuzz_ItemDecoders -max_len=4096 <corpus folder>

#include "model/JSONValue.h"
#include "model/KVTBatchItem.h"
#include "model/KVTCompact.h"
#include "model/KVTPhoneticPresentation.h"
#include "model/Unicode.h"
#include "model/ZentroviaAllocation.h"
#include "model/ZentroviaItem.h"
#include "model/ZentroviaWordPayloadV2.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

using namespace tovrin;

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void readContent(const JSONValue& value)
{
    if (const auto compact = KVTCompact::decode(&value); compact && compact->body) {
        require(!compact->body->empty());
    }

    const KVTPhoneticPresentation presentation(&value);
    require(presentation.ipa == KVTPhoneticPresentation::defaultIPA(&value));
    require(graphemeCount(presentation.ipa) <= KVTPhoneticPresentation::maximumIPALength);
    require(!presentation.speechLanguage || presentation.variant);
    if (const auto* text = value.asString()) {
        const auto cleaned = KVTPhoneticPresentation::cleanedIPA(*text);
        require(graphemeCount(cleaned) <= KVTPhoneticPresentation::maximumIPALength);
        require(KVTPhoneticPresentation::bracketedIPA(*text) == (cleaned.empty() ? "" : "[" + cleaned + "]"));
    }

    const auto* title = value.find("title");
    const auto titleText = title != nullptr && title->asString() != nullptr
        ? std::optional<std::string_view>(*title->asString())
        : std::nullopt;
    for (const auto& expected : {std::optional<std::string_view>{}, titleText}) {
        if (const auto payload = ZentroviaWordPayloadV2::decode(value, expected)) {
            require(!payload->lemma.empty());
            (void)payload->preferredPronunciation();
            (void)payload->primaryIPA();
        }
    }
}

void readRecords(const JSONValue& value)
{
    if (const auto item = KVTBatchItem::decode(value)) {
        (void)item->isUsable();
        const auto again = KVTBatchItem::decode(item->encode());
        require(again && *again == *item && again->isUsable() == item->isUsable());
    }
    if (const auto item = ZentroviaItem::decode(value)) {
        const auto again = ZentroviaItem::decode(item->encode());
        require(again && *again == *item);
    }
    if (const auto allocation = ZentroviaAllocation::decode(value)) {
        require(allocation->hasSamePlaybackTopology(*allocation));
        const auto again = ZentroviaAllocation::decode(allocation->encode());
        require(again && *again == *allocation && again->isUsable() == allocation->isUsable());
    }
    if (const auto item = ZentroviaAllocationItem::decode(value)) {
        const auto again = ZentroviaAllocationItem::decode(item->encode());
        require(again && *again == *item);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto value = JSONValue::tryParse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) {
        return 0;
    }
    readContent(*value);
    readRecords(*value);
    // Members of a top-level object or array too, so that one input reaches nested shapes.
    if (const auto* object = value->asObject()) {
        for (const auto& [key, member] : *object) {
            readContent(member);
            readRecords(member);
        }
    } else if (const auto* array = value->asArray()) {
        for (const auto& element : *array) {
            readContent(element);
            readRecords(element);
        }
    }
    return 0;
}
