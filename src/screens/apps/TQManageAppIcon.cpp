/*
 * Turns the icon files the watch sent into images. A generated placeholder stands in when the path
 * is empty, the bounded read fails, or decoding fails or gives a null image. icon() caches each
 * result by path, placeholders included, so each file is read and decoded at most once until
 * clear().
 */
#include "screens/apps/TQManageAppIcon.h"

#include <cstdint>
#include <span>
#include <utility>

#include "listener/TQWatchAppIcons.h"
#include "platform/foundation/FileSystem.h"
#include "platform/image/Decode.h"

namespace {
constexpr int kPlaceholderPixels = 64;
constexpr std::uint32_t kPlaceholderColor = 0xFFC7C7CC;
constexpr double kPlaceholderScale = 2.0;
}  // namespace

platform::image::Image TQManageAppIcon::placeholder() {
    return platform::image::Image(
        platform::image::Bitmap::filled({kPlaceholderPixels, kPlaceholderPixels}, kPlaceholderColor,
                                        true),
        kPlaceholderScale);
}

platform::image::Image TQManageAppIcon::load(const std::filesystem::path& path) {
    if (path.empty()) {
        return placeholder();
    }
    // The read is bounded by the watch icon byte limit; a failed read gives the placeholder, like
    // an empty path.
    const auto data = platform::fs::readFile(path, TQWatchAppIcons::kMaxIconBytes);
    if (!data) {
        return placeholder();
    }
    // One still picture of four bytes a pixel, as large as a watch icon may be.
    const platform::image::DecodeLimits limits{
        .maxPixelsPerFrame = TQWatchAppIcons::kMaxIconPixels,
        .maxFrames = 1,
        .maxTotalBytes = TQWatchAppIcons::kMaxIconPixels * 4};
    auto image = platform::image::decodeImage(
        std::span(reinterpret_cast<const std::uint8_t*>(data->data()), data->size()), limits);
    // A decode that succeeds but yields a null image counts as a failure.
    if (!image || image->isNull()) {
        return placeholder();
    }
    return std::move(*image);
}

const platform::image::Image& TQManageAppIcon::icon(const std::filesystem::path& path) {
    auto found = icons_.find(path);
    if (found == icons_.end()) {
        // A placeholder is cached like any icon, so a missing file is not tried again until
        // clear().
        found = icons_.emplace(path, load(path)).first;
    }
    return found->second;
}
