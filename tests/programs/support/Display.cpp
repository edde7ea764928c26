/*
 * Starts a private Xvfb display, reads the xwd dumps taken of it and drives its pointer through
 * xdotool, so that tests can judge and press what the phone's window shows. XServer learns its
 * display number from a pipe the server writes to once it is ready; shootDisplay runs xwd into a
 * file, and WindowDump::read checks that file's header before any pixel is read; screenContents
 * sums up a dump. When a tool's program was not configured at build time, its helper gives an
 * empty display, nothing or false.
 */
#include "programs/support/Display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <bit>
#include <cstdlib>

#include "programs/support/Program.h"
#include "support/Spawn.h"

namespace program_test {

namespace fs = std::filesystem;

XServer::XServer() {
#ifdef KAVO_XVFB_PROGRAM
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server is told to write its display number to descriptor 3, so the pipe's write end is
    // put there in the child.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    // The server's own messages are discarded instead of joining the test's output.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_ = testing_support::spawnProgram({KAVO_XVFB_PROGRAM, "-displayfd", "3", "-nolisten", "tcp",
                                          "-br", "-screen", "0", "800x900x24"},
                                         &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that, if the server exits without writing, read sees end
    // of file instead of waiting out the deadline.
    close(ends[1]);
    // The display number and a newline, once it is ready.
    std::string said;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // Reads until a newline comes, within 20 seconds; for example "99\n" becomes the display
    // ":99".
    while (said.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd ready{ends[0], POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The time left is clamped at zero, because a negative poll timeout would wait without
        // end.
        if (poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) {
            break;
        }
        char buffer[32];
        const ssize_t got = read(ends[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        said.append(buffer, static_cast<std::size_t>(got));
    }
    close(ends[0]);
    // A timeout, a failed start or nothing before the newline leaves display_ empty.
    if (const auto end = said.find('\n'); end != std::string::npos && end > 0) {
        display_ = ":" + said.substr(0, end);
    }
#endif
}

XServer::~XServer() {
    // When the server never started, pid_ is still -1, and endProcess takes that as already ended.
    endProcess(pid_, std::chrono::seconds(10));
}

std::optional<WindowDump> WindowDump::read(const fs::path& path) {
    WindowDump dump;
    dump.data_ = contentsOf(path);
    const std::uint32_t headerSize = dump.field(0);
    dump.width_ = dump.field(4);
    dump.height_ = dump.field(5);
    const std::uint32_t bitsPerPixel = dump.field(11);
    dump.bytesPerLine_ = dump.field(12);
    dump.masks_ = {dump.field(14), dump.field(15), dump.field(16)};
    const std::uint32_t colourEntries = dump.field(19);
    // Pixels begin after the header and 12 bytes for each colour map entry; for example, a
    // 104-byte header with 2 entries puts them at byte 128.
    dump.start_ = std::size_t{headerSize} + std::size_t{colourEntries} * 12;
    // Three or four bytes a pixel; a row may hold more than its pixels.
    dump.step_ = bitsPerPixel / 8;
    // Refuses any header that would make pixel() read past data_; for example, 800 pixels at 32
    // bits need at least 3200 bytes a line, and every row must fit after start_. A missing or
    // short file reads as zero fields, which fail the first check.
    if (headerSize < 100 || (bitsPerPixel != 24 && bitsPerPixel != 32) || dump.width_ == 0 ||
        dump.height_ == 0 || dump.bytesPerLine_ < std::size_t{dump.width_} * dump.step_ ||
        dump.start_ + dump.bytesPerLine_ * dump.height_ > dump.data_.size()) {
        return std::nullopt;
    }
    return dump;
}

bool WindowDump::savePng(const fs::path& file) const {
    QImage image(static_cast<int>(width_), static_cast<int>(height_), QImage::Format_RGB32);
    for (std::uint32_t y = 0; y < height_; ++y) {
        for (std::uint32_t x = 0; x < width_; ++x) {
            const auto [r, g, b] = rgb(x, y);
            image.setPixel(static_cast<int>(x), static_cast<int>(y), qRgb(r, g, b));
        }
    }
    return image.save(QString::fromStdString(file.string()), "PNG");
}

ScreenContents screenContents(const WindowDump& dump) {
    // The bottom-right pixel stands for the bare background, so every pixel that differs from it
    // counts as covered.
    const std::uint32_t ground = dump.pixel(dump.width() - 1, dump.height() - 1);
    ScreenContents contents;
    std::vector<std::uint32_t> seen;
    for (std::uint32_t y = 0; y < dump.height(); ++y) {
        for (std::uint32_t x = 0; x < dump.width(); ++x) {
            const std::uint32_t value = dump.pixel(x, y);
            contents.covered += value != ground ? 1 : 0;
            // Distinct colours are collected only up to 64, which keeps the linear search short
            // and caps colours at 64.
            if (seen.size() < 64 && std::find(seen.begin(), seen.end(), value) == seen.end()) {
                seen.push_back(value);
            }
        }
    }
    contents.colours = seen.size();
    return contents;
}

#ifdef KAVO_XDOTOOL_PROGRAM
// What xdotool printed, or nothing when it failed.
std::optional<std::string> xdotoolSays(const std::string& display,
                                       std::vector<std::string> arguments) {
    Program tool(KAVO_XDOTOOL_PROGRAM, std::move(arguments), {"DISPLAY=" + display});
    // A nonzero or abnormal exit, including a kill after the wait's bound, gives nothing; success
    // gives the whole output, which may be empty.
    if (tool.waitForExit() != 0) {
        return std::nullopt;
    }
    return tool.transcript();
}

// Moves the pointer and presses the first button in one xdotool run; true only when that run
// exited with status 0.
bool clickAt(const std::string& display, int x, int y) {
    return xdotoolSays(display, {"mousemove", std::to_string(x), std::to_string(y), "click", "1"})
        .has_value();
}
#else
std::optional<std::string> xdotoolSays(const std::string&, std::vector<std::string>) {
    return std::nullopt;
}
bool clickAt(const std::string&, int, int) {
    return false;
}
#endif

#ifdef KAVO_XWD_PROGRAM
// The display as it is now; nothing while xwd cannot take it.
std::optional<WindowDump> shootDisplay(const std::string& display, const fs::path& file) {
    Program xwd(KAVO_XWD_PROGRAM, {"-root", "-silent", "-display", display, "-out", file.string()},
                {});
    // A failed capture gives nothing, and a file that xwd did write must still pass
    // WindowDump::read.
    if (xwd.waitForExit() != 0) {
        return std::nullopt;
    }
    return WindowDump::read(file);
}
#else
std::optional<WindowDump> shootDisplay(const std::string&, const fs::path&) {
    return std::nullopt;
}
#endif

}  // namespace program_test
