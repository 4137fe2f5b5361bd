// Every test of this program runs with two screens side by side on Qt's offscreen platform:
// "left" (1440 × 900, the primary screen) and, to its right, "right" (2560 × 1440), both aligned
// at the top.

#include "TwoScreens.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tovrin::test {
namespace {

// Before any test, writes the two-screen list to a temporary JSON file and builds the QApplication
// with "-platform offscreen:configfile=<that file>", so every test sees the same screens.
class TwoScreensEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        if (!folder_.isValid()) {
            throw std::runtime_error("no temporary folder for the screen list");
        }
        const QString path = folder_.filePath(QStringLiteral("screens.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            throw std::runtime_error("cannot write the screen list");
        }
        file.write(R"({"screens": [
            {"name": "left", "x": 0, "y": 0, "width": 1440, "height": 900, "logicalDpi": 96, "dpr": 1},
            {"name": "right", "x": 1440, "y": 0, "width": 2560, "height": 1440, "logicalDpi": 96, "dpr": 1}
        ]})");
        file.close();
        // QApplication keeps argc by reference and argv for its whole life, so the option text and
        // argument array are members that outlive application_. The fourth slot stays null to end
        // the list.
        platform_ = "offscreen:configfile=" + QDir::toNativeSeparators(path).toStdString();
        arguments_[1] = platformOption_;
        arguments_[2] = platform_.data();
        application_ = std::make_unique<QApplication>(argc_, arguments_);
    }

    // Destroys the application while the temporary folder still exists.
    void TearDown() override { application_.reset(); }

private:
    QTemporaryDir folder_;
    std::string platform_;
    char programName_[16] = "tovrin-test";
    char platformOption_[16] = "-platform";
    char* arguments_[4] = {programName_, nullptr, nullptr, nullptr};
    int argc_ = 3;
    std::unique_ptr<QApplication> application_;
};

// Registered during static initialisation. Google Test takes ownership of the environment and runs
// SetUp before the first test.
[[maybe_unused]] const auto* const twoScreens = testing::AddGlobalTestEnvironment(new TwoScreensEnvironment);

} // namespace
} // namespace tovrin::test
