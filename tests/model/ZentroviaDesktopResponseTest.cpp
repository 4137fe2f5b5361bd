/*
 * Tests decoding and encoding of ZentroviaDesktopResponse, whose current_library and allocation
 * parts are each optional. The answer helper builds a response object; a null pointer argument
 * leaves the key out, while the text "null" stores a JSON null, so both absent and null parts can
 * be tried. Each part goes through its own decoder without usability checks, and a part that fails
 * fails the whole answer.
 */
#include "model/ZentroviaDesktopResponse.h"
#include "model/JSONReader.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

const char* const kLibrary = R"({"item_id":"library0000000000001","item_type":"library","title":"词库","payload":{}})";
const char* const kAllocation = R"({"allocation_id":"x","library_item_id":"l","section_item_id":"s",
    "batch_start_position":1,"batch_size_limit":1,"item_count":1,"items":[]})";

JSONValue answer(const char* library, const char* allocation)
{
    JSONValue::Object out;
    if (library != nullptr) {
        out.emplace("current_library", JSONValue::parse(library));
    }
    if (allocation != nullptr) {
        out.emplace("allocation", JSONValue::parse(allocation));
    }
    return out;
}

TEST(ZentroviaDesktopResponse, BothPartsOptional)
{
    // An empty object decodes with both parts absent, and encoding writes neither key back.
    const auto empty = ZentroviaDesktopResponse::decodeOrThrow(JSONValue::Object{});
    EXPECT_FALSE(empty.currentLibrary);
    EXPECT_FALSE(empty.allocation);
    EXPECT_EQ(ZentroviaDesktopResponse::decodeOrThrow(answer("null", "null")), empty);
    EXPECT_EQ(empty.encode(), JSONValue(JSONValue::Object{}));
}

TEST(ZentroviaDesktopResponse, CarriesAnUnusableAllocationUnchanged)
{
    // The allocation has id "x" and no items, so it is unusable, yet it decodes and encodes back
    // to the same JSON.
    const auto full = ZentroviaDesktopResponse::decodeOrThrow(answer(kLibrary, kAllocation));
    ASSERT_TRUE(full.currentLibrary);
    EXPECT_EQ(full.currentLibrary->itemType, "library");
    ASSERT_TRUE(full.allocation);
    EXPECT_FALSE(full.allocation->isUsable());
    EXPECT_EQ(full.encode(), answer(kLibrary, kAllocation));
}

TEST(ZentroviaDesktopResponse, APartThatFailsFailsTheAnswer)
{
    auto withoutItems = JSONValue::parse(kAllocation);
    withoutItems.asObject()->erase("items");
    // Missing items, a null library title, a library given as a string, an allocation given as an
    // array and an answer that is not an object each make decode return nothing.
    const JSONValue cases[] = {
        JSONValue::Object{{"current_library", JSONValue::parse(kLibrary)}, {"allocation", withoutItems}},
        answer(R"({"item_id":"x","item_type":"library","title":null,"payload":{}})", nullptr),
        answer(R"("library")", nullptr),
        answer(nullptr, "[]"),
        JSONValue::Array{},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ZentroviaDesktopResponse::decode(c)) << c.dump();
    }
}

} // namespace
