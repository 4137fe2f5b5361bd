/*
 * Tests how feed errors are classified and described. Three predicates recognise particular server
 * answers by HTTP status and exact code. localizedDescription turns any exception_ptr into a fixed
 * user text, or into the service's own message for server errors.
 */
#include "feed/FeedErrors.h"

#include "client/TransportError.h"
#include "storage/CredentialStoreError.h"
#include "storage/FileManager.h"
#include "support/OperationCancelled.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tovrin {
namespace {

// Builds a server error with a status, an optional code and a message. The message defaults to a
// service text, and the two trailing optionals are left empty.
ZentroviaAPIError server(int status, std::optional<std::string> code, std::string message = "服务器说明。")
{
    return ZentroviaAPIError::server(status, std::move(code), std::move(message), std::nullopt, std::nullopt);
}

TEST(FeedErrorsTest, ServerAnswersAreRecognisedByStatusAndExactCode)
{
    struct Case {
        const char* name;
        ZentroviaAPIError error;
        bool selectionChanged;
        bool accountRequired;
        bool anonymousConflict;
    };
    // Selection-changed needs status 409 and the exact code, compared case-sensitively.
    // Account-required needs 403 and its code. Any 409 from the server counts as an anonymous
    // active-session conflict whatever its code. A 400 carrying the selection code matches none of
    // the three.
    const Case cases[] = {
        {"409 scope changed", server(409, "KVT_SELECTION_CHANGED"), true, false, true},
        {"409 other code", server(409, "SOMETHING_ELSE"), false, false, true},
        {"409 without code", server(409, std::nullopt), false, false, true},
        {"409 code in other case", server(409, "kvt_selection_changed"), false, false, true},
        {"403 account required", server(403, "KVT_ACCOUNT_REQUIRED"), false, true, false},
        {"403 without code", server(403, std::nullopt), false, false, false},
        {"400 with the scope code", server(400, "KVT_SELECTION_CHANGED"), false, false, false},
        {"401", ZentroviaAPIError::credentialRejected(), false, false, false},
        {"unreadable", ZentroviaAPIError::invalidResponse(), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isKVTSelectionChanged(c.error), c.selectionChanged);
        EXPECT_EQ(isKVTAccountRequired(c.error), c.accountRequired);
        EXPECT_EQ(isAnonymousActiveSessionConflict(std::make_exception_ptr(c.error)), c.anonymousConflict);
    }
    // The conflict check goes by the error's type, not its text: a runtime_error reading "409" is
    // not a conflict.
    EXPECT_FALSE(isAnonymousActiveSessionConflict(std::make_exception_ptr(std::runtime_error("409"))));
}

TEST(FeedErrorsTest, DescriptionsAreTheUsersTextsNeverTechnicalOnes)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string description;
    };
    // Server errors show the service's message and keychain failures include their status number.
    // The connection-refused detail, the file error's path and the runtime_error's text never
    // reach the user; each falls to a fixed text for its type.
    const Case cases[] = {
        {"service message", std::make_exception_ptr(server(503, std::nullopt, "服务维护中。")), "服务维护中。"},
        {"rejected credential", std::make_exception_ptr(ZentroviaAPIError::credentialRejected()),
            "Zentrovia 桌面凭证已被服务器拒绝。"},
        {"unreadable answer", std::make_exception_ptr(ZentroviaAPIError::invalidResponse()),
            "Zentrovia 服务器返回了无法识别的数据。"},
        {"locked keyring", std::make_exception_ptr(CredentialStoreError::keychain(4)), "Keychain 操作失败（4）。"},
        {"lost connection", std::make_exception_ptr(TransportError(TransportError::Code::networkConnectionLost)),
            "网络连接已中断。"},
        {"time-out", std::make_exception_ptr(TransportError(TransportError::Code::timedOut)), "请求超时。"},
        {"refused connection",
            std::make_exception_ptr(
                TransportError(TransportError::Code::cannotConnectToHost, {}, "Connection refused")),
            "无法连接 Zentrovia 服务器。"},
        {"file error", std::make_exception_ptr(FileError("/home/user/secret/path: No space")),
            "本地会话文件读写失败。"},
        {"cancelled", std::make_exception_ptr(OperationCancelled()), "操作已取消。"},
        {"anything else", std::make_exception_ptr(std::runtime_error("std::bad_thing")), "未知错误。"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localizedDescription(c.error), c.description) << c.name;
    }
}

} // namespace
} // namespace tovrin
