// The entry of the program's camera module.
#include <type_traits>

#include "platform/ui/camera/CameraModule.h"
#include "platform/ui/camera/SystemCamera.h"

extern "C" [[gnu::visibility("default")]] platform::camera::QrCamera* kavo_system_camera(
    platform::RunLoop& loop) {
    return new platform::camera::SystemCamera(loop,
                                              platform::camera::SystemCamera::defaultDeviceId());
}

// The program looks the entry up by name: the signature it expects is this one.
static_assert(std::is_same_v<decltype(&kavo_system_camera), platform::camera::CameraModuleEntry>);
