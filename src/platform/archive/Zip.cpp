/*
 * Reads and writes zip archives through minizip calls reached via MinizipLibrary, turning each
 * status into an Error. Each reader or writer owns a Handle holding the library table, the open
 * minizip file and whether an entry is open. The Handle's destructor closes whatever is still
 * open, so an early return or a dropped object leaves no file open. Reading goes open,
 * goToFirstEntry, then currentEntry, openEntry, read and closeEntry per entry, with goToNextEntry
 * until it gives false. Writing goes create, then openEntry, write and closeEntry per entry, and
 * close.
 */
#include "platform/archive/Zip.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/archive/MinizipLibrary.h"

namespace platform::archive {

namespace {

// Appends minizip's status to the message, as in "cannot open an entry (minizip -1)".
Error failure(ErrorCode code, std::string message, int status) {
    return Error{kErrorDomain, code,
                 std::move(message) + " (minizip " + std::to_string(status) + ")"};
}

// minizip takes its lengths as unsigned int.
unsigned chunkLength(std::size_t size) {
    // A size above UINT_MAX is cut to UINT_MAX, so one read takes at most that many bytes and
    // write loops over such chunks.
    return static_cast<unsigned>(std::min<std::size_t>(size, UINT_MAX));
}

}  // namespace

// ---- reading ----

struct ZipReader::Handle {
    const MinizipLibrary* zip = nullptr;
    unzFile file = nullptr;
    bool entryOpen = false;
    // The entry is closed before the archive it belongs to. entryOpen keeps an entry already
    // closed by closeEntry from being closed again.
    ~Handle() {
        if (entryOpen) {
            zip->closeEntry(file);
        }
        if (file != nullptr) {
            zip->close(file);
        }
    }
};

ZipReader::ZipReader(std::unique_ptr<Handle> handle, ArchiveInfo info)
    : handle_(std::move(handle)), info_(info) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(const std::filesystem::path& path) {
    const auto& library = MinizipLibrary::shared();
    if (!library) {
        // A library that failed to load is reported with its own message, under kLibrary.
        return Error{kErrorDomain, kLibrary, library.error().message};
    }
    auto handle = std::make_unique<Handle>();
    handle->zip = &*library;
    handle->file = handle->zip->open(path.c_str());
    if (handle->file == nullptr) {
        return Error{kErrorDomain, kOpen, "cannot open " + path.string() + " as a zip archive"};
    }
    unz_global_info64 global{};
    // Returning here drops handle, whose destructor closes the file already opened.
    if (const int status = handle->zip->globalInfo(handle->file, &global); status != UNZ_OK) {
        return failure(kOpen, "cannot read the archive record of " + path.string(), status);
    }
    return ZipReader(std::move(handle), ArchiveInfo{global.number_entry, global.size_comment});
}

Result<void> ZipReader::goToFirstEntry() {
    if (const int status = handle_->zip->goToFirstEntry(handle_->file); status != UNZ_OK) {
        return failure(kNoEntry, "no first entry", status);
    }
    return {};
}

// UNZ_END_OF_LIST_OF_FILE is the normal end of a walk and gives false, not an error.
Result<bool> ZipReader::goToNextEntry() {
    const int status = handle_->zip->goToNextEntry(handle_->file);
    if (status == UNZ_END_OF_LIST_OF_FILE) {
        return false;
    }
    if (status != UNZ_OK) {
        return failure(kNoEntry, "cannot reach the next entry", status);
    }
    return true;
}

Result<Entry> ZipReader::currentEntry() {
    unz_file_info64 raw{};
    // This first call passes no buffers and only learns the name's length; the second call fills a
    // buffer one byte longer.
    int status = handle_->zip->entryInfo(handle_->file, &raw, nullptr, 0, nullptr, 0, nullptr, 0);
    if (status != UNZ_OK) {
        return failure(kEntry, "cannot read an entry's record", status);
    }
    // The name's length is a 16-bit field of the record, so this is bounded.
    std::vector<char> name(raw.size_filename + 1, '\0');
    status = handle_->zip->entryInfo(handle_->file, &raw, name.data(),
                                     static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0);
    if (status != UNZ_OK) {
        return failure(kEntry, "cannot read an entry's name", status);
    }
    Entry entry;
    // Taken by size_filename, so the trailing NUL stays out of the name.
    entry.name.assign(name.data(), raw.size_filename);
    EntryInfo& info = entry.info;
    info.version = raw.version;
    info.versionNeeded = raw.version_needed;
    info.flags = raw.flag;
    info.compressionMethod = raw.compression_method;
    info.dosDate = static_cast<std::uint32_t>(raw.dosDate);
    info.crc = static_cast<std::uint32_t>(raw.crc);
    info.compressedSize = raw.compressed_size;
    info.uncompressedSize = raw.uncompressed_size;
    info.nameSize = raw.size_filename;
    info.extraSize = raw.size_file_extra;
    info.commentSize = raw.size_file_comment;
    info.diskStart = raw.disk_num_start;
    info.internalAttributes = raw.internal_fa;
    info.externalAttributes = raw.external_fa;
    return entry;
}

Result<void> ZipReader::openEntry(std::string_view password) {
    // Copied because a string_view need not end in NUL, and the C call needs one.
    const std::string secret(password);
    // An empty text means no password and picks the call without one.
    const int status = secret.empty()
                           ? handle_->zip->openEntry(handle_->file)
                           : handle_->zip->openEntryWithPassword(handle_->file, secret.c_str());
    if (status != UNZ_OK) {
        return failure(kEntry, "cannot open an entry", status);
    }
    handle_->entryOpen = true;
    return {};
}

Result<std::size_t> ZipReader::read(std::span<std::uint8_t> buffer) {
    const int count =
        handle_->zip->readEntry(handle_->file, buffer.data(), chunkLength(buffer.size()));
    // A negative count is minizip's error status; zero or more is passed on as the number of bytes
    // read.
    if (count < 0) {
        return failure(kEntry, "cannot read an entry's data", count);
    }
    return static_cast<std::size_t>(count);
}

Result<void> ZipReader::closeEntry() {
    if (!handle_->entryOpen) {
        return {};
    }
    // Cleared before the call, so the destructor does not retry a failed close.
    handle_->entryOpen = false;
    const int status = handle_->zip->closeEntry(handle_->file);
    // A checksum mismatch is reported apart, as kChecksum, because minizip gives it when the entry
    // is closed.
    if (status == UNZ_CRCERROR) {
        return failure(kChecksum, "an entry's data does not match its checksum", status);
    }
    if (status != UNZ_OK) {
        return failure(kEntry, "cannot close an entry", status);
    }
    return {};
}

// ---- writing ----

struct ZipWriter::Handle {
    const MinizipLibrary* zip = nullptr;
    zipFile file = nullptr;
    bool entryOpen = false;
    // An entry still open is closed first, since finish writes the central directory; no archive
    // comment is passed.
    ~Handle() {
        if (file != nullptr) {
            if (entryOpen) {
                zip->closeAddedEntry(file);
            }
            zip->finish(file, nullptr);
        }
    }
};

ZipWriter::ZipWriter(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path) {
    const auto& library = MinizipLibrary::shared();
    if (!library) {
        return Error{kErrorDomain, kLibrary, library.error().message};
    }
    auto handle = std::make_unique<Handle>();
    handle->zip = &*library;
    // APPEND_STATUS_CREATE starts a new archive rather than adding to an existing one.
    handle->file = handle->zip->create(path.c_str(), APPEND_STATUS_CREATE);
    if (handle->file == nullptr) {
        return Error{kErrorDomain, kCreate, "cannot create the zip archive " + path.string()};
    }
    return ZipWriter(std::move(handle));
}

Result<void> ZipWriter::openEntry(const NewEntry& entry) {
    // close() leaves file null, so adding an entry after it fails here.
    if (handle_->file == nullptr) {
        return Error{kErrorDomain, kWrite, "the archive is closed"};
    }
    const std::string name(entry.name);
    // minizip takes the name as a C string: an embedded NUL would cut it short, and an empty name
    // leaves nothing to store.
    if (name.empty() || name.find('\0') != std::string::npos) {
        return Error{kErrorDomain, kWrite, "an entry needs a name without NUL"};
    }
    // Zeroed, so every field not set below, such as the internal attributes, is written as zero.
    zip_fileinfo info{};
    info.dosDate = entry.dosDate;
    info.external_fa = entry.externalAttributes;
    // entry.large asks minizip for the 64-bit zip extensions on this entry.
    const int status =
        handle_->zip->addEntry(handle_->file, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                               entry.method, entry.level, entry.large ? 1 : 0);
    if (status != ZIP_OK) {
        return failure(kWrite, "cannot add the entry " + name, status);
    }
    handle_->entryOpen = true;
    return {};
}

Result<void> ZipWriter::write(std::span<const std::uint8_t> bytes) {
    // A span of 6 GiB goes out as UINT_MAX bytes and then the rest. An empty span writes nothing
    // and succeeds.
    while (!bytes.empty()) {
        const unsigned length = chunkLength(bytes.size());
        if (const int status = handle_->zip->writeEntry(handle_->file, bytes.data(), length);
            status != ZIP_OK) {
            return failure(kWrite, "cannot write an entry's data", status);
        }
        bytes = bytes.subspan(length);
    }
    return {};
}

Result<void> ZipWriter::closeEntry() {
    if (!handle_->entryOpen) {
        return {};
    }
    handle_->entryOpen = false;
    if (const int status = handle_->zip->closeAddedEntry(handle_->file); status != ZIP_OK) {
        return failure(kWrite, "cannot close an entry", status);
    }
    return {};
}

Result<void> ZipWriter::close() {
    if (handle_->file == nullptr) {
        return {};
    }
    // The archive is finished even when closing the entry fails; that failure is then reported
    // ahead of finish's.
    auto entryClosed = closeEntry();
    // Exchanging to null first means a second close, or the destructor, does not finish the
    // archive again.
    const int status = handle_->zip->finish(std::exchange(handle_->file, nullptr), nullptr);
    if (!entryClosed) {
        return entryClosed;
    }
    if (status != ZIP_OK) {
        return failure(kWrite, "cannot write the central directory", status);
    }
    return {};
}

// ---- dates ----

Clock::time_point timeFromDosDate(std::uint32_t dosDate) {
    std::tm fields{};
    // DOS packs years since 1980 in bits 25-31, month in 21-24, day in 16-20, hour in 11-15,
    // minute in 5-10 and halved seconds in 0-4. tm counts years from 1900 and months from zero,
    // hence +80 and -1. For example, (1 << 21) | (1 << 16) reads as midnight of 1980-01-01.
    fields.tm_year = static_cast<int>((dosDate >> 25) & 0x7F) + 80;
    fields.tm_mon = static_cast<int>((dosDate >> 21) & 0x0F) - 1;
    fields.tm_mday = static_cast<int>((dosDate >> 16) & 0x1F);
    fields.tm_hour = static_cast<int>((dosDate >> 11) & 0x1F);
    fields.tm_min = static_cast<int>((dosDate >> 5) & 0x3F);
    fields.tm_sec = static_cast<int>(dosDate & 0x1F) * 2;
    // -1 lets mktime decide on daylight saving, as the fields are read as local time.
    fields.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&fields));
}

std::uint32_t dosDateFromTime(Clock::time_point time) {
    const std::time_t seconds = Clock::to_time_t(time);
    std::tm fields{};
    // Times before 1980 cannot be stored, so they fall back to the earliest date DOS has.
    if (localtime_r(&seconds, &fields) == nullptr || fields.tm_year < 80) {
        return (1U << 21) | (1U << 16);  // 1980-01-01 00:00:00
    }
    // Seven bits hold at most 127 years, so any year past 2107 is clamped to 2107; 2024 stores 44.
    const auto year = static_cast<std::uint32_t>(std::min(fields.tm_year - 80, 127));
    // Seconds are halved, so an odd second is lost: 59 stores 29 and reads back as 58.
    return year << 25 | static_cast<std::uint32_t>(fields.tm_mon + 1) << 21 |
           static_cast<std::uint32_t>(fields.tm_mday) << 16 |
           static_cast<std::uint32_t>(fields.tm_hour) << 11 |
           static_cast<std::uint32_t>(fields.tm_min) << 5 |
           static_cast<std::uint32_t>(fields.tm_sec / 2);
}

}  // namespace platform::archive
