// Feeds arbitrary JSON text as the service's answers to their readers: the envelope, the
// bootstrap (desktop) answer, the web ticket, the credential, the word batch, the position report's acknowledgement,
// the home data (with the client's overlay written into it), the update check, and every text of the input as a package
// download address. Besides crashes and undefined behaviour it checks that the strict and the optional form of each
// decoder agree, that what decodes writes back into a record that decodes to the same value, that the overlay touches
// only its own members, and that an offered update names an address the download policy accepts.
//
//   cmake --build build/fuzz --target fuzz_ServiceAnswers
//   build/fuzz/fuzz/fuzz_ServiceAnswers -max_len=8192 fuzz/corpus/ServiceAnswers

#include "FuzzSupport.h"

#include "client/ClientUpdateAnswer.h"
#include "client/ZentroviaAPIError.h"
#include "client/ZentroviaEnvelope.h"
#include "model/JSONReader.h"
#include "model/JSONValue.h"
#include "model/KVTBatchResponse.h"
#include "model/KVTBatchState.h"
#include "model/KVTHomeDataOverlay.h"
#include "model/KVTProgress.h"
#include "model/StrictAddress.h"
#include "model/Unicode.h"
#include "model/ZentroviaCredentialResponse.h"
#include "model/ZentroviaDesktopResponse.h"
#include "model/ZentroviaWebTicketResponse.h"
#include "update/ClientUpdateDownloadPolicy.h"
#include "update/ClientUpdateFailure.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using namespace tovrin;
using fuzz::require;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The strict decoder fails exactly when the optional one gives none, and what decodes
// survives its own encoding.
template <typename Record>
std::optional<Record> readRecord(const JSONValue& value)
{
    const auto record = Record::decode(value);
    bool threw = false;
    try {
        const Record strict = Record::decodeOrThrow(value);
        require(record && strict == *record);
    } catch (const DecodingError&) {
        threw = true;
    }
    require(threw == !record.has_value());
    if (record) {
        const auto again = Record::decode(record->encode());
        require(again && *again == *record);
    }
    return record;
}

void readAddress(const std::string& text)
{
    const auto& hosts = ClientUpdateDownloadPolicy::productionHosts();
    const bool accepted = ClientUpdateDownloadPolicy::accepts(std::string_view(text), hosts);
    const auto address = parseStrictAddress(text);
    require(!accepted || address);
    if (address) {
        require(ClientUpdateDownloadPolicy::accepts(*address, hosts) == accepted);
        // Scheme and host compared without regard to case, as the policy does (RFC 3986).
        require(!accepted || (lowercased(address->scheme()) == "https" && hosts.contains(lowercased(address->host()))));
    }
    require(!ClientUpdateDownloadPolicy::accepts(std::string_view(text), ClientUpdateDownloadPolicy::HostSet{}));
}

void readUpdateAnswer(const JSONValue& value)
{
    try {
        const ClientUpdateResponse response = readClientUpdateAnswer(value);
        require(response.updateAvailable == response.offer.has_value());
        if (response.offer) {
            require(ClientUpdateDownloadPolicy::accepts(
                response.offer->downloadURL, ClientUpdateDownloadPolicy::productionHosts()));
            require(response.offer->size >= 0);
        }
    } catch (const ZentroviaAPIError& error) {
        require(error.kind() == ZentroviaAPIError::Kind::invalidResponse);
    } catch (const ClientUpdateFailure&) { }
}

void readHomeData(const JSONValue& value, const std::optional<KVTBatchState>& batch)
{
    const JSONValue overlaid = KVTHomeDataOverlay::apply(value, batch);
    const auto* before = value.asObject();
    const auto* after = overlaid.asObject();
    if (!before) {
        require(overlaid == value);
        return;
    }
    require(after != nullptr);
    for (const auto& [key, member] : *before) {
        if (key != "shelf" && key != "learning") {
            const JSONValue* kept = overlaid.find(key);
            require(kept && *kept == member);
        }
    }
    for (const auto& [key, member] : *after) {
        require(key == "shelf" || key == "learning" || value.find(key) != nullptr);
    }
}

void readAnswer(const JSONValue& value)
{
    if (const auto head = ZentroviaEnvelopeHead::decode(value)) {
        (void)head->reportsFailure();
        (void)head->text();
    }
    if (const auto failure = ZentroviaErrorEnvelope::decode(value)) {
        (void)failure->machineCode();
    }
    readRecord<ZentroviaDesktopResponse>(value);
    readRecord<ZentroviaWebTicketResponse>(value);
    if (const auto credential = readRecord<ZentroviaCredentialResponse>(value)) {
        const std::string text = credential->credential();
        require(text.empty() || (!isBlank(text.front()) && !isBlank(text.back())));
    }
    readRecord<KVTProgressResponse>(value);
    std::optional<KVTBatchState> batch;
    if (const auto response = readRecord<KVTBatchResponse>(value)) {
        (void)response->context();
        (void)response->isUsable(response->requestID);
    }
    if (const auto state = readRecord<KVTBatchState>(value)) {
        batch = state;
    }
    readHomeData(value, std::nullopt);
    readHomeData(value, batch);
    readUpdateAnswer(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = fuzz::text(data, size);
    readAddress(std::string(input));
    const auto value = JSONValue::tryParse(input);
    if (!value) {
        return 0;
    }
    readAnswer(*value);
    // Answers arrive inside an envelope's "data"; members of a top-level object or array too.
    if (const auto* object = value->asObject()) {
        for (const auto& [key, member] : *object) {
            readAnswer(member);
            if (const auto* text = member.asString()) {
                readAddress(*text);
            }
        }
    } else if (const auto* array = value->asArray()) {
        for (const auto& element : *array) {
            readAnswer(element);
        }
    }
    return 0;
}
