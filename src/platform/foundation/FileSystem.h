#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"

namespace platform::fs {

inline constexpr const char* kErrorDomain = "platform.file";

// What makes a write survive a power loss: the file's bytes, then the folder entry the
// rename changed. Tests record the calls.
class Durability {
public:
    virtual ~Durability() = default;
    // fd: an open descriptor of the written file. Returns 0 or an errno value.
    virtual int syncFile(int fd) = 0;
    virtual int syncFolder(const std::filesystem::path& folder) = 0;
    // The fsync(2) of the machine.
    static Durability& system();
    // No sync: for a file that describes the running machine's present (what a power loss
    // ends anyway), which only needs readers never to see half of it.
    static Durability& none();
};

// Replaces path with data through a temporary file in the same folder and a rename, so a
// crash leaves either the old file or the new one, never half of one; the folder is synced
// after the rename, so the new name survives a power loss too. Creates missing parent
// folders. The temporary file's name is path plus kTemporaryMarker and six characters.
Result<void> writeFileAtomically(const std::filesystem::path& path, std::string_view data,
                                 Durability& durability = Durability::system());

inline constexpr std::string_view kTemporaryMarker = ".kavo-atomic-";

// Whether name is one the atomic writer gives its temporary files.
[[nodiscard]] bool isAtomicWriteLeftover(std::string_view name);

// Creates an empty file beside path, of a name no other file has and that the atomic
// writer's temporaries have, so that the same sweep removes it when a crash leaves it.
Result<std::filesystem::path> createTemporaryFile(const std::filesystem::path& path);

// What a program that holds folder does to it before any writer uses it, never through a link
// (but for folder itself, the path the program uses): folders and regular files lose the
// group's and others' bits and the set-id and sticky bits (what an earlier version made open to
// others), and the temporary files of atomic writes that a crash interrupted are removed. A
// regular file with another name (a hard link, maybe from outside) keeps its mode: that mode is
// not this folder's alone. Each entry is changed through the descriptor it was checked on, so
// one swapped in meanwhile is never the one changed; what cannot be opened is skipped.
// Every call sweeps folder itself and the folders of writtenInto (the ones the program writes
// into; each with all below it, the folders on the way closed too; one not below folder is
// ignored). Until a walk has gone through the whole of folder, which kWholeWalkMarker in it then
// records, each call walks the whole of folder as well. A call looks at mostEntries entries at
// most: a walk cut short so is not whole.
struct HeldFolderTidied {
    // Entries whose permissions changed.
    std::size_t closed = 0;
    // Temporary files removed.
    std::size_t leftovers = 0;
};
// A home is far smaller; a loop of bind mounts must not hold up the start.
inline constexpr std::size_t kMostHeldFolderEntries = 200'000;
// The file in a held folder that says a walk went through the whole of it.
inline constexpr std::string_view kWholeWalkMarker = ".kavo-walked";
HeldFolderTidied tidyHeldFolder(const std::filesystem::path& folder,
                                std::span<const std::filesystem::path> writtenInto,
                                std::size_t mostEntries = kMostHeldFolderEntries);

// The n-th name (from 1) of a file kept under the UTC time it was made:
// "<prefix>YYYYMMDD-HHMMSS<suffix>", from the second on with "-<n>" after the time, for the
// files of the same second.
[[nodiscard]] std::string timeStampedName(std::string_view prefix, std::int64_t unixTime,
                                          unsigned n, std::string_view suffix = {});

// Moves path aside, in its folder, to the first timeStampedName of "<its name>.<label>-" at
// unixTime that no file has: a copy kept so earlier is never replaced. The new path.
Result<std::filesystem::path> moveAside(const std::filesystem::path& path, std::string_view label,
                                        std::int64_t unixTime);

// Renames from to to unless to exists (EEXIST then, both kept): in one step, or where the file
// system cannot, as linkThenUnlink. 0 or an errno value.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
// A hard link named to, then from removed: a move that never replaces either.
int linkThenUnlink(const std::filesystem::path& from, const std::filesystem::path& to);

// What tells that a file changed since it was read: its size, modification time and inode.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of a regular file (links followed); nothing for anything else, or what cannot be
// looked at.
[[nodiscard]] std::optional<FileStamp> stampOf(const std::filesystem::path& path);

// Reads a whole file, refusing files larger than maxBytes. The error's code is the errno of
// the failure (ENOENT, EACCES, EISDIR, EIO, EFBIG...). With stamp, the stamp of the file read
// goes there, taken from the open file: no second look-up of the path.
Result<std::string> readFile(const std::filesystem::path& path,
                             std::size_t maxBytes = std::size_t{64} << 20,
                             FileStamp* stamp = nullptr);

// Whether an error of readFile says the file could not be read at all (permissions, I/O, a
// folder in its place, too large...) rather than that it is absent. Such a file may hold good
// data: it is never to be replaced as if it were empty.
[[nodiscard]] bool isReadFailure(const Error& error);

// A name that stays one entry of the folder it is joined to: not empty, not "." or "..", and
// without a slash, a backslash or a NUL.
[[nodiscard]] bool isSafePathComponent(std::string_view name);

}  // namespace platform::fs
