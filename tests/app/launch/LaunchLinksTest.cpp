#include "RuntimeHarness.h"

#include <QUrl>

namespace tovrin::test {
namespace {

constexpr const char* ledgerID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const QString question = QStringLiteral("要用浏览器中刚登录的账号登录这台电脑吗？");

QUrl link(const std::string& text)
{
    return QUrl::fromEncoded(QByteArray::fromStdString(text), QUrl::StrictMode);
}

// Launch links handled by the runtime over the real word feed and the fake service, with the
// alert answered by the test.
class LaunchLinksTest : public RuntimeTest {
protected:
    RuntimeHarness& started()
    {
        HarnessOptions options;
        options.settingsFile = slowRotation();
        loginsBefore = service.http().requests(StatefulZentroviaService::authCallbackPath).size();
        RuntimeHarness& h = make(options);
        h.startAndSettle();
        service.addLoginCode("code-1", "account-1");
        service.addLoginCode("code-2", "account-2");
        return h;
    }
    // Login requests the service received since this harness was made.
    std::size_t logins() const
    {
        return harness->requestsTo(StatefulZentroviaService::authCallbackPath) - loginsBefore;
    }
    std::size_t loginsBefore = 0;
};

TEST_F(LaunchLinksTest, ALoginAnsweringAConnectPageOfThisClientProceedsWithoutAsking)
{
    RuntimeHarness& h = started();
    h->connectRequests().record(ledgerID);
    h->handleProtocolURL(link(std::string("zentrovia://auth-callback?code=code-1&position_request_id=") + ledgerID));
    EXPECT_EQ(h->statusText(), QStringLiteral("正在连接你的 Zentrovia 账号"));
    ASSERT_TRUE(waitUntil([&] { return logins() == 1; }));
    EXPECT_TRUE(h.alerts->presented.empty());
    // The entry is used up: the same link again asks first.
    EXPECT_FALSE(h->connectRequests().take(ledgerID));
}

TEST_F(LaunchLinksTest, AnyOtherLoginAsksFirstAndOnlyLoginProceeds)
{
    struct Case {
        const char* name;
        std::string url;
        int answer;
        std::size_t logins;
    };
    const Case cases[] = {
        {"no position request, confirmed", "zentrovia://auth-callback?code=code-1", 0, 1},
        {"an id the client never issued, confirmed",
            std::string("zentrovia://AUTH-CALLBACK/?code=code-1&position_request_id=") + ledgerID, 0, 1},
        {"cancelled", "zentrovia://auth-callback?code=code-1", 1, 0},
        {"closed otherwise", "zentrovia://auth-callback?code=code-1", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeHarness& h = started();
        const QString statusBefore = h->statusText();
        h->handleProtocolURL(link(c.url));
        ASSERT_EQ(h.alerts->presented.size(), 1u);
        EXPECT_EQ(h.alerts->presented[0].messageText, question);
        EXPECT_EQ(h.alerts->presented[0].buttons, (QStringList{QStringLiteral("登录"), QStringLiteral("取消")}));
        // Nothing of the login happens while the question is open.
        settle();
        EXPECT_EQ(logins(), 0u);
        EXPECT_EQ(h->statusText(), statusBefore);
        ASSERT_TRUE(h.alerts->answerOpen(c.answer));
        if (c.logins > 0) {
            ASSERT_TRUE(waitUntil([&] { return logins() == c.logins; }));
        } else {
            settle();
            EXPECT_EQ(logins(), 0u);
            EXPECT_EQ(h->statusText(), statusBefore);
        }
    }
}

TEST_F(LaunchLinksTest, ALinkRefusedByItsFormAsksNothingAndLeavesTheLedgerEntry)
{
    struct Case {
        const char* name;
        std::string url;
        QString status;
    };
    const std::string id = ledgerID;
    const Case cases[] = {
        {"another parameter", "zentrovia://auth-callback?code=code-1&x=1&position_request_id=" + id, QString()},
        {"a fragment", "zentrovia://auth-callback?code=code-1&position_request_id=" + id + "#f", QString()},
        {"a capitalised name", "zentrovia://auth-callback?Code=code-1&position_request_id=" + id, QString()},
        {"a path", "zentrovia://auth-callback/x?code=code-1&position_request_id=" + id, QString()},
        {"a blank code", "zentrovia://auth-callback?code=%20%20&position_request_id=" + id,
            QStringLiteral("登录回调缺少一次性短码。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeHarness& h = started();
        h->connectRequests().record(ledgerID);
        const QString statusBefore = h->statusText();
        h->handleProtocolURL(link(c.url));
        settle();
        EXPECT_TRUE(h.alerts->presented.empty());
        EXPECT_EQ(logins(), 0u);
        EXPECT_EQ(h->statusText(), c.status.isEmpty() ? statusBefore : c.status);
        EXPECT_TRUE(h->connectRequests().take(ledgerID));
    }
}

TEST_F(LaunchLinksTest, ANewerLinkReplacesAnOpenQuestionAndQuittingVoidsIt)
{
    {
        RuntimeHarness& h = started();
        h->handleProtocolURL(link("zentrovia://auth-callback?code=code-1"));
        h->handleProtocolURL(link("zentrovia://auth-callback?code=code-2"));
        ASSERT_EQ(h.alerts->presented.size(), 2u);
        ASSERT_TRUE(h.alerts->answerOpen(0));
        settle();
        EXPECT_EQ(logins(), 0u);
        ASSERT_TRUE(h.alerts->answerOpen(0));
        ASSERT_TRUE(waitUntil([&] { return logins() == 1; }));
        const auto requests = service.http().requests(StatefulZentroviaService::authCallbackPath);
        EXPECT_NE(requests.back().body.find("code-2"), std::string::npos);
    }
    {
        RuntimeHarness& h = started();
        h->handleProtocolURL(link("zentrovia://auth-callback?code=code-1"));
        h->requestQuit();
        ASSERT_TRUE(h.alerts->answerOpen(0));
        settle();
        EXPECT_EQ(logins(), 0u);
    }
}

TEST_F(LaunchLinksTest, LearningStartLinksOfAnyOtherFormAreReportedInvalid)
{
    RuntimeHarness& h = started();
    for (const char* url : {"zentrovia://kvt/start?", "zentrovia://kvt/start?scope=1", "zentrovia://kvt/other",
             "zentrovia://kvt/Sync-position?v=1"}) {
        SCOPED_TRACE(url);
        h->handleProtocolURL(link("zentrovia://no-such-operation"));
        EXPECT_EQ(h->statusText(), QStringLiteral("无法识别这个 Zentrovia 操作。"));
        h->handleProtocolURL(link(url));
        EXPECT_EQ(h->statusText(), QStringLiteral("澄屿启动链接格式无效。"));
    }
    h->handleProtocolURL(link("zentrovia://sync?type="));
    EXPECT_EQ(h->statusText(), QStringLiteral("当前版本不支持这类同步请求。"));
}

} // namespace
} // namespace tovrin::test
