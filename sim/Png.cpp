#include "sim/Png.h"

#include <zlib.h>

#include <array>
#include <cmath>
#include <string_view>

#include "sim/Compression.h"

namespace kavowatch {

using platform::Bytes;

namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kIconSize = 48;

void appendBigEndian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Length, type, data, and the CRC-32 of type and data.
void appendChunk(Bytes& out, std::string_view type, std::span<const std::uint8_t> data) {
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeStart = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    const auto covered = std::span(out).subspan(typeStart);
    const auto crc = crc32(0, covered.data(), static_cast<uInt>(covered.size()));
    appendBigEndian(out, static_cast<std::uint32_t>(crc));
}

// FNV-1a: stable across runs and machines, unlike std::hash.
std::uint32_t nameHash(std::string_view text) {
    std::uint32_t hash = 2166136261U;
    for (const char c : text) {
        hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619U;
    }
    return hash;
}

struct Rgb {
    std::uint8_t r, g, b;
};

// A saturated colour of the given hue (0 to 360), bright enough for a white mark on it.
Rgb colourOfHue(double hue) {
    constexpr double value = 0.85;
    constexpr double chroma = value * 0.7;
    const double sector = hue / 60.0;
    const double x = chroma * (1 - std::abs(std::fmod(sector, 2.0) - 1));
    const int which = static_cast<int>(sector) % 6;
    const double table[6][3] = {{chroma, x, 0}, {x, chroma, 0}, {0, chroma, x},
                                {0, x, chroma}, {x, 0, chroma}, {chroma, 0, x}};
    const double base = value - chroma;
    const auto channel = [&](int i) {
        return static_cast<std::uint8_t>(std::lround((table[which][i] + base) * 255));
    };
    return {channel(0), channel(1), channel(2)};
}

}  // namespace

Bytes encodePng(const RgbaImage& image) {
    const std::uint64_t rowBytes = std::uint64_t{image.width} * 4;
    if (image.width == 0 || image.height == 0 || image.pixels.size() != rowBytes * image.height ||
        (rowBytes + 1) * image.height > kMaxMessageSize) {
        return {};
    }
    // Each row starts with its filter type; 0 leaves the row as it is.
    Bytes raw;
    raw.reserve((rowBytes + 1) * image.height);
    for (std::uint32_t row = 0; row < image.height; ++row) {
        raw.push_back(0);
        const auto pixels = image.pixels.subspan(row * rowBytes, rowBytes);
        raw.insert(raw.end(), pixels.begin(), pixels.end());
    }
    const Bytes compressed = compressMessage(raw);
    if (compressed.empty()) {
        return {};
    }
    Bytes header;
    appendBigEndian(header, image.width);
    appendBigEndian(header, image.height);
    // Bit depth 8, colour type 6 (RGBA), deflate, adaptive filtering, no interlace.
    header.insert(header.end(), {8, 6, 0, 0, 0});

    Bytes png(kSignature.begin(), kSignature.end());
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}

Bytes appIconPng(std::string_view packageName) {
    const std::uint32_t hash = nameHash(packageName);
    const Rgb colour = colourOfHue(static_cast<double>(hash % 360));
    // A white ring inside the disc, its radius also from the name, so that even two names of
    // the same hue differ.
    const double ringInner = 9 + static_cast<double>((hash >> 9) % 5);
    const double ringOuter = ringInner + 3;
    constexpr double radius = 22;
    constexpr double centre = (kIconSize - 1) / 2.0;

    Bytes pixels(std::size_t{kIconSize} * kIconSize * 4, 0);
    for (std::uint32_t y = 0; y < kIconSize; ++y) {
        for (std::uint32_t x = 0; x < kIconSize; ++x) {
            const double distance = std::hypot(x - centre, y - centre);
            if (distance > radius) {
                continue;
            }
            const bool ring = distance >= ringInner && distance < ringOuter;
            std::uint8_t* pixel = &pixels[(std::size_t{y} * kIconSize + x) * 4];
            pixel[0] = ring ? 255 : colour.r;
            pixel[1] = ring ? 255 : colour.g;
            pixel[2] = ring ? 255 : colour.b;
            pixel[3] = 255;
        }
    }
    return encodePng({kIconSize, kIconSize, pixels});
}

}  // namespace kavowatch
