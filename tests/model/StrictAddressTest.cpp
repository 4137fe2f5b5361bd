#include "model/StrictAddress.h"

#include <gtest/gtest.h>

using namespace tovrin;

namespace {

TEST(StrictAddress, ThePortIsDigitsAndThePathAfterAnAuthorityBeginsWithASlash)
{
    struct Case {
        const char* text;
        bool read;
    };
    const Case cases[] = {
        // Refused: what Boost.URL's reference parser reads as an empty or short port
        // followed by a path without its "/".
        {"https://a.example:abc/word.mp3", false}, {"https://a.example:abc", false}, {"https://a.example:80abc", false},
        {"https://a.example:80abc/word.mp3", false}, {"https://a.example:8a0/", false},
        {"https://a.example:-1/", false}, {"https://a.example:80:90/", false}, {"https://[::1]:x/", false},
        {"//a.example:x/y", false}, {"https://user@a.example:port/x", false},
        // Refused by the parser itself.
        {"https://a b/", false}, {"https://a.example/%zz", false}, {"https://[::1/", false},
        // The valid neighbours.
        {"https://a.example:80/word.mp3", true}, {"https://a.example:80", true}, {"https://a.example:80?x=1", true},
        {"https://a.example:80#f", true}, {"https://a.example:/word.mp3", true}, {"https://a.example:", true},
        {"https://a.example", true}, {"https://a.example/", true}, {"https://a.example?q", true},
        {"https://[::1]:443/x", true}, {"https://a.example:65536/x", true}, // any run of digits is a port by the syntax
        {"//a.example:8/y", true}, {"https:abc/word.mp3", true}, // no authority: a rootless path
        {"mailto:someone@a.example", true}, {"word.mp3", true}, {"/word.mp3", true},
        {"", true}, // an empty reference; rules that need an address refuse it
    };
    for (const auto& c : cases) {
        const auto view = parseStrictAddress(c.text);
        EXPECT_EQ(view.has_value(), c.read) << c.text;
        if (view) {
            EXPECT_EQ(view->buffer(), c.text) << "read as written";
            EXPECT_TRUE(hasStrictAddressForm(*view)) << c.text;
        }
    }
}

} // namespace
