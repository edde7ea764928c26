#include "platform/foundation/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/foundation/CivilTime.h"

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

// Every entry below folder, links not followed, at most kMostEntries: a home is far smaller,
// and a loop of bind mounts must not hold up the start.
template <typename Visit>
void forEachEntryBelow(const std::filesystem::path& folder, Visit visit) {
    constexpr std::size_t kMostEntries = 200'000;
    std::error_code ec;
    std::size_t seen = 0;
    for (std::filesystem::recursive_directory_iterator
             it(folder, std::filesystem::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end && seen < kMostEntries; it.increment(ec), ++seen) {
        visit(*it);
    }
}

// Drops path's group and other bits when it is a folder or a regular file (never a link's
// target); whether it changed.
bool closeEntry(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) == 0) {
        return false;
    }
    return ::chmod(path.c_str(), info.st_mode & 07700) == 0;
}

}  // namespace

HeldFolderTidied tidyHeldFolder(const std::filesystem::path& folder) {
    HeldFolderTidied tidied;
    tidied.closed = closeEntry(folder) ? 1 : 0;
    std::error_code ec;
    std::vector<std::filesystem::path> leftovers;
    // One walk: a home holds many files, and this runs at every start.
    forEachEntryBelow(folder, [&](const std::filesystem::directory_entry& entry) {
        tidied.closed += closeEntry(entry.path()) ? 1 : 0;
        if (entry.is_regular_file(ec) && !entry.is_symlink(ec) &&
            isAtomicWriteLeftover(entry.path().filename().string())) {
            leftovers.push_back(entry.path());
        }
    });
    for (const auto& leftover : leftovers) {
        if (std::filesystem::remove(leftover, ec)) {
            ++tidied.leftovers;
        }
    }
    return tidied;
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
