/*
 * Checks three credential rules with tables of named cases: which strings count as a credential
 * candidate, when a service response confirms an expected candidate, and which failures mean a
 * pending credential is given up. Each row's name is reported with any expectation it fails.
 */
#include "feed/CredentialRules.h"

#include "client/TransportError.h"
#include "client/ZentroviaAPIError.h"
#include "storage/CredentialStoreError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tovrin {
namespace {

TEST(CredentialRulesTest, ACandidateIsSixtyFourLowerCaseHexDigits)
{
    struct Case {
        const char* name;
        std::string text;
        bool candidate;
    };
    const std::string valid(64, 'a');
    // Both length rows around 64 fail, so the length must be exactly 64. The first row is 16 + 48
    // = 64 characters. The last row is also exactly 64 bytes (32 + 16 + 16), so it fails only
    // because 32 of its bytes lie outside 0-9 and a-f.
    const Case cases[] = {
        {"64 lower-case digits", "0123456789abcdef" + std::string(48, 'f'), true},
        {"63 characters", std::string(63, 'a'), false},
        {"65 characters", std::string(65, 'a'), false},
        {"upper-case digit", "A" + std::string(63, 'a'), false},
        {"one letter outside a-f", std::string(63, 'a') + "g", false},
        {"empty", "", false},
        {"64 bytes of multi-byte text", std::string(32, 'a') + std::string(16, '\xc3') + std::string(16, '\xa9'),
            false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isCredentialCandidate(c.text), c.candidate) << c.name;
    }
}

TEST(CredentialRulesTest, TheServiceEchoMustNameTheCandidateOrNone)
{
    const std::string candidate(64, 'b');
    struct Case {
        const char* name;
        ZentroviaCredentialResponse response;
        std::string expected;
        bool confirms;
    };
    // A response with no token fields at all confirms any well-formed candidate.
    ZentroviaCredentialResponse none;
    ZentroviaCredentialResponse blank;
    // Fields that are empty or whitespace only are treated as absent, so this also confirms.
    blank.token = "  \n";
    blank.apiToken = "";
    ZentroviaCredentialResponse same;
    // Surrounding whitespace is trimmed before the comparison, so this equals the candidate.
    same.accessToken = " " + candidate + "\n";
    ZentroviaCredentialResponse other;
    other.token = std::string(64, 'c');
    // token holds another credential and apiToken holds the candidate. The expected failure shows
    // that the first non-blank field in field order is the only one compared.
    ZentroviaCredentialResponse firstWins;
    firstWins.token = std::string(64, 'c');
    firstWins.apiToken = candidate;
    // The last row pairs an empty response with an upper-case expected value. The expected
    // candidate is itself checked against the candidate rule, so even a response with nothing to
    // contradict it is refused.
    const Case cases[] = {
        {"no token field", none, candidate, true},
        {"blank token fields", blank, candidate, true},
        {"the candidate, trimmed", same, candidate, true},
        {"another credential", other, candidate, false},
        {"the first non-blank field counts", firstWins, candidate, false},
        {"a malformed expected candidate", none, std::string(64, 'B'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.confirms) {
            EXPECT_NO_THROW(confirmCredentialResponse(c.response, c.expected));
        } else {
            // A refusal must be a ZentroviaAPIError of kind invalidResponse. An exception of any
            // other type escapes this catch and fails the test as uncaught.
            try {
                confirmCredentialResponse(c.response, c.expected);
                ADD_FAILURE() << "confirmed";
            } catch (const ZentroviaAPIError& error) {
                EXPECT_EQ(error.kind(), ZentroviaAPIError::Kind::invalidResponse);
            }
        }
    }
}

TEST(CredentialRulesTest, OnlyAnswersThatWillNeverAcceptTheCandidateDiscardIt)
{
    // Builds a server error that carries only a status, with the message "x" and every optional
    // part empty.
    const auto server = [](int status) {
        return std::make_exception_ptr(
            ZentroviaAPIError::server(status, std::nullopt, "x", std::nullopt, std::nullopt));
    };
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool discards;
    };
    // Only a 401 and 4xx statuses other than 408 and 429 discard the pending credential.
    // Time-outs, rate limits, 5xx statuses, unreadable answers, transport and keychain failures,
    // unrelated exceptions and a null exception_ptr all keep it.
    const Case cases[] = {
        {"401 rejected credential", std::make_exception_ptr(ZentroviaAPIError::credentialRejected()), true},
        {"400", server(400), true},
        {"403", server(403), true},
        {"404", server(404), true},
        {"409", server(409), true},
        {"499", server(499), true},
        {"408", server(408), false},
        {"429", server(429), false},
        {"500", server(500), false},
        {"503", server(503), false},
        {"unreadable answer", std::make_exception_ptr(ZentroviaAPIError::invalidResponse()), false},
        {"transport failure", std::make_exception_ptr(TransportError(TransportError::Code::timedOut)), false},
        {"keychain failure", std::make_exception_ptr(CredentialStoreError::keychain(4)), false},
        {"other error", std::make_exception_ptr(std::runtime_error("x")), false},
        {"no error", std::exception_ptr(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shouldDiscardPendingCredential(c.error), c.discards) << c.name;
    }
}

} // namespace
} // namespace tovrin
