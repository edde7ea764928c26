/*
 * Keeps a first-in, first-out queue of outgoing files, with each file's bytes stored as one file
 * in the queue folder. enqueue writes the data under a fresh name and records the entry. takeNext
 * pops the head, reads its bytes back and deletes the file, and clear drops every entry and
 * empties the folder. inUse_ holds the names of entries still queued, so freshName never hands a
 * name out twice, even before its file shows on disk.
 */
#include "link/TQFileSendQueue.h"

#include <chrono>
#include <limits>
#include <string_view>
#include <vector>

#include "logging/LGLog.h"
#include "platform/foundation/Entropy.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/FolderEntries.h"

namespace {

constexpr unsigned kNameNumbers = 1000;

}  // namespace

TQFileSendQueue::TQFileSendQueue(std::filesystem::path folder)
    : folder_(std::move(folder)),
      random_(static_cast<std::minstd_rand::result_type>(platform::randomWord())) {}

std::string TQFileSendQueue::freshName() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    const std::string stem = std::to_string(seconds) + "_";
    // Example: a start of 998 tries 998, 999, 0, 1 and so on. Once all 1000 are taken, step 1000,
    // 1001 and onward are used as they stand.
    const unsigned start = static_cast<unsigned>(random_() % kNameNumbers);
    // Past the thousand numbers of one second, the numbers go on above 999.
    for (unsigned step = 0;; ++step) {
        const unsigned number = step < kNameNumbers ? (start + step) % kNameNumbers : step;
        std::string name = stem + std::to_string(number);
        std::error_code error;
        // An error from exists reads as false, so a name whose check fails counts as free.
        if (!inUse_.contains(name) && !std::filesystem::exists(folder_ / name, error)) {
            return name;
        }
    }
}

bool TQFileSendQueue::enqueue(std::span<const std::uint8_t> data, std::string fileName,
                              std::uint32_t appId, TQFileSendEvent event) {
    std::string dataFileName = freshName();
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    if (const auto written = platform::fs::writeFileAtomically(folder_ / dataFileName, bytes);
        !written) {
        LG_VERBOSE("TQFileHandler - Unable to enqueue file: %@", fileName);
        return false;
    }
    // The name is reserved only after the write succeeds, so a failed enqueue leaves no entry and
    // no reserved name.
    inUse_.insert(dataFileName);
    entries_.push_back({appId, std::move(fileName), std::move(event), std::move(dataFileName)});
    return true;
}

std::optional<TQFileSendQueue::Taken> TQFileSendQueue::takeNext() {
    if (entries_.empty()) {
        return std::nullopt;
    }
    Taken taken{std::move(entries_.front()), platform::Bytes{}};
    // The head is popped before its data is read, so an unreadable file still leaves the queue and
    // its error is returned in data.
    entries_.pop_front();
    const auto path = folder_ / taken.entry.dataFileName;
    // The size field of the announcement is 32 bits.
    auto text = platform::fs::readFile(path, std::numeric_limits<std::uint32_t>::max());
    if (text) {
        taken.data = platform::Bytes(text->begin(), text->end());
    } else {
        taken.data = text.error();
    }
    std::error_code error;
    // The file is removed and its name freed whether or not the read worked.
    std::filesystem::remove(path, error);
    inUse_.erase(taken.entry.dataFileName);
    return taken;
}

void TQFileSendQueue::clear() {
    entries_.clear();
    inUse_.clear();
    std::error_code error;
    // Emptied where it stands: taking a folder away and making it again costs the file system
    // far more than finding it empty, which it is at almost every start.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(folder_, error))) {
        // The paths are gathered first and removed only after the listing has finished.
        std::vector<std::filesystem::path> inside;
        platform::forEachEntry(folder_, error,
                               [&inside](const auto& entry) { inside.push_back(entry.path()); });
        for (const auto& path : inside) {
            std::filesystem::remove_all(path, error);
        }
        return;
    }
    std::filesystem::remove_all(folder_, error);
    std::filesystem::create_directory(folder_, error);
}
