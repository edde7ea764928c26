#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <thread>

namespace platform {

// Faults the pages of a fresh buffer of many megabytes in on a thread of its own, ahead of the
// thread that fills it, so that the filler only copies. Which pages cost less differs between
// machines: on one virtual machine a large page the host has to back anew costs milliseconds
// and small pages are cheap, on another small pages cost five times what large ones do. So the
// thread first times a few stretches of each at the buffer's far end, and faults the rest of
// the buffer in on the cheaper kind. Page faulting only: the contents are never touched, and a
// kernel that cannot populate ahead leaves the faults (and the page size) to the filler.
class PageFaulter {
public:
    // Starts on the storage [data, data + size), which may lie beyond what the buffer holds
    // yet (a vector's reserved room); nothing for a buffer smaller than worth a thread.
    PageFaulter(std::uint8_t* data, std::size_t size);
    ~PageFaulter() { stop(); }
    PageFaulter(const PageFaulter&) = delete;
    PageFaulter& operator=(const PageFaulter&) = delete;

    // The filler reached this offset: what lies before it needs no faulting any more.
    void filledTo(std::size_t offset) { filled_.store(offset, std::memory_order_relaxed); }
    // Waits for the thread: afterwards the buffer may be moved, grown or freed.
    void stop();

    // What a buffer must reach for a thread of its own.
    static constexpr std::size_t kMinimumSize = std::size_t{8} << 20;

private:
    void run(std::stop_token stop, std::uintptr_t begin, std::uintptr_t end);
    // Times both kinds of page and advises the buffer's large pages to be the cheaper one.
    void chooseLargePages(std::uintptr_t begin, std::uintptr_t end) const;
    // The stretch [from, to) faulted in on the pages the advice asks for, and the thread's time
    // that took in nanoseconds; negative when the kernel could not populate it or the filler
    // reached it meanwhile.
    std::int64_t timed(std::uintptr_t from, std::uintptr_t to, int advice) const;
    // The filler's position, as an address.
    [[nodiscard]] std::uintptr_t filled() const;

    std::atomic<std::size_t> filled_{0};
    std::uintptr_t start_ = 0;
    std::jthread thread_;
};

}  // namespace platform
