/*
 * Unpacks zip archives into a folder and writes new ones. Each archive gets its own Unzipper. Its
 * run walks the entries; unzipEntry checks each entry's name, type and path, makes its folders and
 * writes its bytes through writeData against a byte budget. An entry that is itself a .zip is
 * unpacked beside itself by a nested Unzipper that shares that budget, and dates are applied again
 * after the archive is closed. Writing goes through a ZAZipArchive object whose open, writes and
 * close must come in that order; the createZipFileAtPath helpers do all three.
 */
#include "utils/ZAZipArchive.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

#include "logging/LGLog.h"
#include "platform/foundation/Utf8.h"
#include "utils/TQUtils.h"

namespace fs = std::filesystem;
using platform::Error;
using platform::Result;
using platform::archive::Entry;
using platform::archive::ZipReader;

namespace {

// Read buffer for unpacking: 64 << 10 = 65536 bytes, held in buffer_ and reused for every entry.
constexpr std::size_t kReadChunk = std::size_t{64} << 10;
// Bytes read from a source file per write while packing.
constexpr std::size_t kWriteChunk = 16384;
// Unix mode masks: the file-type field, and the regular-file and folder types found in it.
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kRegularFile = 0100000;
constexpr std::uint32_t kFolder = 0040000;
constexpr std::uint32_t kPermissionBits = 0777;
// What an unpacked file may keep of its archive's mode: a downloaded package names any mode it
// likes, and what it brings lands in the user's private home, the owner's alone.
constexpr std::uint32_t kUnpackedPermissions = 0700;
// A file this size or larger needs the 64-bit sizes of a large (Zip64) entry.
constexpr std::uint64_t kLargeEntry = 0xFFFFFFFFU;

Error zipError(long code, std::string message) {
    return Error{ZAZipArchive::kErrorDomain, code, std::move(message)};
}

// Lets File close its stream on every early return; writeData releases it to see fclose's own
// result.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The entry's name as a path below the destination, or nothing when it could lead anywhere
// else. Backslashes separate folders as slashes do.
std::optional<fs::path> relativePathOf(std::string name) {
    if (!platform::isValidUtf8(name)) {
        return std::nullopt;
    }
    // "a\b.txt" becomes a/b.txt, and a leading backslash is refused just as a leading slash is.
    std::replace(name.begin(), name.end(), '\\', '/');
    return TQUtils::safeRelativePath(name);
}

bool isLink(const fs::path& path) {
    std::error_code ec;
    // A path that cannot be examined, or does not exist, counts as no link.
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// Whether a folder on the way to the entry (or the entry itself, for a folder) is a symbolic
// link that was already there: writing through it could land anywhere.
bool passesThroughLink(const fs::path& destination, const fs::path& relative, bool isFolder) {
    // relative is never empty, because safeRelativePath gives nothing in that case, so last is
    // valid. For file a/b/c.txt this checks destination/a and destination/a/b but not c.txt, which
    // writeData removes before writing; for a folder the last component is checked too.
    fs::path at = destination;
    const auto last = std::prev(relative.end());
    for (auto it = relative.begin(); it != relative.end(); ++it) {
        at /= *it;
        if ((it != last || isFolder) && isLink(at)) {
            return true;
        }
    }
    return false;
}

bool setModificationDate(const fs::path& path, std::uint32_t dosDate) {
    std::error_code ec;
    const auto time = platform::archive::timeFromDosDate(dosDate);
    // The DOS date is turned into system time, then into the file clock that last_write_time
    // takes; failure is returned, not logged.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(time), ec);
    return !ec;
}

void createFolder(const fs::path& folder, std::uint32_t dosDate) {
    std::error_code ec;
    // An existing folder is left as it is. Otherwise every missing folder on the way is made, but
    // only the last gets dosDate, and a zero date is not applied.
    if (fs::is_directory(folder, ec)) {
        return;
    }
    fs::create_directories(folder, ec);
    if (ec) {
        LG_ERROR("[ZAZipArchive] Error: %@", ec.message());
    } else if (dosDate != 0) {
        setModificationDate(folder, dosDate);
    }
}

bool isZipName(const fs::path& path) {
    // Compares without regard to case, so "Watch.ZIP" counts as an archive.
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".zip";
}

// One unzip of one archive; a nested archive gets one of its own, one level down, sharing the
// byte budget.
class Unzipper {
public:
    // Holds references to options and bytesLeft, so both must outlive run; depth is 0 for the
    // archive the caller named and one more for each nested level.
    Unzipper(fs::path archive, fs::path destination, const ZAZipArchive::UnzipOptions& options,
             std::uint64_t& bytesLeft, int depth)
        : archive_(std::move(archive)),
          destination_(std::move(destination)),
          options_(options),
          bytesLeft_(bytesLeft),
          depth_(depth) {}

    Result<void> run();

private:
    // A path made or written during the unzip, with its entry's date, applied again once the
    // archive is closed.
    struct Dated {
        fs::path path;
        std::uint32_t dosDate;
    };

    Result<void> fail(Error error);
    Result<bool> unzipEntry(ZipReader& reader, const Entry& entry);
    Result<void> writeData(ZipReader& reader, const fs::path& path, std::uint64_t declared);
    Result<void> unzipNested(const fs::path& path);
    void finishAttributes(const fs::path& path, const ZAFileInfo& info);

    const fs::path archive_;
    const fs::path destination_;
    // A nested Unzipper refers to options built by unzipNested, which carry no delegate or
    // handlers.
    const ZAZipArchive::UnzipOptions& options_;
    // Shared with every nested Unzipper: each written file's declared size comes off it, so the
    // limit covers all levels together.
    std::uint64_t& bytesLeft_;
    const int depth_;
    // Filled in entry order for folder and file entries.
    std::vector<Dated> dated_;
    // Reused across entries, so the read buffer is sized once per archive.
    std::vector<std::uint8_t> buffer_;
};

// Used only when the archive cannot be opened or has no first entry: the completion handler gets
// no path and false, and the delegate hears nothing.
Result<void> Unzipper::fail(Error error) {
    if (options_.completionHandler) {
        options_.completionHandler(std::nullopt, false, error);
    }
    return error;
}

Result<void> Unzipper::run() {
    const std::string archivePath = archive_.string();
    auto opened = ZipReader::open(archive_);
    if (!opened) {
        return fail(zipError(ZAZipArchive::kFailedToOpenZip, "failed to open zip file"));
    }
    ZipReader& reader = *opened;
    std::error_code ec;
    // Archive size in bytes, the scale for the delegate's progress events.
    const std::uint64_t total = fs::file_size(archive_, ec);
    const ZAArchiveInfo info = reader.info();
    if (!reader.goToFirstEntry()) {
        return fail(zipError(ZAZipArchive::kFailedToOpenFirstFile,
                             "failed to open first file in zip file"));
    }
    ZAZipArchiveDelegate* delegate = options_.delegate;
    if (delegate != nullptr) {
        delegate->zipArchiveWillUnzipArchiveAtPath(archivePath, info);
        delegate->zipArchiveProgressEvent(0, total);
    }

    Result<void> outcome;
    bool refused = false;
    std::uint64_t position = 0;
    std::uint64_t index = 0;
    // seen counts entries from 1, so with maxEntries 3 the fourth entry stops the unzip with
    // kTooLarge before it is opened; a maxEntries of 0 refuses even the first.
    for (std::uint64_t seen = 1;; ++seen) {
        if (seen > options_.limits.maxEntries) {
            outcome =
                zipError(ZAZipArchive::kTooLarge,
                         "more than " + std::to_string(options_.limits.maxEntries) + " entries");
            break;
        }
        if (auto entryOpened = reader.openEntry(options_.password); !entryOpened) {
            outcome = zipError(ZAZipArchive::kFailedToReadEntry, entryOpened.error().message);
            break;
        }
        auto entry = reader.currentEntry();
        if (!entry) {
            (void)reader.closeEntry();
            outcome = zipError(ZAZipArchive::kFailedToReadEntry, entry.error().message);
            break;
        }
        const ZAFileInfo& fileInfo = entry->info;
        // Progress position is the sum of the compressed sizes of the entries reached so far, in
        // the same units as total.
        position += fileInfo.compressedSize;
        if (delegate != nullptr) {
            if (!delegate->zipArchiveShouldUnzipFileAtIndex(index, info.entryCount, archivePath,
                                                            fileInfo)) {
                (void)reader.closeEntry();
                // refused also holds back the final progress event below.
                refused = true;
                outcome = zipError(
                    ZAZipArchive::kRefused,
                    "the delegate refused \"" + TQUtils::printableForLog(entry->name) + "\"");
                break;
            }
            delegate->zipArchiveWillUnzipFileAtIndex(index, info.entryCount, archivePath, fileInfo);
            delegate->zipArchiveProgressEvent(position, total);
        }
        auto handled = unzipEntry(reader, *entry);
        (void)reader.closeEntry();
        if (!handled) {
            outcome = handled.error();
            break;
        }
        if (*handled) {
            // unzipEntry returns true only after relativePathOf has accepted this same name, so
            // the optional holds a value.
            const fs::path written = destination_ / *relativePathOf(entry->name);
            if (delegate != nullptr && !delegate->zipArchiveDidUnzipFileAtIndex(
                                           index, info.entryCount, archivePath, fileInfo)) {
                delegate->zipArchiveDidUnzipFileAtIndexToPath(index, info.entryCount, archivePath,
                                                              written);
            }
            // index counts only entries that were unzipped: the delegate sees it from 0, and the
            // progress handler sees it after the increment, from 1. A kept file does not advance
            // it.
            ++index;
            if (options_.progressHandler) {
                options_.progressHandler(entry->name, fileInfo, index, info.entryCount);
            }
        }
        auto next = reader.goToNextEntry();
        if (!next) {
            outcome = zipError(ZAZipArchive::kFailedToReadEntry, next.error().message);
            break;
        }
        // false means no entry is left, which ends the loop with outcome still a success.
        if (!*next) {
            break;
        }
    }
    opened = Error{};  // closes the archive before the dates are set

    // Writing a folder's files moved its date; set it again now that all are written.
    for (const auto& [path, dosDate] : dated_) {
        // Paths gone by now include nested archives that were unpacked and removed.
        if (dosDate == 0 || isLink(path) || !fs::exists(path, ec)) {
            continue;
        }
        if (!setModificationDate(path, dosDate)) {
            LG_WARN("[ZAZipArchive] Set attributes failed for directory: %@.", path.string());
        }
    }

    if (!outcome) {
        LG_ERROR("[ZAZipArchive] Error: %@", outcome.error().message);
    } else if (delegate != nullptr) {
        delegate->zipArchiveDidUnzipArchiveAtPath(archivePath, info, destination_);
    }
    // The closing progress event follows success and errors alike, but not a refusal.
    if (delegate != nullptr && !refused) {
        delegate->zipArchiveProgressEvent(total, total);
    }
    if (options_.completionHandler) {
        std::optional<Error> error;
        if (!outcome) {
            error = outcome.error();
        }
        // Every run that gets past opening calls the completion handler once, here; nested runs
        // have none to call.
        options_.completionHandler(archivePath, outcome.ok(), error);
    }
    return outcome;
}

// Whether the entry counts as unzipped (false: a file that exists and is kept).
Result<bool> Unzipper::unzipEntry(ZipReader& reader, const Entry& entry) {
    const ZAFileInfo& info = entry.info;
    const std::string shown = TQUtils::printableForLog(entry.name);
    // A folder entry is named with a trailing slash or backslash, e.g. "img/".
    const bool isFolder = entry.name.ends_with('/') || entry.name.ends_with('\\');
    const auto relative = relativePathOf(entry.name);
    if (!relative) {
        return zipError(ZAZipArchive::kUnsafeEntry, "unsafe entry name \"" + shown + "\"");
    }
    // The upper 16 bits of the external attributes hold a Unix mode in archives made on Unix; a
    // type of 0 means none was recorded and is accepted.
    const auto mode = static_cast<std::uint32_t>(info.externalAttributes >> 16);
    // Any other type, such as a symbolic link (0120000), fails the whole unzip instead of being
    // skipped.
    if (const auto type = mode & kTypeMask; type != 0 && type != kRegularFile && type != kFolder) {
        return zipError(ZAZipArchive::kUnsafeEntry,
                        "entry \"" + shown + "\" is a symbolic link or a special file");
    }
    if (passesThroughLink(destination_, *relative, isFolder)) {
        return zipError(ZAZipArchive::kUnsafeEntry,
                        "entry \"" + shown + "\" would be written through a symbolic link");
    }
    const fs::path fullPath = destination_ / *relative;
    // For a file, the folder it goes in is made with the file's date; a folder entry makes itself.
    createFolder(isFolder ? fullPath : fullPath.parent_path(), info.dosDate);
    dated_.push_back({fullPath, info.dosDate});
    if (isFolder) {
        return true;
    }
    std::error_code ec;
    // With overwrite off, anything already at the path is kept, even a dangling link because
    // symlink_status does not follow it, and the entry counts as not unzipped.
    if (!options_.overwrite && fs::exists(fs::symlink_status(fullPath, ec))) {
        return false;
    }
    // The declared size is checked against the shared budget before any byte is written: with 100
    // bytes left, an entry declaring 150 fails with kTooLarge.
    if (info.uncompressedSize > bytesLeft_) {
        return zipError(ZAZipArchive::kTooLarge, "entry \"" + shown + "\" declares " +
                                                     std::to_string(info.uncompressedSize) +
                                                     " bytes, beyond the " +
                                                     std::to_string(bytesLeft_) + " left");
    }
    if (auto written = writeData(reader, fullPath, info.uncompressedSize); !written) {
        // Removes the partial file so a failed entry leaves none behind.
        fs::remove(fullPath, ec);
        return written.error();
    }
    // writeData made the bytes written equal the declared size, so this subtraction is exact. It
    // comes before any nested unzip, so an inner archive's contents draw on what is left after the
    // archive itself.
    bytesLeft_ -= info.uncompressedSize;
    if (isZipName(fullPath)) {
        if (auto nested = unzipNested(fullPath); !nested) {
            return nested.error();
        }
    }
    finishAttributes(fullPath, info);
    return true;
}

Result<void> Unzipper::writeData(ZipReader& reader, const fs::path& path, std::uint64_t declared) {
    // Whatever is there goes first: a link or a hard link is replaced, never written through.
    std::error_code ec;
    fs::remove(path, ec);
    // "x" makes fopen fail if a file has appeared at the path since the remove, instead of opening
    // it.
    File file(std::fopen(path.c_str(), "wbx"));
    if (!file) {
        return zipError(ZAZipArchive::kFailedToWrite, "cannot write " + path.string());
    }
    buffer_.resize(kReadChunk);
    std::uint64_t total = 0;
    for (;;) {
        auto count = reader.read(buffer_);
        if (!count) {
            return zipError(ZAZipArchive::kFailedToReadEntry, count.error().message);
        }
        if (*count == 0) {
            break;
        }
        total += *count;
        // Stops as soon as the stream grows past its declared size, before writing the chunk that
        // went over: declared 10 and a first read of 20 writes nothing.
        if (total > declared) {
            return zipError(ZAZipArchive::kTooLarge,
                            path.filename().string() + " holds more than the " +
                                std::to_string(declared) + " bytes it declares");
        }
        if (std::fwrite(buffer_.data(), 1, *count, file.get()) != *count) {
            return zipError(ZAZipArchive::kFailedToWrite, "cannot write " + path.string());
        }
    }
    // A stream that ends short, e.g. 8 of 10 bytes, is reported as a read failure.
    if (total != declared) {
        return zipError(ZAZipArchive::kFailedToReadEntry,
                        path.filename().string() + " ends after " + std::to_string(total) + " of " +
                            std::to_string(declared) + " bytes");
    }
    // release hands the stream over so fclose's own result is checked; a close that fails to flush
    // fails the entry.
    if (std::fclose(file.release()) != 0) {
        return zipError(ZAZipArchive::kFailedToWrite, "cannot write " + path.string());
    }
    if (auto closed = reader.closeEntry(); !closed) {
        return zipError(ZAZipArchive::kFailedToReadEntry, closed.error().message);
    }
    return {};
}

// A nested archive is unpacked beside itself and removed. One that cannot be read safely fails
// the whole unzip; a file that merely is no archive stays as it is.
Result<void> Unzipper::unzipNested(const fs::path& path) {
    LG_INFO("Unzipping nested .zip file:  %@", path.filename().string());
    // Depth 0 is the archive the caller named. With maxNestingDepth 1 an archive inside it is
    // unpacked and one inside that fails; with 0, any .zip entry fails the whole unzip.
    if (depth_ >= options_.limits.maxNestingDepth) {
        return zipError(ZAZipArchive::kNestedTooDeep,
                        "archives nested deeper than " +
                            std::to_string(options_.limits.maxNestingDepth) + " levels");
    }
    // Only overwrite, password and limits carry over; the delegate and handlers stay with the
    // outer archive, so nested entries go unreported.
    ZAZipArchive::UnzipOptions nestedOptions;
    nestedOptions.overwrite = options_.overwrite;
    nestedOptions.password = options_.password;
    nestedOptions.limits = options_.limits;
    // Unpacked into the folder that holds the nested archive, on the shared budget and one level
    // deeper.
    auto nested = Unzipper(path, path.parent_path(), nestedOptions, bytesLeft_, depth_ + 1).run();
    if (nested) {
        std::error_code ec;
        fs::remove(path, ec);
        return {};
    }
    const long code = nested.error().code;
    // Failing to open, or having no first entry, is taken as "not an archive", and the file stays
    // as written. Any other failure, such as kUnsafeEntry from an entry inside, fails the outer
    // unzip too.
    if (code == ZAZipArchive::kFailedToOpenZip || code == ZAZipArchive::kFailedToOpenFirstFile) {
        return {};
    }
    return nested;
}

void Unzipper::finishAttributes(const fs::path& path, const ZAFileInfo& info) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) {
        return;  // a nested archive, unpacked and gone
    }
    if (info.dosDate != 0 && !setModificationDate(path, info.dosDate)) {
        LG_WARN("[ZAZipArchive] Failed to set attributes - whilst setting modification date");
    }
    // Only the owner's bits of a recorded mode are kept: 0100755 gives 0700 and 0100644 gives
    // 0600. A mode of 0 leaves the permissions the file was created with.
    if (const auto mode = static_cast<std::uint32_t>(info.externalAttributes >> 16); mode != 0) {
        fs::permissions(path, static_cast<fs::perms>(mode & kUnpackedPermissions),
                        fs::perm_options::replace, ec);
        if (ec) {
            LG_WARN("[ZAZipArchive] Failed to set attributes - whilst setting permissions");
        }
    }
}

struct FileFacts {
    std::uint32_t dosDate = 0;
    std::uint32_t externalAttributes = 0;
};

// The date and mode an entry records of a file or folder: its permissions with the regular-file
// type, as the archives of this system always have.
FileFacts factsOf(const fs::path& path) {
    FileFacts facts;
    std::error_code ec;
    const auto written = fs::last_write_time(path, ec);
    // A date that cannot be read becomes the current time.
    const auto time =
        ec ? platform::archive::Clock::now() : std::chrono::file_clock::to_sys(written);
    facts.dosDate = platform::archive::dosDateFromTime(
        std::chrono::time_point_cast<platform::archive::Clock::duration>(time));
    const auto status = fs::status(path, ec);
    const auto permissions =
        ec ? 0U : static_cast<std::uint32_t>(status.permissions()) & kPermissionBits;
    // Unreadable permissions become 0; a 0644 file gives (0100000 | 0644) << 16.
    facts.externalAttributes = (kRegularFile | permissions) << 16;
    return facts;
}

}  // namespace

// ---- unpacking ----

Result<void> ZAZipArchive::unzipFileAtPath(const fs::path& path, const fs::path& destination) {
    // Every unzipFileAtPath overload fills an UnzipOptions and ends in the one that takes options.
    return unzipFileAtPath(path, destination, UnzipOptions{});
}

Result<void> ZAZipArchive::unzipFileAtPath(const fs::path& path, const fs::path& destination,
                                           ZAZipArchiveDelegate& delegate) {
    UnzipOptions options;
    options.delegate = &delegate;
    return unzipFileAtPath(path, destination, options);
}

Result<void> ZAZipArchive::unzipFileAtPath(const fs::path& path, const fs::path& destination,
                                           bool overwrite, std::string_view password,
                                           ZAZipArchiveDelegate* delegate) {
    UnzipOptions options;
    options.overwrite = overwrite;
    options.password = password;
    options.delegate = delegate;
    return unzipFileAtPath(path, destination, options);
}

Result<void> ZAZipArchive::unzipFileAtPath(const fs::path& path, const fs::path& destination,
                                           ProgressHandler progressHandler,
                                           CompletionHandler completionHandler) {
    // This form unzips with overwrite on and an empty password.
    return unzipFileAtPath(path, destination, true, {}, std::move(progressHandler),
                           std::move(completionHandler));
}

Result<void> ZAZipArchive::unzipFileAtPath(const fs::path& path, const fs::path& destination,
                                           bool overwrite, std::string_view password,
                                           ProgressHandler progressHandler,
                                           CompletionHandler completionHandler) {
    UnzipOptions options;
    options.overwrite = overwrite;
    options.password = password;
    options.progressHandler = std::move(progressHandler);
    options.completionHandler = std::move(completionHandler);
    return unzipFileAtPath(path, destination, options);
}

Result<void> ZAZipArchive::unzipFileAtPath(const fs::path& path, const fs::path& destination,
                                           const UnzipOptions& options) {
    // The budget lives here for the whole call, and nested unzips share it through the reference
    // each Unzipper holds.
    std::uint64_t bytesLeft = options.limits.maxTotalBytes;
    return Unzipper(path, destination, options, bytesLeft, 0).run();
}

// ---- writing ----

bool ZAZipArchive::createZipFileAtPath(const fs::path& path, std::span<const fs::path> files) {
    // Each file goes in under its file name alone; a file that fails is skipped, and only open and
    // close decide the result.
    ZAZipArchive zip(path);
    if (!zip.open()) {
        return false;
    }
    for (const auto& file : files) {
        zip.writeFile(file);
    }
    return zip.close();
}

bool ZAZipArchive::createZipFileAtPath(const fs::path& path, const fs::path& folder,
                                       bool keepParentDirectory) {
    ZAZipArchive zip(path);
    if (!zip.open()) {
        return false;
    }
    // With keepParentDirectory, file entry names start with the folder's own name, e.g. docs/a.txt
    // instead of a.txt.
    const fs::path prefix = keepParentDirectory ? folder.filename() : fs::path();
    std::vector<fs::path> found;
    std::error_code ec;
    // An iteration error ends the walk without a report, and the archive holds only what was found
    // before it.
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        found.push_back(it->path());
    }
    // The walk's order is the file system's; the archive's should not be.
    std::sort(found.begin(), found.end());
    for (const auto& item : found) {
        // Links are left out, whether to files or folders, and the walk does not follow linked
        // folders either.
        if (isLink(item)) {
            continue;
        }
        const fs::path relative = item.lexically_relative(folder);
        // A folder that holds anything gets no entry of its own; its files' names carry the path.
        if (fs::is_regular_file(item, ec)) {
            zip.writeFileAtPath(item, (prefix / relative).generic_string());
        } else if (fs::is_directory(item, ec) && fs::is_empty(item, ec)) {
            // Kept as an empty marker file, without writing one into the folder being read.
            const std::string name = (relative / ".DS_Store").generic_string();
            const FileFacts facts = factsOf(item);
            zip.writeEntry({.name = name,
                            .dosDate = facts.dosDate,
                            .externalAttributes = facts.externalAttributes},
                           {});
        }
    }
    return zip.close();
}

ZAZipArchive::ZAZipArchive(fs::path path) : path_(std::move(path)) {}

// open must succeed before any write; on failure zip_ stays empty and every write returns false.
bool ZAZipArchive::open() {
    auto created = platform::archive::ZipWriter::create(path_);
    if (!created) {
        LG_ERROR("[ZAZipArchive] Error: %@", created.error().message);
        return false;
    }
    zip_.emplace(std::move(*created));
    return true;
}

bool ZAZipArchive::writeFile(const fs::path& file) {
    return writeFileAtPath(file, std::nullopt);
}

bool ZAZipArchive::writeFileAtPath(const fs::path& file, std::optional<std::string_view> name) {
    if (!zip_) {
        return false;
    }
    File source(std::fopen(file.c_str(), "rb"));
    std::error_code ec;
    // The file is opened before its type is checked, but a folder or other non-regular file is
    // refused either way.
    if (!source || !fs::is_regular_file(file, ec)) {
        return false;
    }
    const FileFacts facts = factsOf(file);
    const std::string entryName = name ? std::string(*name) : file.filename().string();
    // An entry is flagged large when the file size reaches kLargeEntry.
    const platform::archive::NewEntry entry{.name = entryName,
                                            .dosDate = facts.dosDate,
                                            .externalAttributes = facts.externalAttributes,
                                            .large = fs::file_size(file, ec) >= kLargeEntry};
    if (!zip_->openEntry(entry)) {
        return false;
    }
    std::vector<std::uint8_t> chunk(kWriteChunk);
    bool ok = true;
    // Reads 16 KiB at a time until a short read: a 40000-byte file goes in as 16384, 16384 and
    // 7232 bytes, and one of exactly 32768 ends on an empty third read. A short read caused by a
    // stream error fails the entry.
    for (;;) {
        const std::size_t count = std::fread(chunk.data(), 1, chunk.size(), source.get());
        if (count > 0 && !zip_->write(std::span(chunk.data(), count))) {
            ok = false;
            break;
        }
        if (count < chunk.size()) {
            ok = std::ferror(source.get()) == 0;
            break;
        }
    }
    // The entry is closed even after a failed write, and true needs both the close and every write
    // to succeed.
    return zip_->closeEntry().ok() && ok;
}

bool ZAZipArchive::writeFolderAtPath(const fs::path& folder, std::string_view name) {
    const FileFacts facts = factsOf(folder);
    // The trailing slash marks the entry as a folder, which is written with compression level 0
    // and no data.
    const std::string entryName = std::string(name) + "/";
    return writeEntry({.name = entryName,
                       .dosDate = facts.dosDate,
                       .externalAttributes = facts.externalAttributes,
                       .level = 0},
                      {});
}

bool ZAZipArchive::writeData(std::span<const std::uint8_t> bytes, std::string_view name) {
    // Empty data is refused here, unlike writeEntry, which accepts it, as the empty-folder markers
    // need.
    if (bytes.empty()) {
        return false;
    }
    return writeEntry(
        {.name = name,
         .dosDate = platform::archive::dosDateFromTime(platform::archive::Clock::now())},
        bytes);
}

bool ZAZipArchive::writeEntry(const platform::archive::NewEntry& entry,
                              std::span<const std::uint8_t> bytes) {
    if (!zip_ || !zip_->openEntry(entry)) {
        return false;
    }
    const bool written = zip_->write(bytes).ok();
    // closeEntry runs whether or not the write succeeded; true needs both.
    return zip_->closeEntry().ok() && written;
}

bool ZAZipArchive::close() {
    if (!zip_) {
        return false;
    }
    const bool closed = zip_->close().ok();
    // Reset whether or not closing worked, so a second close, or any later write, returns false.
    zip_.reset();
    return closed;
}
