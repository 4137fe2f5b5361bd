#pragma once

#include "fakes/PrivateXServer.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <memory>

namespace tovrin::test {

// The application object of a test program that needs an X display of its own: a private X
// server started before the tests and an `Application` (QGuiApplication or QApplication) on it
// through the "xcb" platform. Register it once in a program built with APP NONE:
//   const auto* environment = testing::AddGlobalTestEnvironment(new PrivateDisplayEnvironment);
template <typename Application>
class PrivateDisplayEnvironmentOf : public testing::Environment {
public:
    void SetUp() override
    {
        server_ = std::make_unique<PrivateXServer>();
        qputenv("DISPLAY", server_->displayName().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
        application_ = std::make_unique<Application>(argc_, argv_);
    }

    void TearDown() override
    {
        application_.reset();
        server_.reset();
    }

private:
    std::unique_ptr<PrivateXServer> server_;
    char programName_[16] = "tovrin-test";
    char* arguments_[2] = {programName_, nullptr};
    int argc_ = 1;
    char** argv_ = arguments_;
    std::unique_ptr<Application> application_;
};

// A display with a QGuiApplication on it.
using PrivateDisplayEnvironment = PrivateDisplayEnvironmentOf<QGuiApplication>;

} // namespace tovrin::test
