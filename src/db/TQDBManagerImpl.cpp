/*
 * Runs the application's statements on one SQLite connection, opened on first use and guarded by
 * mutex_. Each public method takes the lock and goes through a Locked helper. That helper opens
 * and checks the file through connectionLocked, runs a raw or kept statement, then passes the
 * outcome to settleLocked, which reconciles it with transaction()'s state. A failed integrity
 * check or open, once recorded in refusal_ by check(), makes every later call fail for the rest of
 * the run. relationships_ remembers the join tables made this run under both name orders.
 */
#include "db/TQDBManagerImpl.h"

#include <cctype>
#include <system_error>
#include <utility>

#include "db/TQDBObject.h"
#include "logging/LGLog.h"
#include "platform/foundation/Container.h"

using platform::Error;
using platform::Result;
using platform::sql::ColumnType;

namespace {

constexpr std::string_view kDomain = "TQDBManagerImpl";

// Maps the column's storage type to the cell's kind, reading blobs as text. A NULL column returns
// the cell as default-constructed, without reading its text.
TQDBCell cellOf(const platform::sql::Statement& statement, int column) {
    TQDBCell cell;
    switch (statement.columnType(column)) {
        case ColumnType::integer:
            cell.kind = TQDBCell::Kind::integer;
            cell.integer = statement.columnInt64(column);
            break;
        case ColumnType::real:
            cell.kind = TQDBCell::Kind::real;
            cell.real = statement.columnDouble(column);
            break;
        case ColumnType::text:
        case ColumnType::blob:
            cell.kind = TQDBCell::Kind::text;
            break;
        case ColumnType::null:
            return cell;
    }
    // Numbers too, for the text properties that read them.
    cell.text = statement.columnText(column);
    return cell;
}

// BEGIN, COMMIT and their kin: a transaction is transaction()'s, never a raw statement's.
bool isTransactionControl(std::string_view text) {
    // Only the first alphabetic word counts. "  begin transaction" gives "BEGIN" and is refused,
    // while "BEGINNING" or text starting with a symbol gives no match.
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
        return false;
    }
    std::string word;
    for (std::size_t i = start;
         i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])); ++i) {
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
    return word == "BEGIN" || word == "COMMIT" || word == "END" || word == "ROLLBACK" ||
           word == "SAVEPOINT" || word == "RELEASE";
}

Error refused(std::string_view text) {
    LG_VERBOSE("TQDBManagerImpl: %@ refused: a batch runs in transaction()", text);
    // Code 5 marks a statement turned away before it was prepared.
    return Error{std::string(kDomain), 5, "transaction statements run in transaction()"};
}

// Steps a statement that returns no row to its end.
Result<void> runToEnd(platform::sql::Statement& statement) {
    // One step is enough: a statement that yields a row fails with code 3, so a SELECT cannot pass
    // through the write path.
    auto row = statement.step();
    if (!row) {
        return row.error();
    }
    if (*row) {
        return Error{std::string(kDomain), 3, "the statement returned rows"};
    }
    return {};
}

Result<void> eachRow(platform::sql::Statement& statement,
                     const std::function<void(const TQDBResultRow&)>& onRow) {
    // One row object is built over the statement and shows its current row at each call, so onRow
    // must not keep it. A step error stops the walk after the rows already delivered.
    const TQDBResultRow row(statement);
    for (;;) {
        auto stepped = statement.step();
        if (!stepped) {
            return stepped.error();
        }
        if (!*stepped) {
            return {};
        }
        onRow(row);
    }
}

using Bindings = std::vector<TQDBQueryBuilder::Binding>;

// The row's values but ID, in order, then the ID: the parameters of the builder's statements.
Bindings bindingsOf(const TQDBRow& values, std::optional<std::int64_t> id) {
    // Example: values {ID:7, name:"a", age:3} with id 7 give [name, age, 7], in the row's own
    // iteration order; an ID among the values is never bound twice.
    Bindings bindings;
    bindings.reserve(values.size() + 1);
    for (const auto& [name, value] : values) {
        if (name != "ID") {
            bindings.push_back(TQDBQueryBuilder::bindingOf(value));
        }
    }
    if (id) {
        bindings.push_back(TQDBQueryBuilder::bindingOf(TQDBValue(*id)));
    }
    return bindings;
}

// Texts are lent, not copied: the bindings must outlive the statement's run, up to its reset.
Result<void> bindAll(platform::sql::Statement& statement, const Bindings& bindings) {
    // SQLite numbers parameters from 1. A binding that is not text is bound as NULL.
    int parameter = 0;
    for (const auto& binding : bindings) {
        ++parameter;
        Result<void> bound;
        if (const auto* text = std::get_if<std::string>(&binding)) {
            bound = statement.bindBorrowedText(parameter, *text);
        } else {
            bound = statement.bindNull(parameter);
        }
        if (!bound) {
            return bound;
        }
    }
    return {};
}

// Only these types accept a NULL column; for the others fill() leaves the record's value as it
// was.
bool canBeNone(TQDBType type) {
    return type == TQDBType::String || type == TQDBType::Number;
}

}  // namespace

// The ID column goes to setID, truncated to 32 bits. Columns the schema does not know are skipped,
// as are NULLs that canBeNone rejects.
void TQDBResultRow::fill(TQDBObject& record) const {
    const TQDBSchema& schema = record.schema();
    const int columns = statement_.columnCount();
    for (int column = 0; column < columns; ++column) {
        const std::string_view name = statement_.columnName(column);
        const TQDBCell cell = cellOf(statement_, column);
        if (name == "ID") {
            if (cell.kind != TQDBCell::Kind::null) {
                record.setID(static_cast<std::uint32_t>(cell.integer));
            }
            continue;
        }
        const TQDBProperty* property = schema.find(name);
        if (property == nullptr ||
            (cell.kind == TQDBCell::Kind::null && !canBeNone(property->type))) {
            continue;
        }
        property->set(record, cell);
    }
}

// Nothing is opened here; the file is first touched by connectionLocked.
TQDBManagerImpl::TQDBManagerImpl(std::filesystem::path databasePath)
    : databasePath_(std::move(databasePath)) {}

TQDBManagerImpl::~TQDBManagerImpl() = default;

TQDBManagerImpl& TQDBManagerImpl::getSharedInstance() {
    // The fallback lives in the current container's documents folder and is made once, on first
    // use.
    return installedOr([]() -> TQDBManagerImpl& {
        static TQDBManagerImpl fallback(platform::Container::current().documents() / kFileName);
        return fallback;
    });
}

// A recorded refusal wins over everything. A failed open is not recorded here, so the next call
// tries again.
Result<platform::sql::Connection*> TQDBManagerImpl::connectionLocked() {
    if (refusal_) {
        return *refusal_;
    }
    if (connection_) {
        return &*connection_;
    }
    std::error_code ignored;
    // The error is dropped because open() reports any resulting failure itself.
    std::filesystem::create_directories(databasePath_.parent_path(), ignored);
    auto opened = platform::sql::Connection::open(databasePath_);
    if (!opened) {
        LG_VERBOSE("TQDBManagerImpl: cannot open %@: %@", databasePath_.string(),
                   opened.error().message);
        return Error{std::string(kDomain), 2,
                     "the database does not open: " + opened.error().message};
    }
    // The connection must be in place before the check, because checkLocked reads through
    // readLocked, which calls back into this method and now gets it. A failed check keeps the
    // connection but sets refusal_.
    connection_.emplace(std::move(opened).value());
    // A damaged file is refused before any statement reaches it.
    if (auto checked = checkLocked(); !checked) {
        return checked.error();
    }
    return &*connection_;
}

// Reconciles the outcome with the transaction state. A failure inside transaction() marks the
// whole transaction to roll back. Outside it, a transaction a statement left open is rolled back
// and reported. Inside it, a statement that closed the transaction also marks it failed.
Result<void> TQDBManagerImpl::settleLocked(Result<void> outcome) {
    if (!outcome && transactionDepth_ > 0) {
        failedInTransaction_ = true;
    }
    // Callers reach here only after connectionLocked succeeded, so connection_ is set.
    const bool open = connection_->inTransaction();
    if (transactionDepth_ == 0 && open) {
        LG_VERBOSE("TQDBManagerImpl: rolled back the transaction a statement left open");
        (void)connection_->execute("ROLLBACK");
        return Error{std::string(kDomain), 1, "a transaction belongs in transaction()"};
    }
    if (transactionDepth_ > 0 && !open) {
        failedInTransaction_ = true;
        LG_VERBOSE("TQDBManagerImpl: a statement ended the transaction it ran in");
        return Error{std::string(kDomain), 1, "a transaction belongs in transaction()"};
    }
    return outcome;
}

// Prepares the text anew on every call, binds nothing and returns the connection's count of
// changed rows.
Result<std::int64_t> TQDBManagerImpl::writeLocked(std::string_view text) {
    auto opened = connectionLocked();
    if (!opened) {
        return opened.error();
    }
    platform::sql::Connection* connection = *opened;
    Result<void> outcome;
    std::int64_t changes = 0;
    // A refused control statement is still settled, so inside a transaction it marks the
    // transaction failed.
    if (isTransactionControl(text)) {
        outcome = refused(text);
    } else if (auto statement = connection->prepare(text); !statement) {
        outcome = statement.error();
    } else if (outcome = runToEnd(*statement); outcome) {
        changes = connection->changes();
    }
    if (auto settled = settleLocked(std::move(outcome)); !settled) {
        return settled.error();
    }
    return changes;
}

Result<std::int64_t> TQDBManagerImpl::writeKeptLocked(std::string_view text, const TQDBRow& values,
                                                      std::optional<std::int64_t> id) {
    auto opened = connectionLocked();
    if (!opened) {
        return opened.error();
    }
    platform::sql::Connection* connection = *opened;
    Result<void> outcome;
    std::int64_t changes = 0;
    // Declared before the taken statement so that it outlives the statement's run, as bindAll's
    // borrowed texts require.
    const Bindings bindings = bindingsOf(values, id);
    if (auto statement = statements_.take(*connection, text); !statement) {
        outcome = statement.error();
    } else {
        outcome = bindAll(**statement, bindings);
        if (outcome) {
            outcome = runToEnd(**statement);
        }
        if (outcome) {
            changes = connection->changes();
        } else {
            // The kept statement is told of the failure; its cache decides what becomes of it.
            statement->failed();
        }
    }
    if (auto settled = settleLocked(std::move(outcome)); !settled) {
        return settled.error();
    }
    return changes;
}

// Raw text, prepared each time; rows go to onRow as they are stepped.
Result<void> TQDBManagerImpl::readLocked(std::string_view text,
                                         const std::function<void(const TQDBResultRow&)>& onRow) {
    auto opened = connectionLocked();
    if (!opened) {
        return opened.error();
    }
    platform::sql::Connection* connection = *opened;
    Result<void> outcome;
    if (isTransactionControl(text)) {
        outcome = refused(text);
    } else if (auto statement = connection->prepare(text); !statement) {
        outcome = statement.error();
    } else {
        outcome = eachRow(*statement, onRow);
    }
    return settleLocked(std::move(outcome));
}

// Uses a kept statement whose only parameter is the row's ID.
Result<void> TQDBManagerImpl::readKeptLocked(
    std::string_view text, std::int64_t id,
    const std::function<void(const TQDBResultRow&)>& onRow) {
    auto opened = connectionLocked();
    if (!opened) {
        return opened.error();
    }
    platform::sql::Connection* connection = *opened;
    Result<void> outcome;
    const Bindings bindings = bindingsOf({}, id);
    if (auto statement = statements_.take(*connection, text); !statement) {
        outcome = statement.error();
    } else {
        outcome = bindAll(**statement, bindings);
        if (outcome) {
            outcome = eachRow(**statement, onRow);
        }
        if (!outcome) {
            statement->failed();
        }
    }
    return settleLocked(std::move(outcome));
}

// Callers learn only whether the read succeeded; rows already passed to onRow stay delivered on
// failure.
bool TQDBManagerImpl::readRows(std::string_view text,
                               const std::function<void(const TQDBResultRow&)>& onRow) {
    std::lock_guard lock(mutex_);
    return readLocked(text, onRow).ok();
}

bool TQDBManagerImpl::readRowsById(std::string_view table, std::int64_t id,
                                   const std::function<void(const TQDBResultRow&)>& onRow) {
    // The text is formed outside the lock; only the database work is serialised.
    const std::string text = TQDBQueryBuilder::formSelectStatementGivenId(table);
    std::lock_guard lock(mutex_);
    return readKeptLocked(text, id, onRow).ok();
}

// A file that does not open becomes a standing refusal here, unlike a plain connectionLocked
// failure. A refusal set by checkLocked during the open already names the file and is returned as
// it is.
Result<void> TQDBManagerImpl::check() {
    std::lock_guard lock(mutex_);
    if (refusal_) {
        return *refusal_;
    }
    // The connection reads the file through as it opens: too dear to repeat, a passed check
    // stands for this run.
    auto opened = connectionLocked();
    if (opened) {
        return {};
    }
    if (refusal_) {
        return *refusal_;
    }
    return refuseLocked(Error{opened.error().domain, opened.error().code,
                              databasePath_.string() + ": " + opened.error().message});
}

Result<void> TQDBManagerImpl::checkLocked() {
    std::string verdict;
    // quick_check(1) stops at the first problem. Its single text row is "ok" for a sound file, and
    // a read with no row leaves verdict empty, which also refuses.
    auto read = readLocked("PRAGMA quick_check(1)", [&verdict](const TQDBResultRow& row) {
        verdict = row.statement().columnText(0);
    });
    if (!read) {
        return refuseLocked(Error{read.error().domain, read.error().code,
                                  databasePath_.string() + ": " + read.error().message});
    }
    if (verdict != "ok") {
        // 11: SQLite's own code for a damaged file.
        return refuseLocked(
            Error{std::string(kDomain), 11, databasePath_.string() + " is damaged: " + verdict});
    }
    return {};
}

Result<void> TQDBManagerImpl::refuseLocked(Error why) {
    // Replaces any earlier refusal and returns a copy of it.
    refusal_ = std::move(why);
    // SQLite writes into a damaged file with a good header as into any other: only refusing
    // every later statement keeps it as it is.
    LG_VERBOSE("TQDBManagerImpl: every statement is refused from now on: %@", refusal_->message);
    return *refusal_;
}

// Any text goes through the write path, so it must yield no rows and must not be a transaction
// statement.
bool TQDBManagerImpl::createTable(std::string_view text) {
    std::lock_guard lock(mutex_);
    return writeLocked(text).ok();
}

// The lock is taken inside createTable; the log line is written after it is released.
bool TQDBManagerImpl::createModel(const TQDBSchema& schema) {
    const auto columns = schema.columns();
    const bool created = createTable(TQDBQueryBuilder::formCreateTableQuery(schema.table, columns));
    if (created) {
        LG_VERBOSE("Table Created/Found: %@\n", schema.table);
    } else {
        LG_VERBOSE("Unable to create/find: %@\n", schema.table);
    }
    return created;
}

// Kinds below 2 succeed without any table, and kinds above 2 fail. For kind 2, class1 "Buddy" and
// class2 "Event" give table "Buddy_Event" with columns buddyID and eventID, then the extra
// columns.
bool TQDBManagerImpl::createRelationship(int kind, std::string_view class1, std::string_view class2,
                                         std::span<const TQDBColumnDef> extraColumns) {
    if (kind < 2) {
        return true;
    }
    if (kind != 2) {
        return false;
    }
    const std::string name = std::string(class1) + "_" + std::string(class2);
    const std::string reverse = std::string(class2) + "_" + std::string(class1);
    std::lock_guard lock(mutex_);
    // A pair already made this run in either order returns false without touching the database.
    if (relationships_.contains(name) || relationships_.contains(reverse)) {
        return false;
    }
    auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return out;
    };
    std::vector<TQDBColumnDef> columns{{lower(class1) + "ID", "INTEGER"},
                                       {lower(class2) + "ID", "INTEGER"}};
    columns.insert(columns.end(), extraColumns.begin(), extraColumns.end());
    if (!writeLocked(TQDBQueryBuilder::formCreateTableQuery(name, columns))) {
        return false;
    }
    // Both orders point to the same table, so getJoinTableName finds it whichever class comes
    // first.
    relationships_[name] = name;
    relationships_[reverse] = name;
    return true;
}

// Knows only the tables created through createRelationship during this run.
std::optional<std::string> TQDBManagerImpl::getJoinTableName(std::string_view class1,
                                                             std::string_view class2) const {
    std::lock_guard lock(mutex_);
    const auto found = relationships_.find(std::string(class1) + "_" + std::string(class2));
    if (found == relationships_.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool TQDBManagerImpl::save(TQDBObject& record) {
    // ID 0 means the record was never stored, so it is inserted instead.
    if (record.ID() == 0) {
        return saveAsNew(record);
    }
    const TQDBSchema& schema = record.schema();
    const TQDBRow values = schema.values(record);
    auto text = TQDBQueryBuilder::formUpdateStatementGivenId(schema.table, values, record.ID());
    std::lock_guard lock(mutex_);
    Result<std::int64_t> changed =
        text ? writeKeptLocked(*text, values, record.ID()) : Result<std::int64_t>(text.error());
    // An UPDATE that matched nothing is a success to SQLite, so it is turned into error 4 here.
    // Because settleLocked has already run, the transaction flag is set by hand so that
    // transaction() rolls back.
    if (changed && *changed == 0) {
        // The row went meanwhile: nothing was stored.
        changed = Error{std::string(kDomain), 4, "no row with ID " + std::to_string(record.ID())};
        if (transactionDepth_ > 0) {
            failedInTransaction_ = true;
        }
    }
    if (!changed) {
        LG_VERBOSE("TQDBManagerImpl: save failed:  %s", changed.error().message);
        return false;
    }
    return true;
}

bool TQDBManagerImpl::saveAsNew(TQDBObject& record) {
    const TQDBSchema& schema = record.schema();
    const TQDBRow values = schema.values(record);
    auto text = TQDBQueryBuilder::formInsertStatement(schema.table, values);
    std::lock_guard lock(mutex_);
    const Result<std::int64_t> inserted =
        text ? writeKeptLocked(*text, values, std::nullopt) : Result<std::int64_t>(text.error());
    if (!inserted) {
        LG_VERBOSE("TQDBManagerImpl: saveAsNew failed:  %s", inserted.error().message);
        return false;
    }
    // Read under the same lock right after the insert, so no other statement from this manager can
    // have changed it. Truncated to 32 bits like every ID.
    record.setID(static_cast<std::uint32_t>(connection_->lastInsertRowId()));
    return true;
}

bool TQDBManagerImpl::remove(TQDBObject& record) {
    const auto text = TQDBQueryBuilder::formDeleteStatementGivenId(record.schema().table);
    std::lock_guard lock(mutex_);
    // Unlike save(), a delete that matched no row still counts as success.
    if (!writeKeptLocked(text, {}, record.ID())) {
        return false;
    }
    // Reset to 0 so that a later save() inserts the record anew.
    record.setID(0);
    return true;
}

bool TQDBManagerImpl::update(std::string_view table, const TQDBRow& values,
                             std::optional<std::string_view> where, const Args& whereArgs) {
    // The formed text then runs as it is through writeLocked, with no bound parameters.
    auto text = TQDBQueryBuilder::formUpdateQuery(table, values, where, whereArgs);
    if (!text) {
        LG_VERBOSE("TQDBManagerImpl: update failed:  %s", text.error().message);
        return false;
    }
    std::lock_guard lock(mutex_);
    return writeLocked(*text).ok();
}

bool TQDBManagerImpl::insert(std::string_view table, const TQDBRow& values) {
    // Unlike update(), the values are bound to a kept statement. The new row's ID is not written
    // anywhere; getLastInsertId reads it.
    auto text = TQDBQueryBuilder::formInsertStatement(table, values);
    if (!text) {
        LG_VERBOSE("TQDBManagerImpl: insert failed:  %s", text.error().message);
        return false;
    }
    std::lock_guard lock(mutex_);
    return writeKeptLocked(*text, values, std::nullopt).ok();
}

bool TQDBManagerImpl::remove(std::string_view table, std::optional<std::string_view> where,
                             const Args& whereArgs) {
    auto text = TQDBQueryBuilder::formDeleteQuery(table, where, whereArgs);
    // rawDeleteQuery takes the lock, so none is taken here.
    return text && rawDeleteQuery(*text);
}

std::int64_t TQDBManagerImpl::getLastInsertId() {
    std::lock_guard lock(mutex_);
    // 0 when nothing has opened the connection yet.
    return connection_ ? connection_->lastInsertRowId() : 0;
}

std::optional<std::vector<platform::Dictionary>> TQDBManagerImpl::rawSelectQuery(
    std::string_view text) {
    // NULL columns are left out and every other value is read as text. Both a failed read and an
    // empty result give nullopt.
    std::vector<platform::Dictionary> rows;
    const bool ran = readRows(text, [&](const TQDBResultRow& row) {
        const auto& statement = row.statement();
        platform::Dictionary columns;
        for (int column = 0; column < statement.columnCount(); ++column) {
            if (statement.columnType(column) != ColumnType::null) {
                columns.set(std::string(statement.columnName(column)),
                            std::string(statement.columnText(column)));
            }
        }
        rows.push_back(std::move(columns));
    });
    if (!ran || rows.empty()) {
        return std::nullopt;
    }
    return rows;
}

bool TQDBManagerImpl::rawDeleteQuery(std::string_view text) {
    std::lock_guard lock(mutex_);
    return writeLocked(text).ok();
}

std::uint32_t TQDBManagerImpl::rawCountQuery(std::string_view text) {
    std::optional<std::int64_t> count;
    // Only the first column of the first row counts. A failed read or no row gives 0, and the
    // count is truncated to 32 bits.
    const bool ran = readRows(text, [&](const TQDBResultRow& row) {
        if (!count && row.statement().columnCount() > 0) {
            count = row.statement().columnInt64(0);
        }
    });
    return ran ? static_cast<std::uint32_t>(count.value_or(0)) : 0;
}

bool TQDBManagerImpl::transaction(const std::function<bool()>& body) {
    // The lock is held for the whole body, so statements from other threads wait until the
    // transaction ends.
    std::lock_guard lock(mutex_);
    // A nested call joins the outer transaction without a savepoint: its false result marks the
    // outer one failed, and the whole outer transaction rolls back.
    if (transactionDepth_ > 0) {
        const bool ok = body();
        failedInTransaction_ = failedInTransaction_ || !ok;
        return ok;
    }
    auto opened = connectionLocked();
    if (!opened) {
        return false;
    }
    platform::sql::Connection* connection = *opened;
    if (auto begun = connection->execute("BEGIN"); !begun) {
        LG_VERBOSE("TQDBManagerImpl: transaction failed:  %s", begun.error().message);
        return false;
    }
    // The depth is only ever 0 or 1; nested calls never raise it.
    transactionDepth_ = 1;
    failedInTransaction_ = false;
    const bool ok = body();
    // Cleared before COMMIT or ROLLBACK, which run on the connection directly rather than through
    // settleLocked.
    transactionDepth_ = 0;
    // Commits only when the body returned true, no statement failed and the transaction is still
    // open. For example, a save() that found no row makes this false and leads to rollback.
    if (ok && !failedInTransaction_ && connection->inTransaction()) {
        if (auto committed = connection->execute("COMMIT"); committed) {
            return true;
        } else {
            LG_VERBOSE("TQDBManagerImpl: transaction failed:  %s", committed.error().message);
        }
    }
    // Covers a body that failed and a COMMIT that failed; a transaction already closed by SQLite
    // is left alone.
    if (connection->inTransaction()) {
        (void)connection->execute("ROLLBACK");
    }
    return false;
}
