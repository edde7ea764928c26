#include "platform/foundation/PageFaulter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

namespace {

// Pages faulted in per call: few calls, and a stop waits for one batch at most.
constexpr std::uintptr_t kBatch = std::uintptr_t{2} << 20;

std::uintptr_t pageSize() {
    static const auto size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

PageFaulter::PageFaulter(std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size < kMinimumSize) {
        return;
    }
    // Whole pages only: the partial ones at the ends are the filler's.
    const std::uintptr_t page = pageSize();
    start_ = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start_ + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start_ + size) & ~(page - 1);
    if (begin < end) {
        thread_ = std::jthread([this, begin, end](std::stop_token stop) { run(stop, begin, end); });
    }
}

void PageFaulter::stop() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void PageFaulter::run(std::stop_token stop, std::uintptr_t begin, std::uintptr_t end) {
    const std::uintptr_t page = pageSize();
    std::uintptr_t next = begin;
    while (next < end && !stop.stop_requested()) {
        // Never behind the filler: what it wrote is faulted in already.
        const std::uintptr_t filled =
            (start_ + filled_.load(std::memory_order_relaxed)) & ~(page - 1);
        next = std::max(next, filled);
        const std::uintptr_t last = std::min(end, next + kBatch);
        if (next >= last) {
            return;
        }
        // Populates as a write would, without writing: the filler's bytes stay as they are. A
        // kernel that cannot leaves the faults to the filler.
        if (madvise(reinterpret_cast<void*>(next), last - next, MADV_POPULATE_WRITE) != 0) {
            return;
        }
        next = last;
    }
}

}  // namespace platform
