// The batch answer of the model benches: 500 word items as the service sends them, the
// largest answer it sends.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tovrin::bench {

// The number of word items in the batch; `next_item_id` names the item after the last one,
// `itemID(kItems + 1)`.
constexpr int kItems = 500;
inline const std::string kRequestID = "0f6a1c2e-6a4b-4c1e-9b7a-2b9f3d6e8a10";

// Pads the number with zeros to 16 digits after "word", so 7 gives "word0000000000000007" and
// every ID has the same length of 20 characters.
inline std::string itemID(int n)
{
    std::string digits = std::to_string(n);
    return "word" + std::string(16 - digits.size(), '0') + digits;
}

// One word item as the service sends it: a full word payload (pronunciations, two senses
// with examples, forms), a learning state, a plain-text projection and path titles.
inline nlohmann::json wordItem(int n)
{
    // The lemma, text and URLs all come from n, so the items differ in content but keep one shape.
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
    // A copy of the first sense with only its key and part of speech changed, so both senses carry
    // the same definitions and example.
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
    // The learning state repeats the item's own ID, as the item does.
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

inline const std::string& answerText()
{
    // Built once, on the first call, by a static local initializer, which C++ runs only once even
    // with concurrent callers. Later calls return the same text without rebuilding the 500 items,
    // so a bench that times reading the answer does not also time making it.
    static const std::string text = [] {
        nlohmann::json items = nlohmann::json::array();
        // Items are numbered from 1 to kItems inclusive, so their IDs run from word…0001 to
        // word…0500.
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
        // dump() without an indent gives compact text, with no whitespace between tokens.
        return answer.dump();
    }();
    return text;
}

} // namespace tovrin::bench
