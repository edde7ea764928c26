/*
 * Loads the camera module at the given path, looks up its entry by name, and calls it with the run
 * loop. A failure to load is logged and yields no camera.
 */
#include "platform/ui/camera/CameraModule.h"

#include "platform/foundation/LoadedModule.h"
#include "platform/foundation/LogSink.h"

namespace platform::camera {

std::unique_ptr<QrCamera> loadSystemCamera(RunLoop& loop, const std::filesystem::path& module) {
    auto make = LoadedModule::entry<CameraModuleEntry>(module, kCameraModuleEntry);
    if (!make) {
        PLATFORM_LOG_WARN("camera: unavailable: the camera's ", make.error().message);
        return nullptr;
    }
    return std::unique_ptr<QrCamera>((*make)(loop));
}

}  // namespace platform::camera
