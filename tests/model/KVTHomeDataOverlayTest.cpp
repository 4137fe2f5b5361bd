/*
 * Checks how KVTHomeDataOverlay::apply rewrites the home payload's "learning" object and
 * "shelf.current_library" from a batch state, leaving every other member untouched. Payloads that
 * are not JSON objects pass through as they are. A missing or unusable batch blanks both members.
 * A usable batch fills "learning" from the item at its current index and keeps the shelf library
 * only when its id matches the batch's root id.
 */
#include "testsupport/BatchFixtures.h"

#include "model/KVTHomeDataOverlay.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tovrin;
using namespace tovrin::test;

namespace {

JSONValue json(const std::string& text)
{
    return JSONValue::parse(text);
}

// The whole "learning" object expected when there is no usable batch and when the batch holds no
// items.
const char* const kEmptyLearning
    = R"({"section":null,"current_item":null,"source_position":0,"current_batch_item_count":0,"path_titles":[]})";

// A usable batch of five items standing on the given index (none: nothing shown yet).
KVTBatchState fiveItems(std::optional<std::int64_t> index)
{
    auto state = freshState(5);
    state.currentIndex = index;
    state.displayCount = index ? *index + 1 : 0;
    return state;
}

TEST(KVTHomeDataOverlay, HomeDataThatIsNoObjectIsUnchanged)
{
    for (const char* text : {"[1,{}]", R"("home")", "null", "3"}) {
        EXPECT_EQ(KVTHomeDataOverlay::apply(json(text), fiveItems(2)), json(text)) << text;
        EXPECT_EQ(KVTHomeDataOverlay::apply(json(text), std::nullopt), json(text)) << text;
    }
}

TEST(KVTHomeDataOverlay, WithoutAUsableBatch)
{
    auto unusable = fiveItems(2);
    // A zero selection revision is enough to make an otherwise good batch unusable.
    unusable.selectionRevision = 0;
    ASSERT_FALSE(unusable.isUsable());
    const std::string learning = kEmptyLearning;
    // Both a missing batch and an unusable one must produce exactly the same output.
    for (const auto& batch : {std::optional<KVTBatchState>(), std::optional<KVTBatchState>(unusable)}) {
        // The old "learning" is replaced wholesale, so its "section" and "extra" vanish. The shelf
        // keeps "books" while its library becomes null.
        EXPECT_EQ(KVTHomeDataOverlay::apply(json(R"({"other":{"x":1},"learning":{"section":"s","extra":1},
                                                    "shelf":{"books":[1],"current_library":{"item_id":"root"}}})"),
                      batch),
            json(R"({"other":{"x":1},"learning":)" + learning + R"(,"shelf":{"books":[1],"current_library":null}})"));
        // A shelf that is not an object is replaced by one holding only a null library, and
        // "learning" is added even though the input had none.
        EXPECT_EQ(KVTHomeDataOverlay::apply(json(R"({"shelf":"none"})"), batch),
            json(R"({"learning":)" + learning + R"(,"shelf":{"current_library":null}})"));
    }
}

TEST(KVTHomeDataOverlay, CurrentLibrary)
{
    // The library written when the payload's own one is not kept: it carries the root id, a fixed
    // title and an empty cover address.
    const std::string placeholder = R"({"item_id":")" + kRootID + R"(","title":"澄屿当前批次","cover_url":""})";
    // A library whose id equals the root id is kept exactly as given, including extra members such
    // as "n".
    const std::string own
        = R"({"item_id":")" + kRootID + R"(","title":"四级词汇","cover_url":"https://c/x.png","n":1})";
    struct Case {
        const char* what;
        std::string home;
        std::string library;
    };
    // A different id, an absent id, a null id, or a library that is not an object all yield the
    // placeholder.
    const Case cases[] = {
        {"no shelf", R"({})", placeholder},
        {"shelf that is no object", R"({"shelf":[1]})", placeholder},
        {"the service's own library", R"({"shelf":{"current_library":)" + own + "}}", own},
        {"another library", R"({"shelf":{"current_library":{"item_id":"other","title":"t"}}})", placeholder},
        {"library without id", R"({"shelf":{"current_library":{"title":"t"}}})", placeholder},
        {"library id null", R"({"shelf":{"current_library":{"item_id":null}}})", placeholder},
        {"library that is a string", R"({"shelf":{"current_library":"root"}})", placeholder},
        {"library that is null", R"({"shelf":{"current_library":null}})", placeholder},
    };
    for (const auto& c : cases) {
        const auto result = KVTHomeDataOverlay::apply(json(c.home), fiveItems(2));
        // Each pointer is asserted before it is dereferenced, so a missing member fails the case
        // instead of crashing it.
        const JSONValue* shelf = result.find("shelf");
        ASSERT_NE(shelf, nullptr) << c.what;
        ASSERT_NE(shelf->find("current_library"), nullptr) << c.what;
        EXPECT_EQ(*shelf->find("current_library"), json(c.library)) << c.what;
    }

    // An integer id is compared through its decimal text.
    auto numeric = fiveItems(2);
    // The first id in the context becomes the root id that the placeholder carries.
    numeric.context = {{"12345678901234567890", kSectionID}, kSectionID, kNextID};
    ASSERT_TRUE(numeric.isUsable());
    const auto kept = KVTHomeDataOverlay::apply(
        json(R"({"shelf":{"other":true,"current_library":{"item_id":1.2345678901234567e19,"title":"n"}}})"), numeric);
    EXPECT_EQ(*kept.find("shelf"), json(R"({"other":true,"current_library":{"item_id":"12345678901234567890",
        "title":"澄屿当前批次","cover_url":""}})"))
        << "a number too large for an integer is not the same text";
    // Item ids are 20 characters: an integer's decimal text never has the leading zeros.
    auto padded = fiveItems(2);
    // A root id padded to 20 characters can never equal the integer 42, whose text is "42".
    padded.context = {{"00000000000000000042", kSectionID}, kSectionID, kNextID};
    ASSERT_TRUE(padded.isUsable());
    const auto replaced
        = KVTHomeDataOverlay::apply(json(R"({"shelf":{"current_library":{"item_id":42,"title":"n"}}})"), padded);
    EXPECT_EQ(*replaced.find("shelf"), json(R"({"current_library":{"item_id":"00000000000000000042",
        "title":"澄屿当前批次","cover_url":""}})"));
}

TEST(KVTHomeDataOverlay, Learning)
{
    struct Case {
        const char* what;
        std::function<KVTBatchState()> batch;
        std::string learning;
    };
    // source_position is one more than the index (index 2 gives position 3 and itemID(3)), and no
    // index starts at position 1.
    const Case cases[] = {
        {"index 2 of five", [] { return fiveItems(2); },
            R"({"section":null,"current_item":{"item_id":")" + itemID(3)
                + R"(","title":"word3"},"source_position":3,"current_batch_item_count":5,"path_titles":[]})"},
        {"last index", [] { return fiveItems(4); },
            R"({"section":null,"current_item":{"item_id":")" + itemID(5)
                + R"(","title":"word5"},"source_position":5,"current_batch_item_count":5,"path_titles":[]})"},
        {"nothing shown yet", [] { return fiveItems(std::nullopt); },
            R"({"section":null,"current_item":{"item_id":")" + itemID(1)
                + R"(","title":"word1"},"source_position":1,"current_batch_item_count":5,"path_titles":[]})"},
        {"path titles of the current item",
            [] {
                auto state = fiveItems(1);
                // Only the current item's path titles are used, with no trimming. The titles on
                // item 0 must not appear.
                state.batchItems[1].pathTitles = std::vector<std::string>{"四级", " 第一单元 "};
                state.batchItems[0].pathTitles = std::vector<std::string>{"x"};
                return state;
            },
            R"({"section":null,"current_item":{"item_id":")" + itemID(2)
                + R"(","title":"word2"},"source_position":2,"current_batch_item_count":5,"path_titles":["四级"," 第一单元 "]})"},
        {"empty batch", [] { return freshState(0); }, kEmptyLearning},
    };
    for (const auto& c : cases) {
        const auto batch = c.batch();
        ASSERT_TRUE(batch.isUsable()) << c.what;
        const auto result = KVTHomeDataOverlay::apply(
            json(R"({"learning":{"section":{"id":"s"},"extra":true},"stats":[1,2]})"), batch);
        EXPECT_EQ(*result.find("learning"), json(c.learning)) << c.what;
        EXPECT_EQ(*result.find("stats"), json("[1,2]")) << c.what;
    }
}

} // namespace
