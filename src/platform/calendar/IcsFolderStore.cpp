#include "platform/calendar/IcsFolderStore.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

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

const IcsFolderStore::File* IcsFolderStore::readFile(const std::filesystem::directory_entry& entry,
                                                     const std::string& calendarIdentifier,
                                                     const std::optional<Color>& folderColor) {
    const std::filesystem::path& path = entry.path();
    // One look-up: a file first seen has its entry made now, and taken back when there is none.
    const auto slot = files_.try_emplace(path.native());
    const bool known = !slot.second;
    File& kept = slot.first->second;
    const auto noEntry = [&]() -> const File* {
        if (known) {
            return &kept;
        }
        files_.erase(slot.first);
        return nullptr;
    };
    // Still there, even when it cannot be read now.
    kept.present = true;
    // A file first seen as a regular one is read at once, its stamp taken from the open file:
    // one look-up of its name instead of two.
    std::optional<fs::FileStamp> stamp;
    std::error_code kind;
    if (known || !entry.is_regular_file(kind)) {
        stamp = fs::stampOf(path);
        if (!stamp) {
            return noEntry();
        }
        if (known && kept.stamp == *stamp && kept.calendarIdentifier == calendarIdentifier) {
            if (folderColor) {
                kept.color = *folderColor;
            }
            return &kept;
        }
    }
    File file;
    fs::FileStamp read;
    auto text = fs::readFile(path, IcsDocument::kMaxBytes, &read);
    if (text) {
        file.stamp = read;
    } else {
        // Gone since the folder was listed: no entry, as for a file gone before.
        if (!stamp && !(stamp = fs::stampOf(path))) {
            return noEntry();
        }
        file.stamp = *stamp;
    }
    file.calendarIdentifier = calendarIdentifier;
    file.present = true;
    ++parses_;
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
    kept = std::move(file);
    return &kept;
}

void IcsFolderStore::refresh(const Visited& visited) {
    for (auto& [path, file] : files_) {
        file.present = false;
    }
    // The folder is listed before a file is read: the table is sized once for all its files,
    // not grown through rehashes of thousands of entries.
    struct Calendar {
        std::string identifier;
        std::optional<Color> color;
    };
    std::vector<Calendar> calendars;
    std::vector<std::pair<std::filesystem::directory_entry, std::size_t>> listed;
    // Not hidden, so the name has a stem before its extension.
    const auto isCalendarFile = [](const std::filesystem::path& path) {
        return !hidden(path) && nameOf(path).ends_with(kExtension);
    };
    std::error_code error;
    forEachEntry(folder_, error, [&](const std::filesystem::directory_entry& entry) {
        const auto& path = entry.path();
        if (hidden(path)) {
            return;
        }
        std::error_code kind;
        if (entry.is_directory(kind)) {
            Calendar calendar{path.filename().string(), std::nullopt};
            if (const auto hex = metadata(path / "color")) {
                calendar.color = Color::fromHex(*hex);
            }
            calendars.push_back(std::move(calendar));
            std::error_code inner;
            forEachEntry(path, inner, [&](const std::filesystem::directory_entry& file) {
                if (isCalendarFile(file.path())) {
                    listed.emplace_back(file, calendars.size() - 1);
                }
            });
        } else if (isCalendarFile(path)) {
            calendars.push_back({path.filename().string(), std::nullopt});
            listed.emplace_back(entry, calendars.size() - 1);
        }
    });
    if (error && error != std::errc::no_such_file_or_directory) {
        PLATFORM_LOG_WARN("calendar: cannot read ", folder_.string(), ": ", error.message());
    }
    files_.reserve(files_.size() + listed.size());
    for (const auto& [entry, at] : listed) {
        const Calendar& calendar = calendars[at];
        const File* file = readFile(entry, calendar.identifier, calendar.color);
        if (file != nullptr && visited) {
            visited(entry.path().native(), *file);
        }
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
                // An identifier two files hold is the first file's, in the order of the paths.
                const auto [at, added] = index_.emplace(file.calendarIdentifier + "/" + uid, path);
                if (!added && path < at->second) {
                    at->second = path;
                }
            }
        }
    }
    indexed_ = true;
}

void IcsFolderStore::aim(ReadOptions& options, const std::string& path, const File& file) {
    options.calendarIdentifier = file.calendarIdentifier;
    options.color = file.color;
    options.fileModified = file.stamp.modifiedNanoseconds / 1'000'000'000;
    options.source = path;
    options.systemZones = &systemZones_;
}

std::vector<Event> IcsFolderStore::events(const TimeRange& range) {
    // Each file's events are read as the refresh passes it, while the document just parsed is
    // still in the caches, then joined in the order of the paths. One set of options serves
    // every file, its texts refilled in place.
    ReadOptions options;
    options.range = range;
    options.deviceZone = deviceZone_();
    std::vector<std::pair<std::string, std::vector<Event>>> byFile;
    refresh([&](const std::string& path, const File& file) {
        if (file.document) {
            aim(options, path, file);
            if (auto some = file.document->events(options); !some.empty()) {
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
    ReadOptions options;
    options.deviceZone = deviceZone_();
    aim(options, at->second, file->second);
    return file->second.document->event(uid, options);
}

}  // namespace platform::calendar
