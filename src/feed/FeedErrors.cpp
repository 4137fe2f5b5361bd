/*
 * Turns stored exceptions into the service client's error, into checks for particular service
 * answers, and into user-visible Chinese text. Each helper that takes an exception_ptr rethrows it
 * inside a try block and catches by type. A null pointer or an exception of an unlisted type
 * therefore gives an empty optional, false, or the generic unknown-error text. apiErrorOf is the
 * shared first step of the checks that work on exception pointers.
 */
#include "feed/FeedErrors.h"

#include "client/TransportError.h"
#include "storage/CredentialStoreError.h"
#include "storage/FileManager.h"
#include "support/OperationCancelled.h"

namespace tovrin {

namespace {

// Each known transport code has its own sentence; unknown, like any unlisted value, leaves the
// switch and gets the generic network-failure text.
const char* transportDescription(TransportError::Code code) noexcept
{
    switch (code) {
    case TransportError::Code::timedOut:
        return "请求超时。";
    case TransportError::Code::cannotFindHost:
        return "找不到 Zentrovia 服务器。";
    case TransportError::Code::cannotConnectToHost:
        return "无法连接 Zentrovia 服务器。";
    case TransportError::Code::networkConnectionLost:
        return "网络连接已中断。";
    case TransportError::Code::dnsLookupFailed:
        return "域名解析失败。";
    case TransportError::Code::notConnectedToInternet:
        return "网络未连接。";
    case TransportError::Code::resourceUnavailable:
        return "网络暂时不可用。";
    case TransportError::Code::cancelled:
        return "请求已取消。";
    case TransportError::Code::secureConnectionFailed:
        return "安全连接失败。";
    case TransportError::Code::unsupportedURL:
        return "服务地址无效。";
    case TransportError::Code::badServerResponse:
        return "服务器响应异常。";
    case TransportError::Code::unknown:
        break;
    }
    return "网络请求失败。";
}

} // namespace

std::optional<ZentroviaAPIError> apiErrorOf(const std::exception_ptr& error) noexcept
{
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const ZentroviaAPIError& apiError) {
        // The optional holds a copy of the caught error, so it stays valid after the exception
        // object is gone.
        return apiError;
    } catch (...) {
        return std::nullopt;
    }
}

bool isCredentialRejected(const std::exception_ptr& error) noexcept
{
    const auto apiError = apiErrorOf(error);
    return apiError && apiError->kind() == ZentroviaAPIError::Kind::credentialRejected;
}

bool isKVTSelectionChanged(const ZentroviaAPIError& error) noexcept
{
    // Both the status and the exact code must match: a 409 with another code is not a selection
    // change.
    return error.isServer() && error.status() == 409 && error.code() == "KVT_SELECTION_CHANGED";
}

bool isKVTAccountRequired(const ZentroviaAPIError& error) noexcept
{
    return error.isServer() && error.status() == 403 && error.code() == "KVT_ACCOUNT_REQUIRED";
}

bool isAnonymousActiveSessionConflict(const std::exception_ptr& error) noexcept
{
    const auto apiError = apiErrorOf(error);
    // Any server 409 matches, whatever its code, so an answer that isKVTSelectionChanged accepts
    // would also count here.
    return apiError && apiError->isServer() && apiError->status() == 409;
}

std::string localizedDescription(const std::exception_ptr& error)
{
    if (!error) {
        return "未知错误。";
    }
    try {
        std::rethrow_exception(error);
    } catch (const ZentroviaAPIError& apiError) {
        // Service and credential-store errors supply their own text; transport failures go through
        // the table above, and every file error gets one fixed sentence.
        return apiError.errorDescription();
    } catch (const CredentialStoreError& storeError) {
        return storeError.what();
    } catch (const TransportError& transportError) {
        return transportDescription(transportError.code());
    } catch (const FileError&) {
        return "本地会话文件读写失败。";
    } catch (const OperationCancelled& cancelled) {
        return cancelled.what();
    } catch (...) {
        return "未知错误。";
    }
}

} // namespace tovrin
