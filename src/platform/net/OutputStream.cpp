/*
 * Two output streams built on one status: open moves notOpen to open, close moves any status but
 * error to closed, and write takes bytes only while open, otherwise answering through refuseWrite.
 * MemoryOutputStream appends to a byte vector. FileOutputStream writes through a descriptor opened
 * with owner-only permissions and keeps an offset, so an optional byte cap can be checked before
 * each write. Its failures go through fail as URL errors that carry the path and the system's
 * error text.
 */
#include "platform/net/OutputStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/net/URLError.h"

namespace platform::net {

namespace {

Error fileError(long code, const std::string& what, const std::filesystem::path& path) {
    // errno is read here, so this must run straight after the failing call, before anything else
    // can set errno.
    return Error{kURLErrorDomain, code, what + " " + path.string() + ": " + std::strerror(errno)};
}

}  // namespace

void MemoryOutputStream::open() {
    if (status() == Status::notOpen) {
        setStatus(Status::open);
    }
}

void MemoryOutputStream::close() {
    // An error status outlives close, so the failure stays visible afterwards.
    if (status() != Status::error) {
        setStatus(Status::closed);
    }
}

std::int64_t MemoryOutputStream::write(std::span<const std::uint8_t> bytes) {
    if (status() != Status::open) {
        return refuseWrite();
    }
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return static_cast<std::int64_t>(bytes.size());
}

FileOutputStream::FileOutputStream(std::filesystem::path path, bool append,
                                   std::optional<std::uint64_t> maxBytes)
    : path_(std::move(path)), append_(append), maxBytes_(maxBytes) {}

FileOutputStream::~FileOutputStream() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void FileOutputStream::open() {
    if (status() != Status::notOpen) {
        return;
    }
    // Without append the file is truncated, so no tail of an earlier, longer file is left behind;
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append_ ? O_APPEND : O_TRUNC);
    // What the application downloads is its user's alone.
    fd_ = ::open(path_.c_str(), flags, 0600);
    if (fd_ < 0) {
        fail(fileError(urlerror::cannotCreateFile, "cannot open", path_));
        return;
    }
    if (append_) {
        // The offset starts at the existing size, so the cap counts bytes already in the file; a
        // failed lseek (-1) counts as 0.
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        offset_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
    setStatus(Status::open);
}

void FileOutputStream::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (status() != Status::error) {
        setStatus(Status::closed);
    }
}

std::int64_t FileOutputStream::write(std::span<const std::uint8_t> bytes) {
    if (status() != Status::open) {
        return refuseWrite();
    }
    // The room left is max minus min(offset, max), which cannot wrap below zero: with a cap of 100
    // and an offset of 90, a 20-byte write fails since 20 > 10, and an offset of 120 leaves 0.
    if (maxBytes_ && bytes.size() > *maxBytes_ - std::min(offset_, *maxBytes_)) {
        return fail(Error{kURLErrorDomain, urlerror::dataLengthExceedsMaximum,
                          path_.string() + " would pass " + std::to_string(*maxBytes_) + " bytes"});
    }
    ssize_t written = 0;
    // Retried only when interrupted; a short write advances the offset by what was written and
    // returns that count.
    do {
        written = ::write(fd_, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        return fail(fileError(urlerror::cannotWriteToFile, "cannot write", path_));
    }
    offset_ += static_cast<std::uint64_t>(written);
    return written;
}

std::optional<std::uint64_t> FileOutputStream::fileCurrentOffset() const {
    return offset_;
}

}  // namespace platform::net
