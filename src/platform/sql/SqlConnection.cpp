/*
 * Wraps SQLite's C interface. Connection owns one database handle and prepares Statement objects;
 * each Statement owns one prepared statement and keeps its connection's raw handle to read error
 * messages. Binding, stepping and opening pass non-OK codes back as Error values in the SQL
 * domain, while column reads return SQLite's values directly. Both types move but do not copy, and
 * a moved-from object holds null, which finalize and close accept. Every Statement must be
 * destroyed before its Connection, because sqlite3_close refuses a handle that still has live
 * statements.
 */
#include "platform/sql/SqlConnection.h"

#include <sqlite3.h>

#include <climits>
#include <string>
#include <utility>

namespace platform::sql {

namespace {

Error errorOf(sqlite3* connection, int code) {
    std::string message = connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(code);
    return Error{std::string(kErrorDomain), code, std::move(message)};
}

// Accepts spaces, tabs, line breaks and semicolons only, so prepare allows trailing separators
// after its one statement; a trailing comment such as "-- note" counts as more text.
bool onlyBlanks(const char* text, const char* end) {
    for (; text < end; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r' && *text != ';') {
            return false;
        }
    }
    return true;
}

}  // namespace

Statement::Statement(sqlite3* connection, sqlite3_stmt* handle)
    : connection_(connection), handle_(handle) {}

// The source is left holding null, so its destructor finalizes nothing.
Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), handle_(std::exchange(other.handle_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // Finalizes the statement this object held before taking the other's; the self-check keeps
        // a self-move from finalizing the handle it would keep.
        sqlite3_finalize(handle_);
        connection_ = other.connection_;
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(handle_);
}

// Returns true for a row and false once the statement is done. Any other code becomes an error
// carrying the connection's message, for example busy after the timeout or a constraint failure.
Result<bool> Statement::step() {
    const int code = sqlite3_step(handle_);
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    return errorOf(connection_, code);
}

// Rewinds the statement and sets every parameter back to NULL, so a value bound for one run never
// carries into the next.
void Statement::reset() {
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
}

Result<void> Statement::bound(int code) const {
    if (code != SQLITE_OK) {
        return errorOf(connection_, code);
    }
    return {};
}

Result<void> Statement::bindNull(int parameter) {
    return bound(sqlite3_bind_null(handle_, parameter));
}

Result<void> Statement::bindInt64(int parameter, std::int64_t value) {
    return bound(sqlite3_bind_int64(handle_, parameter, value));
}

Result<void> Statement::bindDouble(int parameter, double value) {
    return bound(sqlite3_bind_double(handle_, parameter, value));
}

Result<void> Statement::bindText(int parameter, std::string_view text) {
    return bindText(parameter, text, true);
}

Result<void> Statement::bindBorrowedText(int parameter, std::string_view text) {
    return bindText(parameter, text, false);
}

Result<void> Statement::bindText(int parameter, std::string_view text, bool copy) {
    // SQLite takes the length as an int, so longer text is refused here rather than cut short by
    // the cast.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return Error{std::string(kErrorDomain), SQLITE_TOOBIG, "text too long"};
    }
    // SQLITE_TRANSIENT has SQLite copy the bytes at once. With SQLITE_STATIC, used by
    // bindBorrowedText, the caller's text must stay alive and unchanged until it is rebound,
    // cleared by reset, or the statement is finalized.
    return bound(sqlite3_bind_text(handle_, parameter, text.data(), static_cast<int>(text.size()),
                                   copy ? SQLITE_TRANSIENT : SQLITE_STATIC));
}

int Statement::columnCount() const {
    return sqlite3_column_count(handle_);
}

std::string_view Statement::columnName(int column) const {
    const char* name = sqlite3_column_name(handle_, column);
    return name != nullptr ? std::string_view(name) : std::string_view();
}

ColumnType Statement::columnType(int column) const {
    switch (sqlite3_column_type(handle_, column)) {
        case SQLITE_INTEGER:
            return ColumnType::integer;
        case SQLITE_FLOAT:
            return ColumnType::real;
        case SQLITE_TEXT:
            return ColumnType::text;
        case SQLITE_BLOB:
            return ColumnType::blob;
        default:
            // SQLITE_NULL, and any code not listed above, reads as null.
            return ColumnType::null;
    }
}

std::int64_t Statement::columnInt64(int column) const {
    return sqlite3_column_int64(handle_, column);
}

double Statement::columnDouble(int column) const {
    return sqlite3_column_double(handle_, column);
}

// The view points into SQLite's memory and stays valid only until the next step, reset or
// finalize; callers must copy it to keep it. A NULL column gives an empty view, just like empty
// text.
std::string_view Statement::columnText(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
    if (text == nullptr) {
        return {};
    }
    // Bounded by the length SQLite reports, not by a terminator the text may hold earlier.
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(handle_, column))};
}

Result<Connection> Connection::open(const std::filesystem::path& file) {
    sqlite3* handle = nullptr;
    // Its owner keeps it to one thread at a time, so SQLite's own lock around every call would
    // only cost.
    const int code =
        sqlite3_open_v2(file.c_str(), &handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // A failed open may still have allocated a handle; it is closed after errorOf has read its
    // message.
    if (code != SQLITE_OK) {
        Error error = errorOf(handle, code);
        sqlite3_close(handle);
        return error;
    }
    // Turns off extended codes, so every Error carries a primary code, for example
    // SQLITE_CONSTRAINT rather than one of its extended variants.
    sqlite3_extended_result_codes(handle, 0);
    // Another connection writing (a tool reading the file, a checkpoint) makes SQLite wait a
    // while for its lock instead of failing the statement at once.
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    return Connection(handle);
}

Connection::Connection(Connection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // Closes the handle this connection held before taking the other's; the self-check
        // prevents closing the handle it would keep.
        sqlite3_close(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    // Every Statement is gone by now, so the close cannot be refused as busy.
    sqlite3_close(handle_);
}

// Prepares only the first statement in the text; tail marks where that statement ended. Empty or
// blank text prepares with SQLITE_OK but yields a null handle, which is reported as misuse.
Result<Statement> Connection::prepare(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return Error{std::string(kErrorDomain), SQLITE_TOOBIG, "statement too long"};
    }
    sqlite3_stmt* handle = nullptr;
    const char* tail = nullptr;
    const int code =
        sqlite3_prepare_v2(handle_, text.data(), static_cast<int>(text.size()), &handle, &tail);
    if (code != SQLITE_OK) {
        return errorOf(handle_, code);
    }
    // Wrapped before the checks, so on either error below the Statement's destructor finalizes
    // what was prepared.
    Statement statement(handle_, handle);
    if (handle == nullptr) {
        return Error{std::string(kErrorDomain), SQLITE_MISUSE, "no statement in the text"};
    }
    // "SELECT 1; " passes, while "SELECT 1; SELECT 2" fails, and the message quotes the text left
    // over.
    if (tail != nullptr && !onlyBlanks(tail, text.data() + text.size())) {
        return Error{
            std::string(kErrorDomain), SQLITE_MISUSE,
            "text after the first statement: " + std::string(tail, text.data() + text.size())};
    }
    return statement;
}

// Runs one statement to completion, stepping past and discarding any rows, and returns the first
// failing step's error.
Result<void> Connection::execute(std::string_view text) {
    auto statement = prepare(text);
    if (!statement) {
        return statement.error();
    }
    for (;;) {
        auto row = statement->step();
        if (!row) {
            return row.error();
        }
        if (!*row) {
            return {};
        }
    }
}

std::int64_t Connection::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(handle_);
}

// Counts the rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
std::int64_t Connection::changes() const {
    return sqlite3_changes64(handle_);
}

// SQLite is in autocommit mode outside an explicit transaction, so 0 means a BEGIN is still open.
bool Connection::inTransaction() const {
    return sqlite3_get_autocommit(handle_) == 0;
}

}  // namespace platform::sql
