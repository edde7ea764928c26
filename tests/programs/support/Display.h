#pragma once

#include <sys/types.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "programs/support/Program.h"

namespace program_test {

// An X server of the test's own (Xvfb), on a local socket only; it names its display once it
// accepts clients.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty when it did not start.
    [[nodiscard]] const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// What a screenshot of the whole display shows: how many pixels differ from the display's
// bottom-right corner (the bare root, which no window covers) and how many colours there are.
struct ScreenContents {
    std::size_t covered = 0;
    std::size_t colours = 0;
};

// An X window dump of a true-colour display: a header of big-endian 32-bit fields (its size
// first), the colour map, then the rows of pixels.
class WindowDump {
public:
    // Nothing when the file is not one this test can read.
    static std::optional<WindowDump> read(const std::filesystem::path& path);

    [[nodiscard]] std::uint32_t width() const { return width_; }
    [[nodiscard]] std::uint32_t height() const { return height_; }

    // Three colour bytes, whichever their order (read in this machine's order, a little-endian
    // one, as the display's server writes them here); 0 outside the display.
    [[nodiscard]] std::uint32_t pixel(std::uint32_t x, std::uint32_t y) const {
        if (x >= width_ || y >= height_) {
            return 0;
        }
        std::uint32_t value = 0;
        std::memcpy(&value, data_.data() + start_ + y * bytesPerLine_ + std::size_t{x} * step_, 3);
        return value;
    }

    // Red, green and blue of a pixel, by the display's colour masks.
    [[nodiscard]] std::array<int, 3> rgb(std::uint32_t x, std::uint32_t y) const {
        const std::uint32_t value = pixel(x, y);
        std::array<int, 3> channels{};
        for (std::size_t i = 0; i < 3; ++i) {
            const std::uint32_t mask = masks_[i];
            channels[i] =
                mask == 0 ? 0 : static_cast<int>((value & mask) >> std::countr_zero(mask));
        }
        return channels;
    }

    // Writes the display as a PNG picture; false when it could not.
    bool savePng(const std::filesystem::path& file) const;

private:
    [[nodiscard]] std::uint32_t field(std::size_t index) const {
        const std::size_t at = index * 4;
        if (at + 4 > data_.size()) {
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value = (value << 8) | static_cast<unsigned char>(data_[at + i]);
        }
        return value;
    }

    std::string data_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::size_t bytesPerLine_ = 0;
    std::size_t start_ = 0;
    std::uint32_t step_ = 0;
    std::array<std::uint32_t, 3> masks_{};
};

ScreenContents screenContents(const WindowDump& dump);

// Where a window lies on the display, in the display's pixels.
struct WindowFrame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const WindowFrame&, const WindowFrame&) = default;
};

// What xdotool printed, or nothing when it failed.
std::optional<std::string> xdotoolSays(const std::string& display,
                                       std::vector<std::string> arguments);
bool clickAt(const std::string& display, int x, int y);

// The display as it is now; nothing while xwd cannot take it.
std::optional<WindowDump> shootDisplay(const std::string& display,
                                       const std::filesystem::path& file);

}  // namespace program_test
