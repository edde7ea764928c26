#include "platform/foundation/PageFaulter.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/foundation/HugePages.h"

namespace platform {

namespace {

// Turns of timing each kind of page gets, at most.
constexpr std::uintptr_t kTimedTurns = 3;

std::uintptr_t pageSize() {
    static const auto size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

std::uintptr_t largePageAfter(std::uintptr_t address) {
    return (address + kHugePageSize - 1) & ~(kHugePageSize - 1);
}

// The thread's own time, faults included: a busy machine that gives the core to another
// thread while one kind of page is timed does not make that kind look dearer.
std::int64_t threadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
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

void PageFaulter::chooseLargePages(std::uintptr_t begin, std::uintptr_t end) const {
    // Stretches of small pages and single large pages, in turns, at the buffer's far end where
    // the filler comes last; each kind's cheapest stretch stands for it, since what makes one
    // dear (a compaction, the host backing a page anew) only ever adds. The large pages of the
    // rest of the buffer are advised to be the cheaper kind. Untimed (a short buffer, a kernel
    // without the advice, the filler come too close), the kernel's own choice stands.
    const std::uintptr_t first = largePageAfter(std::max(begin, filled()) + kHugePageSize);
    const std::uintptr_t last = end & ~(kHugePageSize - 1);
    const std::uintptr_t room = last > first ? (last - first) / (2 * kHugePageSize) : 0;
    const std::uintptr_t turns = std::min<std::uintptr_t>(room, kTimedTurns);
    if (turns == 0) {
        return;
    }
    const std::uintptr_t probe = last - turns * 2 * kHugePageSize;
    std::int64_t small = INT64_MAX;
    std::int64_t large = INT64_MAX;
    for (std::uintptr_t at = probe; at < last; at += 2 * kHugePageSize) {
        const std::int64_t smallTime = timed(at, at + kHugePageSize, MADV_NOHUGEPAGE);
        const std::int64_t largeTime =
            timed(at + kHugePageSize, at + 2 * kHugePageSize, MADV_HUGEPAGE);
        if (smallTime < 0 || largeTime < 0) {
            return;
        }
        small = std::min(small, smallTime);
        large = std::min(large, largeTime);
    }
    const int advice = large <= small ? MADV_HUGEPAGE : MADV_NOHUGEPAGE;
    const std::uintptr_t rest = largePageAfter(begin);
    if (rest < probe) {
        (void)madvise(reinterpret_cast<void*>(rest), probe - rest, advice);
    }
}

std::int64_t PageFaulter::timed(std::uintptr_t from, std::uintptr_t to, int advice) const {
    if (madvise(reinterpret_cast<void*>(from), to - from, advice) != 0) {
        return -1;
    }
    const std::int64_t started = threadNanoseconds();
    if (!populate(from, to) || filled() > from) {
        return -1;
    }
    return threadNanoseconds() - started;
}

void PageFaulter::run(std::stop_token stop, std::uintptr_t begin, std::uintptr_t end) {
    chooseLargePages(begin, end);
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
