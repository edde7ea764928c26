#include "platform/foundation/PageFaulter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/foundation/HugePages.h"

namespace platform {

namespace {

// How far ahead of the filler the timed stretches start: the filler must not reach them while
// they are timed, or what it faulted in itself would flatter their kind.
constexpr std::uintptr_t kProbeLead = 4 * kHugePageSize;

std::uintptr_t pageSize() {
    static const auto size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

std::uintptr_t largePageAfter(std::uintptr_t address) {
    return (address + kHugePageSize - 1) & ~(kHugePageSize - 1);
}

// Populates as a write would, without writing: the filler's bytes stay as they are.
bool populate(std::uintptr_t from, std::uintptr_t to) {
    return madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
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

std::uintptr_t PageFaulter::filled() const {
    return start_ + filled_.load(std::memory_order_relaxed);
}

std::int64_t PageFaulter::timed(std::uintptr_t from, std::uintptr_t to, int advice) const {
    if (madvise(reinterpret_cast<void*>(from), to - from, advice) != 0) {
        return -1;
    }
    const auto started = std::chrono::steady_clock::now();
    if (!populate(from, to) || filled() > from) {
        return -1;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                started)
        .count();
}

void PageFaulter::run(std::stop_token stop, std::uintptr_t begin, std::uintptr_t end) {
    // A stretch of small pages, then one large page, timed; the large pages of the rest of the
    // buffer are advised to be whichever was faster. Untimed (a short buffer, a kernel without
    // the advice, the filler too close), the kernel's own choice stands.
    const std::uintptr_t probe = largePageAfter(std::max(begin, filled()) + kProbeLead);
    const std::uintptr_t last = end & ~(kHugePageSize - 1);
    if (probe + 2 * kHugePageSize <= last) {
        const std::int64_t small = timed(probe, probe + kHugePageSize, MADV_NOHUGEPAGE);
        const std::int64_t large =
            small < 0 ? -1 : timed(probe + kHugePageSize, probe + 2 * kHugePageSize, MADV_HUGEPAGE);
        if (large >= 0) {
            const int advice = large <= small ? MADV_HUGEPAGE : MADV_NOHUGEPAGE;
            const std::uintptr_t first = largePageAfter(begin);
            if (first < probe) {
                (void)madvise(reinterpret_cast<void*>(first), probe - first, advice);
            }
            if (probe + 2 * kHugePageSize < last) {
                (void)madvise(reinterpret_cast<void*>(probe + 2 * kHugePageSize),
                              last - probe - 2 * kHugePageSize, advice);
            }
        }
    }
    const std::uintptr_t page = pageSize();
    std::uintptr_t next = begin;
    while (next < end && !stop.stop_requested()) {
        // Never behind the filler: what it wrote is faulted in already.
        next = std::max(next, filled() & ~(page - 1));
        // Up to the next large page's bound: no call splits one, and a stop waits for one at most.
        const std::uintptr_t until = std::min(end, largePageAfter(next + 1));
        if (next >= until) {
            return;
        }
        // A kernel that cannot leaves the faults to the filler.
        if (!populate(next, until)) {
            return;
        }
        next = until;
    }
}

}  // namespace platform
