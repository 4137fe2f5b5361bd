#include "KeychainProbe.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The keychain tests start this program again, as
    //   <program> --keychain-probe <service> <operation>...
    // in another D-Bus environment, to see what the store reports there.
    if (argc >= 3 && std::strcmp(argv[1], tovrin::testing::keychainProbeArgument) == 0) {
        return tovrin::testing::runKeychainProbe(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
