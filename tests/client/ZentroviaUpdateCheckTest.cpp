/*
 * Tests the client's update check against a fake service: the request it sends, when it attaches
 * the credential, how each answer shape maps to an offer or to an error, and how bare bodies and
 * HTTP failures are treated. The fixture's check routes a scripted enveloped answer to the check
 * path and then runs the client task to completion. Answers that are the wrong shape or type must
 * fail in the API layer as invalidResponse. Well-formed answers with an untrusted address or wrong
 * values must instead fail as a ClientUpdateFailure of a specific kind.
 */
#include "ClientTestSupport.h"

#include "client/BuildConfiguration.h"
#include "update/ClientUpdateFailure.h"
#include "update/ClientUpdateResponse.h"

#include <variant>

using namespace tovrin;
using tovrin::test::ScriptedAnswer;

namespace {

const char* const checkPath = "/api/desktop/v2/updates/check";

// Builds an offered download address: https on the given host, a folder for platform, architecture
// and version, a file named after the version, and a query. Cases vary the version or host to
// break one rule at a time.
std::string offeredAddress(const std::string& version, const std::string& host)
{
    return "https://" + host + "/desktop/releases/" + BuildConfiguration::platform() + "/"
        + BuildConfiguration::architecture() + "/" + version + "/update-" + version
        + ".tovrinpkg?sign=" + std::string(32, 'c') + "&t=1742000000";
}

std::string downloadHost()
{
    // Takes the first host the policy's production set yields, so the address built from it passes
    // the host check.
    return *ClientUpdateDownloadPolicy::productionHosts().begin();
}

class UpdateCheck : public tovrin::test::ClientOnFakeService {
protected:
    // Routes the answer before each request, and each case relies on the newest route answering.
    // The credential defaults to "cred-a".
    test::TaskOutcome<ClientUpdateResponse> check(
        const JSONValue& data, std::optional<std::string> credential = std::string("cred-a"))
    {
        service.route("POST", checkPath, ScriptedAnswer::envelope(data));
        return test::runTask(client->checkClientUpdate(std::move(credential)));
    }
};

TEST_F(UpdateCheck, RequestBody)
{
    service.route("POST", checkPath, ScriptedAnswer::envelope(JSONValue::parse(R"({"update_available":false})")));
    ASSERT_TRUE(test::runTask(client->checkClientUpdate(std::string("cred-a"))).value);
    const auto requests = service.requests(checkPath);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_FALSE(requests[0].rawQuery);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer cred-a");
    EXPECT_FALSE(requests[0].header("X-Zentrovia-Ticket"));
    EXPECT_FALSE(requests[0].header("X-Device-Id"));

    const JSONValue body = requests[0].json();
    ASSERT_NE(body.asObject(), nullptr);
    // Exactly five keys: the four compared below plus os_version, so any extra field fails here.
    EXPECT_EQ(body.asObject()->size(), 5U);
    // Checks the kind as well as the value, so a schema_version sent as 1.0 or "1" fails.
    EXPECT_EQ(body.find("schema_version")->kind(), JSONValue::Kind::integer);
    EXPECT_EQ(body.find("schema_version")->asInteger(), 1);
    EXPECT_EQ(*body.find("platform"), JSONValue(BuildConfiguration::platform()));
    EXPECT_EQ(*body.find("arch"), JSONValue(BuildConfiguration::architecture()));
    EXPECT_EQ(*body.find("current_version"), JSONValue(BuildConfiguration::appVersion()));
    const auto* osVersion = body.find("os_version")->asString();
    ASSERT_NE(osVersion, nullptr);
    // Two dots means three parts, e.g. "14.4.1" passes while "14.4" fails.
    EXPECT_EQ(std::count(osVersion->begin(), osVersion->end(), '.'), 2) << *osVersion;
}

TEST_F(UpdateCheck, CredentialIsSentOnlyWhenPresentAndNotEmpty)
{
    // Both an absent credential and an empty one must leave Authorization out.
    const std::optional<std::string> credentials[] = {std::nullopt, std::string()};
    for (const auto& credential : credentials) {
        // Clears the log so each iteration sees only its own single request.
        service.clearLog();
        const auto outcome = check(JSONValue::parse(R"({"update_available":false})"), credential);
        ASSERT_TRUE(outcome.value);
        ASSERT_EQ(service.requests(checkPath).size(), 1U);
        EXPECT_FALSE(service.requests(checkPath)[0].header("Authorization"));
    }
}

TEST_F(UpdateCheck, Answers)
{
    using Failure = ClientUpdateFailure::Kind;
    // Marks cases that must fail in the API layer rather than with a ClientUpdateFailure kind.
    struct APIFailure { };
    using Expected = std::variant<ClientUpdateResponse, APIFailure, Failure>;

    const std::string version = "6.20250315.2";
    const std::string good = offeredAddress(version, downloadHost());
    const std::string digest(64, 'a');
    // Starts from a complete offer, applies overrides, then erases the keys in without. Because
    // erasing comes last, a key that is both overridden and erased ends up absent. The extra notes
    // key checks that unknown fields are tolerated.
    auto offer = [&](JSONValue::Object overrides, std::initializer_list<const char*> without = {}) {
        JSONValue::Object object{{"update_available", true}, {"target_version", version}, {"download_url", good},
            {"size_bytes", 52'428'800}, {"sha256", digest}, {"notes", "ignored"}};
        for (auto& [key, value] : overrides) {
            object[key] = value;
        }
        for (const char* key : without) {
            object.erase(key);
        }
        return JSONValue(object);
    };
    const ClientUpdateResponse noUpdate{false, std::nullopt};
    const ClientUpdateResponse offered{true, ClientUpdateOffer{version, boost::urls::url(good), 52'428'800, digest}};

    struct Case {
        const char* what;
        JSONValue data;
        Expected expected;
    };
    // With update_available false the other fields are not validated, as the broken-size case
    // shows. A size of 2.0 is rejected because it must be an integer kind, not merely a whole
    // value. The last two cases change target_version so it no longer matches the version in the
    // address's folder and file name.
    const Case cases[] = {
        {"complete offer", offer({}), offered},
        {"no update", JSONValue::parse(R"({"update_available":false})"), noUpdate},
        {"no update beside a complete offer", offer({{"update_available", false}}), noUpdate},
        {"no update beside a broken offer", offer({{"update_available", false}, {"size_bytes", "x"}}), noUpdate},
        {"a list", JSONValue::parse(R"([{"update_available":false}])"), APIFailure{}},
        {"a string", JSONValue("update_available"), APIFailure{}},
        {"no flag", JSONValue::parse(R"({"target_version":"6.20250315.2"})"), APIFailure{}},
        {"flag as text", offer({{"update_available", "true"}}), APIFailure{}},
        {"flag as number", offer({{"update_available", 1}}), APIFailure{}},
        {"flag null", offer({{"update_available", nullptr}}), APIFailure{}},
        {"size as text", offer({{"size_bytes", "52428800"}}), APIFailure{}},
        {"size as fraction", offer({{"size_bytes", 1.5}}), APIFailure{}},
        {"size as whole double", offer({{"size_bytes", JSONValue::number(2.0)}}), APIFailure{}},
        {"no digest", offer({}, {"sha256"}), APIFailure{}},
        {"no version", offer({}, {"target_version"}), APIFailure{}},
        {"version as number", offer({{"target_version", 6}}), APIFailure{}},
        {"no address", offer({}, {"download_url"}), APIFailure{}},
        {"address that is no address", offer({{"download_url", "https://a b/%zz"}}), APIFailure{}},
        {"empty address", offer({{"download_url", ""}}), APIFailure{}},
        // A port of letters, or letters run on after the port, make a text that is no address.
        {"port of letters", offer({{"download_url", offeredAddress(version, downloadHost() + ":abc")}}), APIFailure{}},
        {"letters after the port", offer({{"download_url", offeredAddress(version, downloadHost() + ":443x")}}),
            APIFailure{}},
        {"foreign host", offer({{"download_url", offeredAddress(version, "files.other.example")}}),
            Failure::untrustedURL},
        {"plain http", offer({{"download_url", "http" + good.substr(5)}}), Failure::untrustedURL},
        {"size 0", offer({{"size_bytes", 0}}), Failure::invalidResponse},
        {"short digest", offer({{"sha256", std::string(63, 'a')}}), Failure::invalidResponse},
        {"version not a target", offer({{"target_version", "6.20250315.0"}}), Failure::invalidResponse},
        {"folder of another version", offer({{"target_version", "6.20250315.3"}}), Failure::invalidResponse},
    };
    // Dispatches on which alternative the case expects. errorAs yields null when the error is of
    // another type, which the ASSERT_NE checks catch.
    for (const auto& c : cases) {
        const auto outcome = check(c.data);
        if (const auto* response = std::get_if<ClientUpdateResponse>(&c.expected)) {
            ASSERT_TRUE(outcome.value) << c.what;
            EXPECT_EQ(*outcome.value, *response) << c.what;
        } else if (std::holds_alternative<APIFailure>(c.expected)) {
            const auto* error = outcome.errorAs<ZentroviaAPIError>();
            ASSERT_NE(error, nullptr) << c.what;
            EXPECT_EQ(error->kind(), ZentroviaAPIError::Kind::invalidResponse) << c.what;
        } else {
            const auto* failure = outcome.errorAs<ClientUpdateFailure>();
            ASSERT_NE(failure, nullptr) << c.what;
            EXPECT_EQ(failure->kind(), std::get<Failure>(c.expected)) << c.what;
        }
    }
}

TEST_F(UpdateCheck, BareAnswerAndServerFailures)
{
    // Without an envelope the whole body is the answer.
    service.route("POST", checkPath, ScriptedAnswer::json(JSONValue::parse(R"({"update_available":false})")));
    // Without an envelope, the whole body is still parsed as the answer.
    const auto bare = test::runTask(client->checkClientUpdate(std::string("cred-a")));
    ASSERT_TRUE(bare.value);
    EXPECT_FALSE(bare.value->updateAvailable);

    ScriptedAnswer rejected;
    rejected.status = 401;
    // A 401 status alone must surface as credentialRejected.
    service.route("POST", checkPath, rejected);
    const auto outcome = test::runTask(client->checkClientUpdate(std::string("cred-a")));
    ASSERT_NE(outcome.errorAs<ZentroviaAPIError>(), nullptr);
    EXPECT_EQ(outcome.errorAs<ZentroviaAPIError>()->kind(), ZentroviaAPIError::Kind::credentialRejected);
}

} // namespace
