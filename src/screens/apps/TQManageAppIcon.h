#pragma once

#include <filesystem>
#include <map>

#include "platform/image/Image.h"

// The applications layout's icons: the PNG files the watch sent, read within the bounds of a
// watch icon; what is missing or unreadable shows the placeholder, never an empty slot. Kept
// until the next clear(), since a drag redraws the pages at every step.
class TQManageAppIcon {
public:
    [[nodiscard]] static platform::image::Image placeholder();
    // The icon at path; the placeholder when there is none there.
    [[nodiscard]] static platform::image::Image load(const std::filesystem::path& path);

    [[nodiscard]] const platform::image::Image& icon(const std::filesystem::path& path);
    void clear() { icons_.clear(); }

private:
    std::map<std::filesystem::path, platform::image::Image> icons_;
};
