// The identity and session endpoints: anonymous session, device registration, bootstrap,
// login code exchange and logout.
#include "client/ZentroviaAPIClient.h"

#include "client/BuildConfiguration.h"
#include "client/SystemDescription.h"

namespace tovrin {

namespace {

// Adapts a record type's static decode into the decoder callback that sendData takes, so each
// endpoint below only names its answer type.
template <typename T>
ZentroviaAPIClient::Decoder<T> recordDecoder()
{
    return [](const JSONValue& value) { return T::decode(value); };
}

} // namespace

// Builds a POST request whose body is the JSON serialised once here. The credential is optional
// because the anonymous session is sent with none, and the query stays empty.
ZentroviaRequest ZentroviaAPIClient::post(
    std::string path, std::optional<std::string> credential, const JSONValue& body, CancelToken cancel)
{
    ZentroviaRequest request;
    request.method = "POST";
    request.path = std::move(path);
    request.credential = std::move(credential);
    request.bodyData = body.dump();
    request.cancel = std::move(cancel);
    return request;
}

// Sent with no credential: the credential in the body is the one the service is asked to bind to
// this device. The body also carries the machine name, the operating system, the app version and a
// fixed "stable" channel, and the answer is decoded as a credential response.
QCoro::Task<ZentroviaCredentialResponse> ZentroviaAPIClient::createAnonymousSession(
    std::string deviceID, std::string credential, CancelToken cancel)
{
    const JSONValue body(JSONValue::Object{
        {"device_id", std::move(deviceID)},
        {"credential", std::move(credential)},
        {"device_name", SystemDescription::computerName()},
        {"os", SystemDescription::operatingSystemDescription()},
        {"app_version", BuildConfiguration::appVersion()},
        {"channel", "stable"},
    });
    co_return co_await sendData<ZentroviaCredentialResponse>(
        post("desktop/anonymous-session", std::nullopt, body, std::move(cancel)),
        recordDecoder<ZentroviaCredentialResponse>());
}

// Authorised by the credential and describing the device the same way as the anonymous session,
// minus the credential and channel.
QCoro::Task<void> ZentroviaAPIClient::registerDevice(std::string deviceID, std::string credential, CancelToken cancel)
{
    const JSONValue body(JSONValue::Object{
        {"device_id", std::move(deviceID)},
        {"device_name", SystemDescription::computerName()},
        {"os", SystemDescription::operatingSystemDescription()},
        {"app_version", BuildConfiguration::appVersion()},
    });
    // The registration answer holds nothing the client uses: any JSON object is one.
    co_await sendData<JSONValue>(post("desktop/register-device", std::move(credential), body, std::move(cancel)),
        [](const JSONValue& value) -> std::optional<JSONValue> {
            // A non-object answer makes the decoder yield none, so only the answer's form is
            // checked and its content is dropped.
            if (!value.asObject()) {
                return std::nullopt;
            }
            return value;
        });
}

// A GET with no body: the device id travels as the only query item.
QCoro::Task<ZentroviaDesktopResponse> ZentroviaAPIClient::bootstrap(
    std::string deviceID, std::string credential, CancelToken cancel)
{
    ZentroviaRequest request;
    request.method = "GET";
    request.path = "desktop/v2/bootstrap";
    request.credential = std::move(credential);
    request.query = {{"device_id", std::move(deviceID)}};
    request.cancel = std::move(cancel);
    co_return co_await sendData<ZentroviaDesktopResponse>(
        std::move(request), recordDecoder<ZentroviaDesktopResponse>());
}

// Two credentials with different roles: the current one authorises the request, and the candidate
// goes in the body next to the login code. Swapping them sends the wrong one for authorisation.
QCoro::Task<ZentroviaCredentialResponse> ZentroviaAPIClient::exchangeAuthCode(
    std::string code, std::string currentCredential, std::string candidateCredential, CancelToken cancel)
{
    const JSONValue body(JSONValue::Object{
        {"code", std::move(code)},
        {"credential", std::move(candidateCredential)},
    });
    co_return co_await sendData<ZentroviaCredentialResponse>(
        post("desktop/auth-callback", std::move(currentCredential), body, std::move(cancel)),
        recordDecoder<ZentroviaCredentialResponse>());
}

// The answer is read as JSON by sendJSON and discarded.
QCoro::Task<void> ZentroviaAPIClient::logout(std::string deviceID, std::string credential, CancelToken cancel)
{
    const JSONValue body(JSONValue::Object{{"device_id", std::move(deviceID)}});
    co_await sendJSON(post("desktop/logout", std::move(credential), body, std::move(cancel)));
}

} // namespace tovrin
