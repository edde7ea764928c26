#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/camera/CameraModule.h"
#include "ui/support/OffscreenApplication.h"

namespace {

bool multimediaMapped() {
    std::ifstream maps("/proc/self/maps");
    const std::string text{std::istreambuf_iterator<char>(maps), {}};
    return text.find("libQt6Multimedia") != std::string::npos;
}

// The camera's libraries come with the camera; a module that is not there leaves none.
TEST(CameraModuleTest, TheCameraComesWithItsModule) {
    ui_test::application();
    platform::RunLoop loop(platform::RunLoop::Clock::virtualTime);
    EXPECT_EQ(platform::camera::loadSystemCamera(loop, "/nowhere/kavomanager-camera.so"), nullptr);
    EXPECT_FALSE(multimediaMapped());

    auto camera = platform::camera::loadSystemCamera(loop, KAVO_CAMERA_MODULE);
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(multimediaMapped());
    // What it films with is the desktop's: a machine without a camera has none to start.
    if (!camera->isAvailable()) {
        EXPECT_FALSE(camera->start({}).ok());
    }
}

}  // namespace
