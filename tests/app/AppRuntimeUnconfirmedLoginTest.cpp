// A login that fails while this computer's identity is being made leaves a credential change
// unconfirmed: the sample cannot come back until it is settled, and the card says so.

#include "RuntimeHarness.h"

namespace tovrin::test {
namespace {

using AppRuntimeUnconfirmedLoginTest = RuntimeTest;

TEST_F(AppRuntimeUnconfirmedLoginTest, TheCardSaysTheLoginIsUnconfirmedAndToRetryLater)
{
    HarnessOptions options;
    options.allowsLocalExperience = true;
    options.sampleWords = sampleWords(3);
    options.settingsFile = slowRotation();
    options.recordingSleep = true;
    RuntimeHarness& h = make(options);
    h.startAndSettle();
    ASSERT_TRUE(h.probe().isShowingLocalExperience());

    // The anonymous identity the login needs first cannot be confirmed by the service.
    service.failNext(StatefulZentroviaService::anonymousSessionPath, {});
    h->handleProtocolURL("zentrovia://auth-callback?code=code-1");
    ASSERT_EQ(h.alerts->presented.size(), 1u);
    ASSERT_TRUE(h.alerts->answerOpen(0));
    const QString failed = QStringLiteral("建立此电脑匿名身份失败，暂时不能完成登录：服务暂时不可用。");
    ASSERT_TRUE(waitUntil([&] { return h->statusText() == failed; })) << h->statusText().toStdString();

    EXPECT_FALSE(h.probe().isShowingLocalExperience());
    EXPECT_FALSE(h->contentReady());
    EXPECT_EQ(h->currentWord().word, "Zentrovia");
    EXPECT_EQ(h->currentWord().meaning, "服务暂时不可用。上一次登录结果仍待确认，请稍后重试。");
    EXPECT_EQ(h.windows->shown.back().card.meaning, h->currentWord().meaning);
}

} // namespace
} // namespace tovrin::test
