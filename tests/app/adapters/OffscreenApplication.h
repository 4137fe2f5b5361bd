#pragma once

#include <QApplication>
#include <gtest/gtest.h>

namespace tovrin::test {

// One QApplication on Qt's offscreen platform for the whole test program, made before the
// first test and deleted after the last.
class OffscreenApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 3;
        static char name[] = "tovrin_app_adapters_tests";
        static char option[] = "-platform";
        static char platform[] = "offscreen";
        static char* argv[] = {name, option, platform, nullptr};
        application_ = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete application_;
        application_ = nullptr;
    }

private:
    QApplication* application_ = nullptr;
};

// Registered once, when the test program loads.
inline ::testing::Environment* const offscreenApplication
    = ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

} // namespace tovrin::test
