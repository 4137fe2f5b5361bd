// How the engine reads an answer: the envelopes, the failure texts, the rate-limit rule and
// the Retry-After value.
#include "client/ZentroviaAPIClient.h"

#include "client/ZentroviaEnvelope.h"
#include "model/Unicode.h"

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace tovrin {

void ZentroviaAPIClient::readAnswer(const ZentroviaRequest& request, const Answer& answer, const AnswerReader& read)
{
    if (answer.status == 401) {
        throw ZentroviaAPIError::credentialRejected();
    }
    auto body = JSONValue::tryParse(answer.body);
    if (answer.status >= 200 && answer.status <= 299) {
        if (body) {
            // The whole error envelope (with a copy of its data) only for an answer that
            // reports a failure.
            const auto head = ZentroviaEnvelopeHead::decode(*body);
            if (head && head->reportsFailure()) {
                const auto envelope = ZentroviaErrorEnvelope::decode(*body);
                const auto status = envelope->head.failureStatus(answer.status);
                if (status == 401) {
                    throw ZentroviaAPIError::credentialRejected();
                }
                throw serverError(request, answer, status, envelope->machineCode(),
                    envelope->head.text().value_or(fallbackMessageWithState(status)), envelope->data);
            }
            if (head) {
                // The parse is ours to hand over: the reader may take from it.
                auto* data = const_cast<JSONValue*>(body->find("data"));
                const bool hasData = data && !data->isNull();
                // The success envelope decodes only when its data (if any) decodes as T.
                if (!hasData || read(*data)) {
                    if (head->reportsFailure()) {
                        const auto status = head->failureStatus(answer.status);
                        if (status == 401) {
                            throw ZentroviaAPIError::credentialRejected();
                        }
                        throw serverError(request, answer, status, std::nullopt,
                            head->text().value_or(fallbackMessageWithState(status)), std::nullopt);
                    }
                    if (hasData) {
                        return;
                    }
                } else {
                    // The reader may have taken parts of the data it refused: the whole body
                    // is read afresh.
                    body = JSONValue::tryParse(answer.body);
                }
            }
            if (read(*body)) {
                return;
            }
        }
        throw ZentroviaAPIError::invalidResponse();
    }
    std::optional<ZentroviaErrorEnvelope> envelope;
    if (body) {
        envelope = ZentroviaErrorEnvelope::decode(*body);
    }
    const std::int64_t status = answer.status;
    if (!envelope) {
        throw serverError(request, answer, status, std::nullopt, fallbackMessageWithHTTP(status), std::nullopt);
    }
    throw serverError(request, answer, status, envelope->machineCode(),
        envelope->head.text().value_or(fallbackMessageWithHTTP(status)), envelope->data);
}

ZentroviaAPIError ZentroviaAPIClient::serverError(const ZentroviaRequest& request, const Answer& answer,
    std::int64_t status, std::optional<std::string> code, std::string message, std::optional<JSONValue> details)
{
    std::optional<Date> retryAt;
    if (status == 429) {
        retryAt = retryDate(answer.retryAfter, now());
        if (isContentPath(request.path) && request.credential && !request.credential->empty()) {
            // Only ever moved later, so answers arriving in any order leave the same entry.
            auto [entry, inserted] = contentRetryDates_.try_emplace(*request.credential, *retryAt);
            if (!inserted) {
                entry->second = std::max(entry->second, *retryAt);
            }
            retryAt = entry->second;
        }
    }
    return ZentroviaAPIError::server(status, std::move(code), std::move(message), std::move(details), retryAt);
}

namespace {

std::optional<Date> parseHTTPDate(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(
        icu::UnicodeString("EEE, dd MMM yyyy HH:mm:ss zzz", -1, US_INV), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString("GMT", -1, US_INV)));
    format.setLenient(false);
    const auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::ParsePosition position(0);
    const UDate milliseconds = format.parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length() || !std::isfinite(milliseconds)) {
        return std::nullopt;
    }
    // A date beyond the clock's range is held as the range's end: converting it as it is
    // would overflow.
    const std::chrono::duration<double, std::milli> sinceEpoch(milliseconds);
    if (sinceEpoch >= std::chrono::duration<double, std::milli>(Date::max().time_since_epoch())) {
        return Date::max();
    }
    if (sinceEpoch <= std::chrono::duration<double, std::milli>(Date::min().time_since_epoch())) {
        return Date::min();
    }
    return Date(std::chrono::duration_cast<Date::duration>(sinceEpoch));
}

// The date that many seconds later; the latest representable date when that lies beyond it
// (a Retry-After may ask for almost 10^12 s, more than the clock's range).
Date plusSeconds(Date date, double seconds)
{
    const double room = std::chrono::duration<double>(Date::max() - date).count();
    if (seconds >= room) {
        return Date::max();
    }
    return date + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

Date ZentroviaAPIClient::retryDate(const std::optional<std::string>& retryAfter, Date now)
{
    const std::string_view text = retryAfter ? trimmedView(*retryAfter) : std::string_view();
    const bool allDigits
        = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (allDigits) {
        double seconds = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (result.ec == std::errc() && std::isfinite(seconds) && seconds < 1e12) {
            return plusSeconds(now, std::max(seconds, 1.0));
        }
    }
    if (!text.empty()) {
        if (const auto date = parseHTTPDate(text)) {
            return std::max(*date, plusSeconds(now, 1));
        }
    }
    return plusSeconds(now, 60);
}

} // namespace tovrin
