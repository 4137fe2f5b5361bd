/*
 * Table-driven tests that feed raw launch texts to the sync-position, learning-start and login
 * readers and to the shared query and host helpers, then compare each result with the expected
 * one. The cases cover scheme and host case folding, exact paths, strict parameter sets, request
 * id form, and user, port and fragment parts. A guard-page fixture puts a text just before
 * unreadable memory, so any read past its end crashes the test. A final test runs four parameter
 * names through the same trimming cases after percent-decoding.
 */
#include "app/launch/KVTLoginURLParser.h"
#include "app/launch/KVTStartURLParser.h"
#include "app/launch/KVTSyncPositionURLParser.h"
#include "app/launch/LaunchURL.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

using namespace tovrin;

namespace {

// Accepted request ids equal this lower-case hyphenated form exactly; the upper-case, unhyphenated
// and percent-encoded variants below read as no id, and the braced one is not even a reference.
constexpr const char* uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::string position(const std::string& query)
{
    return "zentrovia://kvt/sync-position?" + query;
}

// Every launch reader over one raw text: whether it targets the position command, the request
// id and activation read from it, whether a learning start accepts it, and the operation host.
struct Case {
    const char* name;
    std::string raw;
    bool targets;
    // Set only when the query is exactly v=1 and request_id, optionally with activate=1, in any
    // order; any other, repeated, capitalised, bare or empty piece leaves it empty while targets
    // still holds.
    std::optional<std::string> requestID;
    // True only together with a valid request id and a value of exactly 1, so "activate=true"
    // gives false.
    bool activates;
    bool startAccepted;
    // The lower-cased host, or with a single slash after the scheme the first path segment
    // ("zentrovia:/Open" gives "open"); empty when the text is no reference at all, such as with a
    // line break or a space.
    std::string host;
};

TEST(LaunchURLParsers, ReadEachLinkAsWritten)
{
    const std::string id = uuid;
    // Targeting depends on scheme, host and path only: scheme and host ignore case, but the path
    // must match exactly, so "Sync-position" and "sync%2Dposition" both fail while a port or user
    // part still targets.
    const Case cases[] = {
        {"plain position request", position("v=1&request_id=" + id), true, id, false, false, "kvt"},
        {"activating request", position("v=1&request_id=" + id + "&activate=1"), true, id, true, false, "kvt"},
        {"any order", position("activate=1&request_id=" + id + "&v=1"), true, id, true, false, "kvt"},
        {"upper-case scheme and host", "ZENTROVIA://KvT/sync-position?v=1&request_id=" + id, true, id, false, false,
            "kvt"},
        {"upper-case path", "zentrovia://kvt/Sync-position?v=1&request_id=" + id, false, std::nullopt, false, false,
            "kvt"},
        {"percent-encoded path", "zentrovia://kvt/sync%2Dposition?v=1&request_id=" + id, false, std::nullopt, false,
            false, "kvt"},
        {"upper-case id", position("v=1&request_id=0F8FAD5B-D9CB-469F-A165-70867728950E"), true, std::nullopt, false,
            false, "kvt"},
        {"id in braces (not a reference)", position("v=1&request_id={" + id + "}"), false, std::nullopt, false, false,
            ""},
        {"id without hyphens", position("v=1&request_id=0f8fad5bd9cb469fa16570867728950e"), true, std::nullopt, false,
            false, "kvt"},
        {"id percent-encoded", position("v=1&request_id=0f8fad5b%2Dd9cb-469f-a165-70867728950e"), true, std::nullopt,
            false, false, "kvt"},
        {"v other than 1", position("v=2&request_id=" + id), true, std::nullopt, false, false, "kvt"},
        {"v missing", position("request_id=" + id + "&activate=1"), true, std::nullopt, false, false, "kvt"},
        {"activate other than 1", position("v=1&request_id=" + id + "&activate=true"), true, std::nullopt, false, false,
            "kvt"},
        {"fourth parameter", position("v=1&request_id=" + id + "&activate=1&x=1"), true, std::nullopt, false, false,
            "kvt"},
        {"other name", position("v=1&request_id=" + id + "&Activate=1"), true, std::nullopt, false, false, "kvt"},
        {"repeated name", position("v=1&v=1&request_id=" + id), true, std::nullopt, false, false, "kvt"},
        {"piece without equals", position("v=1&request_id=" + id + "&activate"), true, std::nullopt, false, false,
            "kvt"},
        {"empty piece", position("v=1&&request_id=" + id), true, std::nullopt, false, false, "kvt"},
        {"plus in the id", position("v=1&request_id=" + id + "+"), true, std::nullopt, false, false, "kvt"},
        {"one piece", position("request_id=" + id), true, std::nullopt, false, false, "kvt"},
        {"no query", "zentrovia://kvt/sync-position", true, std::nullopt, false, false, "kvt"},
        {"empty query", "zentrovia://kvt/sync-position?", true, std::nullopt, false, false, "kvt"},
        {"fragment", position("v=1&request_id=" + id + "#x"), true, std::nullopt, false, false, "kvt"},
        {"empty query before a fragment", position("#x"), true, std::nullopt, false, false, "kvt"},
        {"empty query before an empty fragment", position("#"), true, std::nullopt, false, false, "kvt"},
        {"user part", "zentrovia://me@kvt/sync-position?v=1&request_id=" + id, true, std::nullopt, false, false, "kvt"},
        {"empty user part", "zentrovia://@kvt/sync-position?v=1&request_id=" + id, true, std::nullopt, false, false,
            "kvt"},
        {"port", "zentrovia://kvt:80/sync-position?v=1&request_id=" + id, true, std::nullopt, false, false, "kvt"},
        {"empty port", "zentrovia://kvt:/sync-position?v=1&request_id=" + id, true, std::nullopt, false, false, "kvt"},
        {"other scheme", "https://kvt/sync-position?v=1&request_id=" + id, false, std::nullopt, false, false, "kvt"},
        {"no host", "zentrovia:/kvt/sync-position?v=1&request_id=" + id, false, std::nullopt, false, false, "kvt"},
        {"learning start", "zentrovia://kvt/start", false, std::nullopt, false, true, "kvt"},
        {"learning start in capitals", "Zentrovia://KVT/start", false, std::nullopt, false, true, "kvt"},
        {"start with a query", "zentrovia://kvt/start?scope=1", false, std::nullopt, false, false, "kvt"},
        {"start with an empty query", "zentrovia://kvt/start?", false, std::nullopt, false, false, "kvt"},
        {"start with a fragment", "zentrovia://kvt/start#", false, std::nullopt, false, false, "kvt"},
        {"start with an empty query before a fragment", "zentrovia://kvt/start?#", false, std::nullopt, false, false,
            "kvt"},
        {"sync with an empty query before a fragment", "zentrovia://sync?#x", false, std::nullopt, false, false,
            "sync"},
        {"start with a port", "zentrovia://kvt:1/start", false, std::nullopt, false, false, "kvt"},
        {"start with a user", "zentrovia://u:p@kvt/start", false, std::nullopt, false, false, "kvt"},
        {"start with a trailing slash", "zentrovia://kvt/start/", false, std::nullopt, false, false, "kvt"},
        {"start in capitals", "zentrovia://kvt/Start", false, std::nullopt, false, false, "kvt"},
        {"login host", "zentrovia://Auth-Callback?code=abc", false, std::nullopt, false, false, "auth-callback"},
        {"open without host", "zentrovia:/Open", false, std::nullopt, false, false, "open"},
        {"open with empty host", "zentrovia:///open/more", false, std::nullopt, false, false, "open"},
        {"open without slash", "zentrovia:open", false, std::nullopt, false, false, ""},
        {"bare scheme", "zentrovia:", false, std::nullopt, false, false, ""},
        {"not a reference", "zentrovia://kvt/start\nx", false, std::nullopt, false, false, ""},
        {"space in the text", "zentrovia://kvt/start x", false, std::nullopt, false, false, ""},
        {"empty text", "", false, std::nullopt, false, false, ""},
    };
    // Each reader is a separate static call on the same text, so every case checks all five, and
    // no call depends on an earlier one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KVTSyncPositionURLParser::targetsCommand(c.raw), c.targets);
        EXPECT_EQ(KVTSyncPositionURLParser::requestID(c.raw), c.requestID);
        EXPECT_EQ(KVTSyncPositionURLParser::activatesClient(c.raw), c.activates);
        EXPECT_EQ(KVTStartURLParser::accepts(c.raw), c.startAccepted);
        EXPECT_EQ(launch::operationHost(c.raw), c.host);
    }
}

TEST(LaunchURLParsers, ReadLoginLinksByTheirExactForm)
{
    struct LoginCase {
        const char* name;
        std::string raw;
        bool accepted;
        std::string code;
        // Only compared when the form is accepted; a code without a value reads as the empty
        // string, not as absent.
        std::optional<std::string> positionRequestID;
    };
    const std::string id = uuid;
    const std::string base = "zentrovia://auth-callback";
    // A login form is accepted only with host auth-callback, an empty path or "/", no user, port
    // or fragment, a single code and at most a position_request_id. Values are percent-decoded
    // with plus kept literal, then trimmed, so "a+b%2Bc%20d" gives "a+b+c d".
    const LoginCase cases[] = {
        {"code only", base + "?code=abc", true, "abc", std::nullopt},
        {"code and position request", base + "?code=abc&position_request_id=" + id, true, "abc", id},
        {"position request first", base + "/?position_request_id=" + id + "&code=abc", true, "abc", id},
        {"plus stays plus, escapes decode", base + "?code=a+b%2Bc%20d", true, "a+b+c d", std::nullopt},
        {"blank code reads as empty: the caller refuses it", base + "?code=%20%20", true, "", std::nullopt},
        {"code and id trimmed", base + "?code=%20abc%0A&position_request_id=%09" + id + "%E3%80%80", true, "abc", id},
        {"empty code", base + "?code=", true, "", std::nullopt},
        {"code without a value", base + "?code", true, "", std::nullopt},
        {"two codes", base + "?code=a&code=b", false, "", std::nullopt},
        {"capitalised code name", base + "?Code=abc", false, "", std::nullopt},
        {"capitalised request name", base + "?code=abc&Position_Request_Id=" + id, false, "", std::nullopt},
        {"other parameter", base + "?code=abc&x=1", false, "", std::nullopt},
        {"request id in capitals", base + "?code=abc&position_request_id=0F8FAD5B-D9CB-469F-A165-70867728950E", false,
            "", std::nullopt},
        {"request id without value", base + "?code=abc&position_request_id", false, "", std::nullopt},
        {"path", base + "/x?code=abc", false, "", std::nullopt},
        {"fragment", base + "?code=abc#", false, "", std::nullopt},
        {"user part", "zentrovia://u@auth-callback?code=abc", false, "", std::nullopt},
        {"port", "zentrovia://auth-callback:9?code=abc", false, "", std::nullopt},
        {"no query", base, false, "", std::nullopt},
        {"empty query", base + "?", false, "", std::nullopt},
        {"empty query before a fragment", base + "?#x", false, "", std::nullopt},
        {"code before an empty fragment", base + "?code=abc#", false, "", std::nullopt},
        {"upper-case host", "ZENTROVIA://AUTH-CALLBACK?code=abc", true, "abc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto form = KVTLoginURLParser::read(c.raw);
        // ASSERT stops the whole test at the first mismatch, so later cases go unchecked; the if
        // below keeps an empty optional from being dereferenced.
        ASSERT_EQ(form.has_value(), c.accepted);
        if (form) {
            EXPECT_EQ(form->code, c.code);
            EXPECT_EQ(form->positionRequestID, c.positionRequestID);
        }
    }
}

TEST(LaunchURLParsers, QueryValueMatchesNamesIgnoringCase)
{
    // Names match ignoring case and the first match wins, so "type" finds "TYPE=Playback" before
    // "type=state". A name without '=' ("x") gives no value, while "expected_item_id=" gives the
    // empty string.
    const std::string raw = "zentrovia://sync?TYPE=Playback&expected_item_id=&x&type=state&v=a+b";
    EXPECT_EQ(launch::queryValue("type", raw), "Playback");
    EXPECT_EQ(launch::queryValue("Expected_Item_ID", raw), "");
    EXPECT_EQ(launch::queryValue("x", raw), std::nullopt);
    EXPECT_EQ(launch::queryValue("v", raw), "a+b");
    EXPECT_EQ(launch::queryValue("missing", raw), std::nullopt);
    EXPECT_EQ(launch::queryValue("type", "zentrovia://sync"), std::nullopt);
    // A raw space makes the text no reference, so no parameter is read even though the name
    // matches.
    EXPECT_EQ(launch::queryValue("type", "zentrovia://sync?type=a b"), std::nullopt);
    // An empty query before a fragment is one item without a name or value.
    EXPECT_EQ(launch::queryValue("type", "zentrovia://sync?#x"), std::nullopt);
    // With an empty name, "?#" holds an item without '=', which yields nothing, while "?=#" below
    // holds an empty name with an empty value and yields "".
    EXPECT_EQ(launch::queryValue("", "zentrovia://sync?#"), std::nullopt);
    EXPECT_EQ(launch::queryValue("", "zentrovia://sync?=#"), "");

    // The scheme is compared ignoring case and needs nothing after the colon; a text starting with
    // "//" or with a longer scheme fails.
    EXPECT_TRUE(launch::hasClientScheme("ZentroVia:x"));
    EXPECT_TRUE(launch::hasClientScheme("zentrovia://sync?#x"));
    EXPECT_FALSE(launch::hasClientScheme("//kvt/start"));
    EXPECT_FALSE(launch::hasClientScheme("zentrovias://kvt/start"));
}

// A text that ends where readable memory ends: a reader that reads one byte past it faults.
class TextBeforeAGuardPage {
public:
    explicit TextBeforeAGuardPage(std::string_view text)
    {
        page_ = std::size_t(::sysconf(_SC_PAGESIZE));
        // Two pages are mapped; the second is made unreadable below. A text longer than one page
        // cannot end at the boundary, so base_ stays null and ready() reports false.
        void* mapped = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED || text.size() > page_) {
            return;
        }
        base_ = static_cast<char*>(mapped);
        ::mprotect(base_ + page_, page_, PROT_NONE);
        char* start = base_ + page_ - text.size();
        std::memcpy(start, text.data(), text.size());
        // The view has no terminating null after it; the readers must stop by length, since the
        // next byte cannot be read.
        view_ = std::string_view(start, text.size());
    }
    ~TextBeforeAGuardPage()
    {
        // Both pages are unmapped only when the setup reached the point of setting base_.
        if (base_) {
            ::munmap(base_, 2 * page_);
        }
    }
    // Copying is deleted because each copy would unmap the same two pages in its destructor.
    TextBeforeAGuardPage(const TextBeforeAGuardPage&) = delete;
    TextBeforeAGuardPage& operator=(const TextBeforeAGuardPage&) = delete;

    bool ready() const { return base_ != nullptr; }
    std::string_view view() const { return view_; }

private:
    // Page size from sysconf, kept so the destructor unmaps the same length that was mapped.
    std::size_t page_ = 0;
    char* base_ = nullptr;
    // Empty until setup succeeds, so view() on an unready object returns an empty view.
    std::string_view view_;
};

// An empty query before a fragment is one item without a name or value, read within the text
// (Boost.URL 1.81's own parameter view counts two there and reads past the text's end).
TEST(LaunchURLParsers, AnEmptyQueryBeforeAFragmentIsReadWithinTheText)
{
    struct GuardCase {
        const char* raw;
        std::string host;
        bool targets;
    };
    // Only the sync-position path targets the command, since targeting ignores the query; no case
    // yields a request id, a login form or a start.
    const GuardCase cases[] = {
        {"zentrovia://sync?#x", "sync", false},
        {"zentrovia://sync?#", "sync", false},
        {"zentrovia://auth-callback?#", "auth-callback", false},
        {"zentrovia://kvt/sync-position?#x", "kvt", true},
        {"zentrovia://kvt/start?#", "kvt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        // Built anew for each case and unmapped when the iteration ends; the readers get
        // text.view(), not c.raw, so they see the guarded copy.
        const TextBeforeAGuardPage text(c.raw);
        ASSERT_TRUE(text.ready());
        const std::string_view raw = text.view();
        EXPECT_EQ(launch::queryValue("type", raw), std::nullopt);
        // An empty name must also find nothing here, because the single empty item has neither a
        // name nor '='.
        EXPECT_EQ(launch::queryValue("", raw), std::nullopt);
        EXPECT_EQ(launch::operationHost(raw), c.host);
        EXPECT_FALSE(KVTLoginURLParser::read(raw));
        EXPECT_FALSE(KVTStartURLParser::accepts(raw));
        EXPECT_EQ(KVTSyncPositionURLParser::targetsCommand(raw), c.targets);
        EXPECT_EQ(KVTSyncPositionURLParser::requestID(raw), std::nullopt);
    }
}

// The value of every parameter the runtime reads is trimmed of Unicode white space and line
// breaks at both ends, after percent-decoding; what is left may be empty.
TEST(LaunchURLParsers, QueryValuesAreTrimmedOfWhiteSpaceAndLineBreaks)
{
    struct TrimCase {
        const char* name;
        std::string query;
        std::optional<std::string> value;
    };
    const std::string id = uuid;
    // The four names the runtime reads; each runs through the same cases on a sync link, so the
    // trimming is shared, not tied to one name.
    for (const char* parameter : {"type", "code", "expected_item_id", "position_request_id"}) {
        const std::string p = parameter;
        const TrimCase cases[] = {
            {"spaces", p + "=%20%20value%20", "value"},
            {"tab, line feed, carriage return", p + "=%09value%0D%0A", "value"},
            {"ideographic space and no-break space", p + "=%E3%80%80value%C2%A0", "value"},
            {"line and paragraph separators, next line", p + "=%E2%80%A8value%E2%80%A9%C2%85", "value"},
            {"inner white space kept", p + "=%20a%20b%20", "a b"},
            {"plus is no space", p + "=+value+", "+value+"},
            {"only an ideographic space", p + "=%E3%80%80", ""},
            {"a uuid", p + "=%20" + id, id},
            {"no value", p, std::nullopt},
            {"first item wins", p + "=%20first&" + p + "=second", "first"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(p + ": " + c.name);
            // Each case gets a fresh sync link, so earlier cases cannot affect the query being
            // read.
            EXPECT_EQ(launch::queryValue(parameter, "zentrovia://sync?" + c.query), c.value);
        }
    }
}

} // namespace
