#include "model/WordDisplay.h"
#include "model/PlaybackSnapshot.h"

#include <boost/url/parse.hpp>
#include <gtest/gtest.h>

using namespace tovrin;

namespace {

boost::urls::url address(const char* text)
{
    return boost::urls::url(boost::urls::parse_uri(text).value());
}

void expectPlaceholderRest(const WordDisplay& card)
{
    EXPECT_EQ(card.phonetic, "");
    EXPECT_EQ(card.familiarityLabel, "");
    EXPECT_EQ(card.detailText, "");
    EXPECT_FALSE(card.prefersManualAdvance);
    EXPECT_FALSE(card.speechLanguage);
    EXPECT_FALSE(card.degree);
    EXPECT_FALSE(card.pronunciationAudioURL);
    EXPECT_FALSE(card.localPronunciationResource);
    EXPECT_FALSE(card.fullMeaning);
}

TEST(WordDisplay, PlaceholderCards)
{
    struct Case {
        const WordDisplay& card;
        const char* word;
        const char* meaning;
    };
    const Case cases[] = {
        {WordDisplay::connecting(), "Zentrovia", "正在连接服务器"},
        {WordDisplay::waitingForContent(), "Zentrovia", "暂无可播放的学习内容"},
        {WordDisplay::signedOut(), "澄屿", "请登录后继续学习"},
        {WordDisplay::contentUnavailable(), "Zentrovia", "学习内容暂时无法同步"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.card.word, c.word);
        EXPECT_EQ(c.card.meaning, c.meaning);
        expectPlaceholderRest(c.card);
    }
    EXPECT_EQ(&WordDisplay::connecting(), &WordDisplay::connecting()) << "made once";
}

TEST(WordDisplay, UnavailableCardShowsTheLastPieceOfTheReason)
{
    struct Case {
        const char* reason;
        bool hasCredential;
        const char* word;
        const char* meaning;
    };
    const Case cases[] = {
        {"同步失败：  网络连接已断开 \n", true, "澄屿", "网络连接已断开"},
        {"同步失败：", true, "澄屿", "同步失败"},
        {"同步失败：服务器错误：请求超时", false, "Zentrovia", "请求超时"},
        {"  请求超时  ", false, "Zentrovia", "请求超时"},
        {"", true, "澄屿", "学习内容暂时无法同步"},
        {"   ", false, "Zentrovia", "学习内容暂时无法同步"},
        {"：  ", true, "澄屿", "学习内容暂时无法同步"},
        {"：", true, "澄屿", "学习内容暂时无法同步"},
        {"error: timed out", true, "澄屿", "error: timed out"},
        {"甲：：乙", true, "澄屿", "乙"},
        {"甲：乙：：", true, "澄屿", "乙"},
    };
    for (const auto& c : cases) {
        const auto card = WordDisplay::unavailable(c.reason, c.hasCredential);
        EXPECT_EQ(card.word, c.word) << c.reason;
        EXPECT_EQ(card.meaning, c.meaning) << c.reason;
        expectPlaceholderRest(card);
    }
}

TEST(WordDisplay, AutomaticPronunciation)
{
    WordDisplay spoken;
    spoken.word = "apple";
    spoken.speechLanguage = "en-US";

    const std::optional<std::string> none;
    const std::optional<std::string> a = "a0000000000000000000";
    const std::optional<std::string> b = "b0000000000000000000";
    EXPECT_TRUE(spoken.shouldAutoPronounce(none, a, true));
    EXPECT_TRUE(spoken.shouldAutoPronounce(b, a, true));
    EXPECT_FALSE(spoken.shouldAutoPronounce(a, a, true));
    EXPECT_FALSE(spoken.shouldAutoPronounce(none, a, false));
    EXPECT_FALSE(spoken.shouldAutoPronounce(none, none, true));
    EXPECT_FALSE(spoken.shouldAutoPronounce(none, std::string(), true));

    struct Case {
        const char* what;
        WordDisplay card;
        bool spoken;
    };
    auto with = [](auto change) {
        WordDisplay card;
        card.word = "apple";
        change(card);
        return card;
    };
    const Case cases[] = {
        {"nothing to speak with", with([](WordDisplay&) {}), false},
        {"blank word", with([](WordDisplay& c) {
             c.word = " \t\n";
             c.speechLanguage = "en-US";
         }),
            false},
        {"speech language", with([](WordDisplay& c) { c.speechLanguage = "en-GB"; }), true},
        {"speech language of spaces counts", with([](WordDisplay& c) { c.speechLanguage = " "; }), true},
        {"empty speech language", with([](WordDisplay& c) { c.speechLanguage = ""; }), false},
        {"local resource", with([](WordDisplay& c) { c.localPronunciationResource = "apple"; }), true},
        {"local resource of spaces", with([](WordDisplay& c) { c.localPronunciationResource = "  "; }), false},
        {"accepted address", with([](WordDisplay& c) { c.pronunciationAudioURL = address("https://a.example/x.mp3"); }),
            true},
        {"refused address", with([](WordDisplay& c) { c.pronunciationAudioURL = address("http://a.example/x.mp3"); }),
            false},
        {"empty language, blank resource, refused address", with([](WordDisplay& c) {
             c.speechLanguage = "";
             c.localPronunciationResource = " ";
             c.pronunciationAudioURL = address("https://a.example/x.mp3#");
         }),
            false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.card.shouldAutoPronounce(none, a, true), c.spoken) << c.what;
    }
}

TEST(WordDisplay, EqualityComparesEveryField)
{
    WordDisplay base;
    base.word = "caf\xC3\xA9"; // é precomposed
    base.meaning = "咖啡馆";
    base.pronunciationAudioURL = address("https://a.example/cafe.mp3");

    WordDisplay decomposed = base;
    decomposed.word = "cafe\xCC\x81"; // e + combining acute
    EXPECT_EQ(base, decomposed);

    const std::vector<std::pair<const char*, void (*)(WordDisplay&)>> changes = {
        {"word case", [](WordDisplay& c) { c.word = "Caf\xC3\xA9"; }},
        {"phonetic", [](WordDisplay& c) { c.phonetic = "ka"; }},
        {"meaning", [](WordDisplay& c) { c.meaning = "咖啡"; }},
        {"label", [](WordDisplay& c) { c.familiarityLabel = "未记录"; }},
        {"detail", [](WordDisplay& c) { c.detailText = "x"; }},
        {"manual advance", [](WordDisplay& c) { c.prefersManualAdvance = true; }},
        {"speech language", [](WordDisplay& c) { c.speechLanguage = ""; }},
        {"degree", [](WordDisplay& c) { c.degree = 1; }},
        {"audio address", [](WordDisplay& c) { c.pronunciationAudioURL = address("https://A.example/cafe.mp3"); }},
        {"no audio address", [](WordDisplay& c) { c.pronunciationAudioURL.reset(); }},
        {"local resource", [](WordDisplay& c) { c.localPronunciationResource = ""; }},
        {"full meaning", [](WordDisplay& c) { c.fullMeaning = "咖啡馆"; }},
    };
    for (const auto& [what, change] : changes) {
        WordDisplay other = base;
        change(other);
        EXPECT_FALSE(base == other) << what;
    }
}

TEST(PlaybackSnapshot, EqualityComparesEveryField)
{
    PlaybackSnapshot base;
    base.display = WordDisplay::connecting();
    base.pathTitles = {"caf\xC3\xA9"};
    PlaybackSnapshot same = base;
    same.pathTitles = {"cafe\xCC\x81"};
    EXPECT_EQ(base, same);

    const std::vector<std::pair<const char*, void (*)(PlaybackSnapshot&)>> changes = {
        {"display", [](PlaybackSnapshot& s) { s.display = WordDisplay::signedOut(); }},
        {"no display", [](PlaybackSnapshot& s) { s.display.reset(); }},
        {"item", [](PlaybackSnapshot& s) { s.currentItemID = "a"; }},
        {"credential", [](PlaybackSnapshot& s) { s.hasCredential = true; }},
        {"login", [](PlaybackSnapshot& s) { s.requiresUserLogin = true; }},
        {"library title", [](PlaybackSnapshot& s) { s.libraryTitle = "x"; }},
        {"last error", [](PlaybackSnapshot& s) { s.lastError = "x"; }},
        {"path titles", [](PlaybackSnapshot& s) { s.pathTitles.push_back("x"); }},
        {"retry", [](PlaybackSnapshot& s) { s.canRetryLearning = true; }},
        {"retry time", [](PlaybackSnapshot& s) { s.learningRetryAt = Date{}; }},
        {"library item", [](PlaybackSnapshot& s) { s.libraryItemID = ""; }},
        {"sample", [](PlaybackSnapshot& s) { s.localExperienceAvailable = true; }},
    };
    for (const auto& [what, change] : changes) {
        PlaybackSnapshot other = base;
        change(other);
        EXPECT_FALSE(base == other) << what;
    }
}

} // namespace
