#pragma once

#include <memory>
#include <thread>

namespace platform::ui {

// Reads the machine's fonts on a thread of its own while the program starts, which the first
// text measured would otherwise wait for: the system's font configuration at once, and Qt's
// font database from it once the application is there.
class FontReader {
public:
    FontReader();
    FontReader(FontReader&& other) noexcept;
    FontReader& operator=(FontReader&&) = delete;
    // Waits for Qt's database to be read once the application came; without it, lets the
    // configuration's reading end on its own, so that a start that hands over ends at once.
    ~FontReader();

    // Qt's application is there: its font database may be read, after the configuration.
    void applicationMade();

private:
    struct Gate;
    // Shared with the thread, which may outlive the reader.
    std::shared_ptr<Gate> gate_;
    std::thread thread_;
};

}  // namespace platform::ui
