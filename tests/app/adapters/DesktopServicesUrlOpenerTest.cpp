#include "OffscreenApplication.h"

#include "app/adapters/DesktopServicesUrlOpener.h"

#include <QDesktopServices>
#include <QObject>
#include <gtest/gtest.h>

#include <vector>

namespace tovrin::test {
namespace {

// Receives the addresses the desktop was asked to open.
class OpenedAddresses : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST(DesktopServicesUrlOpenerTest, TheOpenerHandsAddressesToTheDesktop)
{
    OpenedAddresses addresses;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &addresses, "open");
    DesktopServicesUrlOpener opener;
    EXPECT_TRUE(opener.open(QUrl(QStringLiteral("https://search.example/s?wd=apple"))));
    EXPECT_FALSE(opener.open(QUrl())) << "no address, nothing opened";
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(addresses.opened.size(), 1u);
    EXPECT_EQ(addresses.opened[0], QUrl(QStringLiteral("https://search.example/s?wd=apple")));
}

} // namespace
} // namespace tovrin::test

#include "DesktopServicesUrlOpenerTest.moc"
