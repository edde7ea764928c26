#pragma once

#include <filesystem>
#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/camera/QrCamera.h"

// The machine's camera comes with Qt Multimedia and the sound server's libraries, which the
// program loads from a module of its own only when the QR code reader first opens.
namespace platform::camera {

// The module's entry: the desktop's default camera (SystemCamera), which the caller owns.
using CameraModuleEntry = QrCamera* (*)(RunLoop& loop);
inline constexpr const char* kCameraModuleEntry = "kavo_system_camera";

// The module's file, beside the program.
inline constexpr const char* kCameraModuleFile = "kavomanager-camera.so";

// The camera of the module; none, logged, when the module does not load: the reader then
// films nothing, as on a machine without a camera.
[[nodiscard]] std::unique_ptr<QrCamera> loadSystemCamera(RunLoop& loop,
                                                         const std::filesystem::path& module);

}  // namespace platform::camera
