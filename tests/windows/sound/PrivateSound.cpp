// Every test of this program plays into a sound server of its own.

#include "fakes/PrivatePulseAudio.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <memory>

namespace {

class PrivateSoundEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        server_ = std::make_unique<tovrin::test::PrivatePulseAudio>();
        // Read by the sound library when the first player connects.
        qputenv("PULSE_SERVER", server_->serverAddress().toLocal8Bit());
    }
    void TearDown() override { server_.reset(); }

private:
    std::unique_ptr<tovrin::test::PrivatePulseAudio> server_;
};

[[maybe_unused]] const auto* const privateSound = testing::AddGlobalTestEnvironment(new PrivateSoundEnvironment);

} // namespace
