#include "model/KVTPronunciationAudioPolicy.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

TEST(KVTPronunciationAudioPolicy, AddressRule)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"https://audio.example.com/a/apple.mp3", true},
        {"HTTPS://audio.example.com/a/apple.mp3", true},
        {"hTtPs://audio.example.com/", true},
        {"https://audio.example.com:8443/apple.mp3", true},
        {"https://audio.example.com/apple.mp3?v=2&x=", true},
        {"https://audio.example.com", true},
        {"https://[::1]/apple.mp3", true},
        {"http://audio.example.com/apple.mp3", false},
        {"ftp://audio.example.com/apple.mp3", false},
        {"file:///tmp/apple.mp3", false},
        {"//audio.example.com/apple.mp3", false},
        {"audio/apple.mp3", false},
        {"/apple.mp3", false},
        {"", false},
        {"https:///apple.mp3", false},
        {"https:/apple.mp3", false},
        {"https:apple.mp3", false},
        {"https://user@audio.example.com/apple.mp3", false},
        {"https://user:secret@audio.example.com/apple.mp3", false},
        {"https://:secret@audio.example.com/apple.mp3", false},
        {"https://@audio.example.com/apple.mp3", false},
        {"https://audio.example.com/apple.mp3#t=1", false},
        {"https://audio.example.com/apple.mp3#", false},
        {"https://audio.example.com/apple mp3", false},
        {"https://audio.example.com/%zz", false},
        {" https://audio.example.com/apple.mp3", false},
        // A port of letters, or digits run into the path, is no port: the text is no address.
        {"https://audio.example.com:abc/apple.mp3", false},
        {"https://audio.example.com:443abc/apple.mp3", false},
        {"https://audio.example.com:443apple.mp3", false},
        {"https://audio.example.com:443/apple.mp3", true},
        {"https://audio.example.com:/apple.mp3", true},
    };
    for (const auto& c : cases) {
        const auto url = KVTPronunciationAudioPolicy::url(std::optional<std::string>(c.text));
        EXPECT_EQ(url.has_value(), c.accepted) << c.text;
        if (url) {
            EXPECT_EQ(url->buffer(), c.text) << "the accepted address is kept as written";
        }
    }
    EXPECT_FALSE(KVTPronunciationAudioPolicy::url(std::optional<std::string>()));
}

TEST(KVTPronunciationAudioPolicy, AnswerRule)
{
    using Response = KVTPronunciationAudioPolicy::Response;
    const std::string good = "https://audio.example.com/apple.mp3";
    const Response base{200, good, 1000, "audio/mpeg"};
    EXPECT_TRUE(KVTPronunciationAudioPolicy::accepts(base));

    struct Case {
        const char* what;
        Response response;
        bool accepted;
    };
    const Case cases[] = {
        {"status 199", {199, good, 1000, "audio/mpeg"}, false},
        {"status 299", {299, good, 1000, "audio/mpeg"}, true},
        {"status 300", {300, good, 1000, "audio/mpeg"}, false},
        {"status 404", {404, good, 1000, "audio/mpeg"}, false},
        {"no address", {200, std::nullopt, 1000, "audio/mpeg"}, false},
        {"redirected to http", {200, "http://audio.example.com/apple.mp3", 1000, "audio/mpeg"}, false},
        {"redirected with a fragment", {200, good + "#", 1000, "audio/mpeg"}, false},
        {"length at the limit", {200, good, 2'097'152, "audio/mpeg"}, true},
        {"length over the limit", {200, good, 2'097'153, "audio/mpeg"}, false},
        {"unknown length", {200, good, -1, "audio/mpeg"}, true},
        {"zero length", {200, good, 0, "audio/mpeg"}, true},
        {"mixed-case media type", {200, good, 1000, "Audio/MP4"}, true},
        {"octet stream", {200, good, 1000, "application/octet-stream"}, false},
        {"no media type", {200, good, 1000, std::nullopt}, false},
        {"media type without a slash", {200, good, 1000, "audio"}, false},
        {"audio after another type", {200, good, 1000, "video/audio/"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KVTPronunciationAudioPolicy::accepts(c.response), c.accepted) << c.what;
    }
}

} // namespace
