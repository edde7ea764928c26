#include "platform/calendar/IcsFolderStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/FolderEntries.h"
#include "platform/foundation/LogSink.h"

namespace platform::calendar {

namespace {

constexpr std::string_view kExtension = ".ics";
// "color" and "displayname" hold one short line.
constexpr std::size_t kMetadataBytes = 256;

// The last part of an entry's path, without a copy: a folder has thousands.
std::string_view nameOf(const std::filesystem::path& path) {
    const std::string_view text = path.native();
    return text.substr(text.rfind('/') + 1);
}

bool hidden(const std::filesystem::path& path) {
    return nameOf(path).starts_with('.');
}

std::optional<std::string> metadata(const std::filesystem::path& path) {
    auto text = fs::readFile(path, kMetadataBytes);
    if (!text) {
        return std::nullopt;
    }
    std::string value = *text;
    while (!value.empty() &&
           (value.back() == '\n' || value.back() == '\r' || value.back() == ' ')) {
        value.pop_back();
    }
    return value;
}

}  // namespace

IcsFolderStore::IcsFolderStore(std::filesystem::path folder, std::function<Zone()> deviceZone,
                               std::unique_ptr<ChangeSource> changes)
    : folder_(std::move(folder)),
      deviceZone_(std::move(deviceZone)),
      changes_(std::move(changes)) {}

IcsFolderStore::~IcsFolderStore() {
    if (changes_) {
        changes_->start(nullptr);
    }
}

void IcsFolderStore::observeChanges(std::function<void()> observer) {
    observer_ = std::move(observer);
    if (!changes_) {
        return;
    }
    if (!observer_) {
        changes_->start(nullptr);
        return;
    }
    changes_->start([this] {
        stale_ = true;
        if (observer_) {
            observer_();
        }
    });
}

const IcsFolderStore::File* IcsFolderStore::readFile(const std::filesystem::path& path,
                                                     const std::string& calendarIdentifier,
                                                     const std::optional<Color>& folderColor) {
    const auto found = files_.find(path.native());
    // Still there, even when it cannot be read now.
    if (found != files_.end()) {
        found->second.present = true;
    }
    const File* kept = found != files_.end() ? &found->second : nullptr;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return kept;
    }
    const std::int64_t modified =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const auto inode = static_cast<std::uint64_t>(status.st_ino);
    if (found != files_.end() && found->second.size == size &&
        found->second.modifiedNanoseconds == modified && found->second.inode == inode &&
        found->second.calendarIdentifier == calendarIdentifier) {
        if (folderColor) {
            found->second.color = *folderColor;
        }
        return kept;
    }
    File file;
    file.size = size;
    file.modifiedNanoseconds = modified;
    file.inode = inode;
    file.calendarIdentifier = calendarIdentifier;
    file.present = true;
    ++parses_;
    auto text = fs::readFile(path, IcsDocument::kMaxBytes);
    if (!text) {
        PLATFORM_LOG_WARN("calendar: ", path.string(), " skipped: ", text.error().message);
    } else if (auto document = IcsDocument::parse(*text); !document) {
        PLATFORM_LOG_WARN("calendar: ", path.string(), " skipped: ", document.error().message);
    } else {
        file.document = std::move(document.value());
    }
    if (folderColor) {
        file.color = *folderColor;
    } else {
        const auto own = file.document ? file.document->calendarColor() : std::nullopt;
        file.color = own ? *own : defaultColor();
    }
    if (found != files_.end()) {
        found->second = std::move(file);
        return kept;
    }
    return &files_.emplace(path.native(), std::move(file)).first->second;
}

void IcsFolderStore::refresh(const Visited& visited) {
    std::error_code error;
    for (auto& [path, file] : files_) {
        file.present = false;
    }
    const auto visit = [&](const std::filesystem::path& path, const std::string& calendar,
                           const std::optional<Color>& color) {
        // Not hidden, so the name has a stem before its extension.
        if (hidden(path) || !nameOf(path).ends_with(kExtension)) {
            return;
        }
        const File* file = readFile(path, calendar, color);
        if (file != nullptr && visited) {
            visited(path.native(), *file);
        }
    };
    forEachEntry(folder_, error, [&](const std::filesystem::directory_entry& entry) {
        const auto& path = entry.path();
        if (hidden(path)) {
            return;
        }
        std::error_code kind;
        if (entry.is_directory(kind)) {
            const std::string calendar = path.filename().string();
            std::optional<Color> color;
            if (const auto hex = metadata(path / "color")) {
                color = Color::fromHex(*hex);
            }
            std::error_code inner;
            forEachEntry(path, inner, [&](const std::filesystem::directory_entry& file) {
                visit(file.path(), calendar, color);
            });
        } else {
            visit(path, path.filename().string(), std::nullopt);
        }
    });
    if (error && error != std::errc::no_such_file_or_directory) {
        PLATFORM_LOG_WARN("calendar: cannot read ", folder_.string(), ": ", error.message());
    }
    std::erase_if(files_, [](const auto& file) { return !file.second.present; });
    index_.clear();
    indexed_ = false;
    stale_ = false;
}

void IcsFolderStore::indexIfNeeded() {
    if (indexed_) {
        return;
    }
    for (const auto& [path, file] : files_) {
        if (file.document) {
            for (const std::string& uid : file.document->uids()) {
                index_.emplace(file.calendarIdentifier + "/" + uid, path);
            }
        }
    }
    indexed_ = true;
}

ReadOptions IcsFolderStore::optionsFor(const std::string& path, const File& file,
                                       const TimeRange& range, const Zone& zone) {
    ReadOptions options;
    options.range = range;
    options.deviceZone = zone;
    options.calendarIdentifier = file.calendarIdentifier;
    options.color = file.color;
    options.fileModified = file.modifiedNanoseconds / 1'000'000'000;
    options.source = path;
    options.systemZones = &systemZones_;
    return options;
}

std::vector<Event> IcsFolderStore::events(const TimeRange& range) {
    const Zone zone = deviceZone_();
    // Each file's events are read as the refresh passes it, while the document just parsed is
    // still in the caches, then joined in the order of the paths.
    std::vector<std::pair<std::string, std::vector<Event>>> byFile;
    refresh([&](const std::string& path, const File& file) {
        if (file.document) {
            if (auto some = file.document->events(optionsFor(path, file, range, zone));
                !some.empty()) {
                byFile.emplace_back(path, std::move(some));
            }
        }
    });
    std::sort(byFile.begin(), byFile.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Event> all;
    for (auto& [path, some] : byFile) {
        all.insert(all.end(), std::make_move_iterator(some.begin()),
                   std::make_move_iterator(some.end()));
    }
    std::stable_sort(all.begin(), all.end(), [](const Event& a, const Event& b) {
        return std::tie(a.start, a.identifier) < std::tie(b.start, b.identifier);
    });
    return all;
}

std::optional<Event> IcsFolderStore::eventWithIdentifier(std::string_view identifier) {
    if (stale_) {
        refresh();
    }
    indexIfNeeded();
    const auto at = index_.find(identifier);
    if (at == index_.end()) {
        return std::nullopt;
    }
    const auto file = files_.find(at->second);
    if (file == files_.end() || !file->second.document) {
        return std::nullopt;
    }
    const std::string_view uid = identifier.substr(file->second.calendarIdentifier.size() + 1);
    return file->second.document->event(uid,
                                        optionsFor(at->second, file->second, {}, deviceZone_()));
}

}  // namespace platform::calendar
