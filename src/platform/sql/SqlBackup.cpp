/*
 * Makes a consistent copy of an SQLite database. backupDatabase first deletes any leftover
 * temporary file beside the destination. It then has copyInto open the source read-only and the
 * temporary file read-write, and run SQLite's online backup into it in a single step. Finally it
 * renames the temporary file over the destination. Handle's destructor closes both connections on
 * every path out of copyInto, and on any failure the temporary file is deleted, so the destination
 * keeps its old content.
 */
#include "platform/sql/SqlBackup.h"

#include <sqlite3.h>

#include <string>
#include <system_error>
#include <utility>

#include "platform/sql/SqlConnection.h"

namespace platform::sql {

namespace {

// Prefers the connection's own message, which may name more than the code's generic text;
// sqlite3_errstr is used only when no handle exists to ask.
Error errorOf(sqlite3* connection, int code) {
    std::string message = connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(code);
    return Error{std::string(kErrorDomain), code, std::move(message)};
}

// Closes on every road out.
struct Handle {
    sqlite3* db = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { sqlite3_close_v2(db); }
};

Result<void> open(Handle& handle, const std::filesystem::path& file, int flags) {
    // SQLite usually returns a handle even when the open fails; errorOf reads its message and
    // Handle's destructor still closes it.
    const int code = sqlite3_open_v2(file.c_str(), &handle.db, flags, nullptr);
    if (code != SQLITE_OK) {
        return errorOf(handle.db, code);
    }
    // Waits as long as the program's own connections for another writer's lock, instead of failing
    // the backup step at once with SQLITE_BUSY.
    sqlite3_busy_timeout(handle.db, Connection::kBusyTimeoutMs);
    return {};
}

Result<void> copyInto(const std::filesystem::path& source, const std::filesystem::path& copy) {
    Handle from;
    if (auto opened = open(from, source, SQLITE_OPEN_READONLY); !opened.ok()) {
        return opened;
    }
    Handle to;
    if (auto opened = open(to, copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); !opened.ok()) {
        return opened;
    }
    // Both sides name "main", so the whole source database replaces whatever the copy file held.
    sqlite3_backup* backup = sqlite3_backup_init(to.db, "main", from.db, "main");
    if (backup == nullptr) {
        return errorOf(to.db, sqlite3_errcode(to.db));
    }
    // All pages in one step, under one read lock of the source: one moment, never a mix.
    const int stepped = sqlite3_backup_step(backup, -1);
    // Finish runs even after a failed step, so the backup object is always released; its code is
    // kept for the checks below.
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE) {
        // The source's message names the cause (not a database, busy) better than the copy's.
        const int code = stepped == SQLITE_OK ? finished : stepped;
        return Error{std::string(kErrorDomain), code,
                     std::string(sqlite3_errstr(code)) + ": " + source.string()};
    }
    if (finished != SQLITE_OK) {
        return errorOf(to.db, finished);
    }
    return {};
}

}  // namespace

Result<void> backupDatabase(const std::filesystem::path& source,
                            const std::filesystem::path& destination) {
    std::filesystem::path part = destination;
    part += ".part";
    std::error_code ignored;
    // Any file left by an earlier failed run is deleted first, since it may not be a database the
    // backup can write into; a missing file is no error.
    std::filesystem::remove(part, ignored);
    auto copied = copyInto(source, part);
    if (copied.ok()) {
        std::error_code error;
        // On POSIX systems this rename replaces destination in one step, so readers see either the
        // old file or the whole new copy.
        std::filesystem::rename(part, destination, error);
        if (!error) {
            return {};
        }
        // A failed rename is reported in the SQL domain as an I/O error, with the system's message
        // and the destination path.
        copied = Error{std::string(kErrorDomain), SQLITE_IOERR,
                       error.message() + ": " + destination.string()};
    }
    // Reached after a failed copy or a failed rename; either way the temporary file is deleted.
    std::filesystem::remove(part, ignored);
    return copied;
}

}  // namespace platform::sql
