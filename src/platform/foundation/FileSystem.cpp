#include "platform/foundation/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/foundation/CivilTime.h"
#include "platform/foundation/Descriptor.h"

namespace platform::fs {

namespace {

Error systemError(int error, const std::string& what, const std::filesystem::path& path) {
    return Error{kErrorDomain, error, what + " " + path.string() + ": " + std::strerror(error)};
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

class SystemDurability final : public Durability {
public:
    int syncFile(int fd) override { return ::fsync(fd) == 0 ? 0 : errno; }
    int syncFolder(const std::filesystem::path& folder) override {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return errno;
        }
        const int result = ::fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
        return result;
    }
};

class NoDurability final : public Durability {
public:
    int syncFile(int /*fd*/) override { return 0; }
    int syncFolder(const std::filesystem::path& /*folder*/) override { return 0; }
};

}  // namespace

Durability& Durability::system() {
    static SystemDurability durability;
    return durability;
}

Durability& Durability::none() {
    static NoDurability durability;
    return durability;
}

Result<void> writeFileAtomically(const std::filesystem::path& path, std::string_view data,
                                 Durability& durability) {
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) {
            return systemError(ec.value(), "cannot create the folder of", path);
        }
    }
    std::string temporary = path.string() + std::string(kTemporaryMarker) + "XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return systemError(errno, "cannot create a temporary file for", path);
    }
    int writeError = writeAll(fd, data) ? 0 : errno;
    if (writeError == 0) {
        writeError = durability.syncFile(fd);
    }
    if (::close(fd) != 0 && writeError == 0) {
        writeError = errno;
    }
    if (writeError != 0) {
        ::unlink(temporary.c_str());
        return systemError(writeError, "cannot write", path);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return systemError(error, "cannot replace", path);
    }
    // The new file is in place. A file system that cannot sync folders at all leaves the rename
    // to its own writeback, as before; a sync that failed (EIO) may have lost it, so that is
    // reported.
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (const int error = durability.syncFolder(folder);
        error != 0 && error != EINVAL && error != ENOTSUP && error != EROFS) {
        return systemError(error, "cannot sync the folder of", path);
    }
    return {};
}

Result<std::filesystem::path> createTemporaryFile(const std::filesystem::path& path) {
    std::string temporary = path.string() + std::string(kTemporaryMarker) + "XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return systemError(errno, "cannot create a temporary file for", path);
    }
    ::close(fd);
    return std::filesystem::path(temporary);
}

bool isAtomicWriteLeftover(std::string_view name) {
    constexpr std::size_t kRandomPart = 6;  // mkstemp's XXXXXX
    if (name.size() <= kTemporaryMarker.size() + kRandomPart) {
        return false;
    }
    const auto marker = name.size() - kRandomPart - kTemporaryMarker.size();
    if (name.substr(marker, kTemporaryMarker.size()) != kTemporaryMarker) {
        return false;
    }
    const auto random = name.substr(name.size() - kRandomPart);
    return std::all_of(random.begin(), random.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

namespace {

// How deep a walk goes below where it starts: each folder on the way holds a descriptor.
constexpr int kDeepestFolder = 128;

// An entry of a folder opened as itself: a link is not followed, and O_PATH never opens what the
// entry is for real (a device, a pipe), only names it; with what that descriptor says it is.
struct OpenEntry {
    Descriptor fd;
    struct stat info {};
};

std::optional<OpenEntry> openEntry(int folder, const char* name) {
    OpenEntry entry{Descriptor(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC))};
    if (!entry.fd || ::fstat(entry.fd.get(), &entry.info) != 0) {
        return std::nullopt;
    }
    return entry;
}

// Takes the group's and others' bits and the set-id and sticky bits from what fd is open on, as
// info says it is: a folder, or a regular file of no other name (one that has another may be
// somebody else's too). Whether it changed. fchmod takes no O_PATH descriptor; the descriptor's
// name in /proc reaches the very file it is open on, one its owner may not read included.
bool closeOpened(int fd, const struct stat& info) {
    const mode_t mode = info.st_mode;
    const bool closable = S_ISDIR(mode) || (S_ISREG(mode) && info.st_nlink == 1);
    if (!closable || (mode & ~static_cast<mode_t>(S_IFMT | S_IRWXU)) == 0) {
        return false;
    }
    const mode_t closed = mode & S_IRWXU;
    if (::fchmod(fd, closed) == 0) {
        return true;
    }
    if (errno != EBADF) {
        return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::chmod(self.c_str(), closed) == 0;
}

// A walk through folders by descriptors, within a bound of entries.
class HeldFolderWalk {
public:
    explicit HeldFolderWalk(std::size_t mostEntries) : left_(mostEntries) {}

    void close(int fd, const struct stat& info) { tidied_.closed += closeOpened(fd, info) ? 1 : 0; }

    // The folder relative below the folder open as root, opened for reading one name at a time
    // and never through a link, each folder on the way and itself closed; none when it is not
    // there as a folder.
    Descriptor openBelow(int root, const std::filesystem::path& relative) {
        Descriptor folder(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (const auto& part : relative) {
            if (part.empty() || part == ".") {
                continue;
            }
            if (!folder || !isSafePathComponent(part.native())) {
                return Descriptor();
            }
            const auto entry = openEntry(folder.get(), part.c_str());
            if (!entry || !S_ISDIR(entry->info.st_mode)) {
                return Descriptor();
            }
            close(entry->fd.get(), entry->info);
            folder = Descriptor(::openat(entry->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        return folder;
    }

    // Closes every entry below folder (open for reading), removes the atomic writes' leftovers
    // and goes down into each folder.
    void sweepBelow(Descriptor folder, int depth = 0) {
        DIR* opened = folder ? ::fdopendir(folder.get()) : nullptr;
        if (opened == nullptr) {
            return;
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> stream(opened, ::closedir);
        const int fd = folder.release();
        while (const dirent* named = ::readdir(stream.get())) {
            const std::string_view name = named->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            if (left_ == 0) {
                cutShort_ = true;
                return;
            }
            --left_;
            auto entry = openEntry(fd, named->d_name);
            if (!entry) {
                continue;
            }
            if (S_ISREG(entry->info.st_mode) && isAtomicWriteLeftover(name)) {
                tidied_.leftovers += ::unlinkat(fd, named->d_name, 0) == 0 ? 1 : 0;
                continue;
            }
            close(entry->fd.get(), entry->info);
            if (!S_ISDIR(entry->info.st_mode)) {
                continue;
            }
            if (depth == kDeepestFolder) {
                cutShort_ = true;
                continue;
            }
            Descriptor below(::openat(entry->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            entry.reset();
            sweepBelow(std::move(below), depth + 1);
        }
    }

    // Whether some entry was not looked at: past the bound, or too deep.
    [[nodiscard]] bool cutShort() const { return cutShort_; }
    [[nodiscard]] const HeldFolderTidied& tidied() const { return tidied_; }

private:
    std::size_t left_;
    bool cutShort_ = false;
    HeldFolderTidied tidied_;
};

}  // namespace

HeldFolderTidied tidyHeldFolder(const std::filesystem::path& folder,
                                std::span<const std::filesystem::path> writtenInto,
                                std::size_t mostEntries) {
    // The folder's own path is followed: it is the one the program uses.
    const Descriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!root || ::fstat(root.get(), &info) != 0) {
        return {};
    }
    HeldFolderWalk walk(mostEntries);
    walk.close(root.get(), info);
    const auto held = folder.lexically_normal();
    for (const auto& written : writtenInto) {
        const auto relative = written.lexically_normal().lexically_relative(held);
        if (!relative.empty() && *relative.begin() != "..") {
            walk.sweepBelow(walk.openBelow(root.get(), relative));
        }
    }
    // Once walked whole, what the program does not write into is left alone: every start would
    // wait for all of it (a web engine's cache alone holds thousands of files).
    const std::string marker(kWholeWalkMarker);
    struct stat marked {};
    if (::fstatat(root.get(), marker.c_str(), &marked, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(marked.st_mode)) {
        return walk.tidied();
    }
    walk.sweepBelow(walk.openBelow(root.get(), "."));
    if (!walk.cutShort()) {
        // Lost in a power loss, it only costs one more whole walk.
        (void)writeFileAtomically(folder / marker,
                                  "Walked whole and closed to others; later starts sweep only "
                                  "the folders the program writes into.\n",
                                  Durability::none());
    }
    return walk.tidied();
}

std::string timeStampedName(std::string_view prefix, std::int64_t unixTime, unsigned n,
                            std::string_view suffix) {
    const CivilTime civil = civilFromSeconds(unixTime);
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%04lld%02u%02u-%02u%02u%02u",
                  static_cast<long long>(civil.year), civil.month, civil.day, civil.hour,
                  civil.minute, civil.second);
    std::string name(prefix);
    name += stamp;
    if (n > 1) {
        name += "-" + std::to_string(n);
    }
    name += suffix;
    return name;
}

int linkThenUnlink(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    return ::unlink(from.c_str()) == 0 ? 0 : errno;
}

int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // File systems without the flag (and old kernels) get the two steps, which never replace
    // either: a link to a taken name fails with EEXIST.
    if (errno == EINVAL || errno == ENOSYS) {
        return linkThenUnlink(from, to);
    }
    return errno;
}

Result<std::filesystem::path> moveAside(const std::filesystem::path& path, std::string_view label,
                                        std::int64_t unixTime) {
    // More copies than this in one second is something going round in circles.
    constexpr unsigned kMostInOneSecond = 1000;
    const std::string prefix = path.filename().string() + "." + std::string(label) + "-";
    for (unsigned n = 1; n <= kMostInOneSecond; ++n) {
        const auto aside = path.parent_path() / timeStampedName(prefix, unixTime, n);
        // The check and the move are one step: a copy another process kept meanwhile stays.
        const int error = renameNoReplace(path, aside);
        if (error == 0) {
            return aside;
        }
        if (error != EEXIST) {
            return systemError(error, "cannot move aside", path);
        }
    }
    return systemError(EEXIST, "no free name to move aside", path);
}

namespace {

FileStamp stampFrom(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::optional<FileStamp> stampOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return stampFrom(info);
}

Result<std::string> readFile(const std::filesystem::path& path, std::size_t maxBytes,
                             FileStamp* stamp) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return systemError(errno, "cannot open", path);
    }
    // Errors keep their errno, so callers can tell a file they may not read from a damaged one.
    const auto fail = [&](int error, const char* what) -> Result<std::string> {
        ::close(fd);
        return systemError(error, what, path);
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return fail(errno, "cannot read");
    }
    if (S_ISDIR(info.st_mode)) {
        return fail(EISDIR, "cannot read");
    }
    if (stamp != nullptr) {
        *stamp = stampFrom(info);
    }
    std::string data;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno, "cannot read");
        }
        if (got == 0) {
            break;
        }
        if (data.size() + static_cast<std::size_t>(got) > maxBytes) {
            ::close(fd);
            return Error{kErrorDomain, EFBIG,
                         path.string() + " is larger than " + std::to_string(maxBytes) + " bytes"};
        }
        data.append(buffer, static_cast<std::size_t>(got));
        // A regular file read to the size it had when opened, with room to spare, is whole: no
        // further call to learn that its end came (one a file for each of thousands).
        if (S_ISREG(info.st_mode) && static_cast<std::size_t>(got) < sizeof buffer &&
            data.size() == static_cast<std::size_t>(info.st_size)) {
            break;
        }
    }
    ::close(fd);
    return data;
}

bool isReadFailure(const Error& error) {
    return error.domain == kErrorDomain && error.code != ENOENT;
}

bool isSafePathComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace platform::fs
