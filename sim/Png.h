#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/foundation/Value.h"

namespace kavowatch {

// An RGBA image, rows top down, four bytes a pixel.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> pixels;
};

// The image as a PNG file (8-bit RGBA, no interlace, one IDAT); nothing when the pixels do not
// fill the size or the size is empty.
[[nodiscard]] platform::Bytes encodePng(const RgbaImage& image);

// The icon the watch shows for an application: a disc on a transparent ground, its colour
// taken from the package name so that each application has its own.
[[nodiscard]] platform::Bytes appIconPng(std::string_view packageName);

}  // namespace kavowatch
