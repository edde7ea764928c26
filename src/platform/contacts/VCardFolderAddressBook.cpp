/*
 * Reads people from a folder of vCard files and keeps them behind one mutex. refreshLocked walks
 * the folder and one level of subfolders, keeps the parsed cards of files whose stamp is
 * unchanged, and re-reads the rest through readFileLocked. It then calls indexLocked to rebuild
 * people_ and byIdentifier_. The change callback only clears loaded_, so the next people or
 * personWithIdentifier call refreshes lazily, while revert refreshes at once.
 */
#include "platform/contacts/VCardFolderAddressBook.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/FolderEntries.h"
#include "platform/foundation/LogSink.h"

namespace platform::contacts {

namespace {

constexpr std::uint32_t kIdentifierSpace = 0x7FFFFFFF;

bool isHidden(const std::filesystem::path& path) {
    return path.filename().string().starts_with('.');
}

bool isCardFile(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".vcf" || extension == ".vcard";
}

}  // namespace

VCardFolderAddressBook::VCardFolderAddressBook(std::filesystem::path folder,
                                               std::unique_ptr<ChangeSource> changes)
    : folder_(std::move(folder)), changes_(std::move(changes)) {}

VCardFolderAddressBook::~VCardFolderAddressBook() {
    if (changes_) {
        // Detaches the callback, which captures this, before the members are destroyed.
        changes_->start(nullptr);
    }
}

std::int32_t VCardFolderAddressBook::identifierFor(std::string_view key) {
    // FNV-1a: the same on every machine and every launch.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    // Taking the remainder and adding 1 keeps the result between 1 and 2^31-1, so it is never 0
    // and never negative as an int32.
    return static_cast<std::int32_t>(hash % kIdentifierSpace + 1);
}

void VCardFolderAddressBook::observeChanges(std::function<void()> observer) {
    observer_ = std::move(observer);
    if (!changes_) {
        return;
    }
    if (!observer_) {
        changes_->start(nullptr);
        return;
    }
    changes_->start([this] {
        {
            // Only the flag is changed under the lock; the observer runs after the lock is
            // released, so it can call people() without blocking on the non-recursive mutex.
            std::lock_guard lock(mutex_);
            loaded_ = false;
        }
        if (observer_) {
            observer_();
        }
    });
}

int VCardFolderAddressBook::parses() const {
    std::lock_guard lock(mutex_);
    return parses_;
}

void VCardFolderAddressBook::revert() {
    std::lock_guard lock(mutex_);
    refreshLocked();
}

std::vector<Person> VCardFolderAddressBook::people() {
    std::lock_guard lock(mutex_);
    if (!loaded_) {
        refreshLocked();
    }
    return people_;
}

std::optional<Person> VCardFolderAddressBook::personWithIdentifier(std::int32_t identifier) {
    std::lock_guard lock(mutex_);
    if (!loaded_) {
        refreshLocked();
    }
    const auto found = byIdentifier_.find(identifier);
    if (found == byIdentifier_.end()) {
        return std::nullopt;
    }
    return people_[found->second];
}

void VCardFolderAddressBook::refreshLocked() {
    loaded_ = true;
    std::map<std::filesystem::path, File> seen;
    const auto visitFile = [&](const std::filesystem::path& path) {
        if (isHidden(path) || !isCardFile(path)) {
            return;
        }
        // A file that cannot be stat'ed, for example one removed after the listing, is left out as
        // if absent.
        const auto stamp = fs::stampOf(path);
        if (!stamp) {
            return;
        }
        File file;
        file.stamp = *stamp;
        const auto known = files_.find(path);
        if (known != files_.end() && known->second.stamp == file.stamp) {
            // An unchanged file's parsed cards move into the new map as they are, without a parse.
            seen.emplace(path, std::move(known->second));
            return;
        }
        readFileLocked(path, std::move(file));
        seen.emplace(path, std::move(files_[path]));
    };
    std::error_code error;
    forEachEntry(folder_, error, [&](const std::filesystem::directory_entry& entry) {
        std::error_code kind;
        if (entry.is_directory(kind)) {
            if (isHidden(entry.path())) {
                return;
            }
            std::error_code inner;
            // Errors inside a subfolder are not reported; that subfolder simply yields fewer
            // files.
            forEachEntry(entry.path(), inner,
                         [&](const std::filesystem::directory_entry& file) { visitFile(file.path()); });
            return;
        }
        visitFile(entry.path());
    });
    // A missing folder is not logged and just gives an empty book.
    if (error && error != std::errc::no_such_file_or_directory) {
        PLATFORM_LOG_WARN("contacts: cannot read ", folder_.string(), ": ", error.message());
    }
    // Replacing files_ with the files seen in this pass drops those that were deleted.
    files_ = std::move(seen);
    indexLocked();
}

void VCardFolderAddressBook::readFileLocked(const std::filesystem::path& path, File file) {
    // Counts attempts, so a file that fails to read still adds one.
    ++parses_;
    auto text = fs::readFile(path, kMaxFileBytes);
    if (!text.ok()) {
        PLATFORM_LOG_WARN("contacts: ", path.string(), " skipped: ", text.error().message);
        // An unreadable file is stored with its stamp and no cards, so it is not read again until
        // its stamp changes.
        files_[path] = std::move(file);
        return;
    }
    VCardFile read = readVCards(text.value());
    for (const VCardIssue& issue : read.issues) {
        PLATFORM_LOG_WARN("contacts: ", path.string(), ":", static_cast<std::int64_t>(issue.line),
                          issue.cardRejected ? ": card skipped: " : ": ", issue.message);
    }
    file.cards = std::move(read.cards);
    files_[path] = std::move(file);
}

void VCardFolderAddressBook::indexLocked() {
    struct Entry {
        std::string key;
        const VCard* card;
        double modified;
    };
    std::vector<Entry> entries;
    std::map<std::string, int> occurrences;
    for (const auto& [path, file] : files_) {
        // The stamp's nanoseconds become seconds, so they can be compared with a card's REV below.
        const double modified = static_cast<double>(file.stamp.modifiedNanoseconds) / 1e9;
        const std::string relative = path.lexically_relative(folder_).string();
        for (std::size_t index = 0; index < file.cards.size(); ++index) {
            const VCard& card = file.cards[index];
            std::string key = card.uid ? "uid:" + *card.uid
                                       : "file:" + relative + "#" + std::to_string(index);
            // The same UID twice (a card copied into two books) still gives two people.
            if (const int seen = occurrences[key]++; seen > 0) {
                // Later repeats of a key get a separator and their count, so a second "uid:a"
                // becomes "uid:a" + "\x1f" + "1" and hashes apart. The count follows files_ order,
                // which is sorted by path.
                key += "\x1f" + std::to_string(seen);
            }
            entries.push_back({std::move(key), &card, modified});
        }
    }
    // Collisions are resolved in key order, so the result does not depend on file order.
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return entries[a].key < entries[b].key; });
    std::vector<std::int32_t> identifiers(entries.size());
    std::set<std::int32_t> taken;
    for (std::size_t i : order) {
        auto identifier = static_cast<std::uint32_t>(identifierFor(entries[i].key));
        while (!taken.insert(static_cast<std::int32_t>(identifier)).second) {
            // Probes upward and wraps from 2^31-1 to 1, so an identifier stays in range and every
            // entry gets a free one.
            identifier = identifier % kIdentifierSpace + 1;
        }
        identifiers[i] = static_cast<std::int32_t>(identifier);
    }
    people_.clear();
    people_.reserve(entries.size());
    byIdentifier_.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The card pointers stay valid because files_ is not changed while the index is built.
        // people_ follows path and card order, not identifier order.
        Person person = entries[i].card->person;
        person.identifier = identifiers[i];
        double modified = entries[i].modified;
        if (entries[i].card->revision) {
            modified = std::max(modified, static_cast<double>(*entries[i].card->revision));
        }
        person.modificationDate = modified;
        byIdentifier_.emplace(person.identifier, people_.size());
        people_.push_back(std::move(person));
    }
}

}  // namespace platform::contacts
