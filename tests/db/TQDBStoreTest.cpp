/*
 * Tests the record store end to end: records of several types are saved and read back through
 * their own methods, through TQDBManager and through the fixture's engine_, and the results are
 * checked three ways. Values are compared in memory, in the SQLite file through the shell helper,
 * and in the statements recorded in log_. The fixture's constructor creates the three tables most
 * tests use, so every record save below has a table to write to. Other tables are made inside the
 * tests that need them. Some tables are dropped on purpose to show how the store fails and
 * recovers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "db/DBFixture.h"
#include "db/DamagedDatabase.h"
#include "db/TQDBManager.h"
#include "db/TQDBRecords.h"
#include "platform/foundation/FileSystem.h"

namespace db_test {
namespace {

// Spells each byte as two uppercase hexadecimal digits, high half first, the same form SQLite's
// hex() gives, so stored text can be compared byte for byte. For example 'A' (0x41) gives "41" and
// a byte 0xC3 gives c >> 4 = 12, 'C', then c & 15 = 3, "C3". Reading bytes as unsigned char keeps
// bytes above 127 from turning negative before the shift. An empty text gives an empty result.
std::string hex(const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class TQDBStoreTest : public DBTest {
protected:
    // Creates the tables of the three record types the tests save. EXPECT rather than ASSERT
    // records a failure but still lets the test run.
    TQDBStoreTest() {
        TQDBManager store = TQDBManager::getSharedInstance();
        EXPECT_TRUE(store.createModel(TQDBAllTypes::tableSchema()));
        EXPECT_TRUE(store.createModel(TQDBGeneralMessage::tableSchema()));
        EXPECT_TRUE(store.createModel(TQDBLog::tableSchema()));
    }

    // Sets templateId and checked to the same id, so either column tells the rows apart. Both
    // strings are moved into the optional text properties.
    static TQDBGeneralMessage text(std::int32_t id, std::string body, std::string model) {
        TQDBGeneralMessage message;
        message.templateId = id;
        message.checked = id;
        message.body = std::move(body);
        message.modelNumber = std::move(model);
        return message;
    }
};

// Saves one record per row of extremes and reads each back by its ID, requiring every property to
// come back exactly at its own width.
TEST_F(TQDBStoreTest, EveryPropertyTypeReadsBackAtItsWidthAndValue) {
    struct Row {
        bool flag;
        char letter;
        double real;
        std::int32_t whole;
        std::uint32_t unsignedWhole;
        float single;
        std::int64_t wide;
        std::uint64_t unsignedWide;
        std::int16_t narrow;
        std::optional<std::string> text;
        std::optional<double> number;
    };
    // The rows reach each integer's limits, unsigned values above the signed range (4294967295,
    // 2147483648, the uint64 maximum), -0.0 and 1e-300. They also include quotes and a newline,
    // non-ASCII text, an empty text beside a none one, and none for the optional number.
    // 9007199254740993 is 2^53 + 1, which no double holds exactly, so it survives only if it never
    // passes through a double.
    const Row rows[] = {
        {true, 'A', 1700000000.123456, -7, 4294967295u, 0.1f,
         std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(),
         -32768, "How's it going?\nLine 2 \"quoted\"", 0.1},
        {false, -5, -0.0, std::numeric_limits<std::int32_t>::max(), 0, -3.25e38f,
         std::numeric_limits<std::int64_t>::max(), 9007199254740993u, 32767,
         "Grüße, 你好 🙂 ' -- ;", std::nullopt},
        {false, 0, 1e-300, 0, 2147483648u, 0, 0, 0, 0, std::string(), 12.0},
        {true, 'z', 5.0, 1, 1, 1, 1, 1, 1, std::nullopt, -1e300},
    };
    std::vector<std::uint32_t> ids;
    for (const Row& row : rows) {
        TQDBAllTypes record;
        record.flag = row.flag;
        record.letter = row.letter;
        record.real = row.real;
        record.whole = row.whole;
        record.unsignedWhole = row.unsignedWhole;
        record.single = row.single;
        record.wide = row.wide;
        record.unsignedWide = row.unsignedWide;
        record.narrow = row.narrow;
        record.text = row.text;
        record.number = row.number;
        // A successful save gives the record a non-zero ID, which is kept to read the same row
        // back.
        ASSERT_TRUE(record.save());
        ASSERT_NE(record.ID(), 0u);
        ids.push_back(record.ID());
    }
    // Rows are read back in the order they were saved, so ids[i] pairs with rows[i].
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto read = TQDBAllTypes::getById(ids[i]);
        ASSERT_TRUE(read.has_value()) << i;
        const Row& row = rows[i];
        EXPECT_EQ(read->ID(), ids[i]);
        EXPECT_EQ(read->flag, row.flag) << i;
        EXPECT_EQ(read->letter, row.letter) << i;
        // Doubles and floats are compared exactly: the stored value must round-trip bit for bit,
        // not just come close.
        EXPECT_EQ(read->real, row.real) << i;
        EXPECT_EQ(read->whole, row.whole) << i;
        EXPECT_EQ(read->unsignedWhole, row.unsignedWhole) << i;
        EXPECT_EQ(read->single, row.single) << i;
        EXPECT_EQ(read->wide, row.wide) << i;
        EXPECT_EQ(read->unsignedWide, row.unsignedWide) << i;
        EXPECT_EQ(read->narrow, row.narrow) << i;
        EXPECT_EQ(read->text, row.text) << i;
        EXPECT_EQ(read->number, row.number) << i;
    }
    // SQLite's own shell sees the same: numbers as numbers of their column's type, texts as
    // written, a missing text as NULL.
    EXPECT_EQ(shell("SELECT typeof(flag), typeof(letter), typeof(real), typeof(whole), "
                    "typeof(unsignedWhole), typeof(wide), typeof(text), typeof(number) FROM "
                    "TQDBAllTypes WHERE ID = " +
                    std::to_string(ids[0])),
              std::vector<std::string>{"integer|text|real|integer|integer|integer|text|real"});
    // The unsigned 32-bit maximum is stored as 4294967295 rather than wrapped to -1, and the int64
    // minimum is exact. Comparing SQLite's hex(text) with hex() of the written text shows the
    // quotes and newline are stored as written, not escaped.
    EXPECT_EQ(shell("SELECT unsignedWhole, wide, hex(text) FROM TQDBAllTypes WHERE ID = " +
                    std::to_string(ids[0])),
              std::vector<std::string>{"4294967295|-9223372036854775808|" + hex(*rows[0].text)});
    // The non-ASCII and SQL-punctuation text of the second row is stored byte for byte too.
    EXPECT_EQ(shell("SELECT hex(text) FROM TQDBAllTypes WHERE ID = " + std::to_string(ids[1])),
              std::vector<std::string>{hex(*rows[1].text)});
    // Only the fourth row has a none text; the third row's empty string is stored as an empty
    // text, not as NULL, so the count is 1.
    EXPECT_EQ(shell("SELECT count(*) FROM TQDBAllTypes WHERE text IS NULL"),
              std::vector<std::string>{"1"});
}

// A none text property is not written as NULL. It is left out of the INSERT and, as shown here,
// out of the UPDATE too.
TEST_F(TQDBStoreTest, ANoneTextIsLeftOutOfTheStatement) {
    TQDBGeneralMessage message = text(1, "first", "M");
    ASSERT_TRUE(message.save());
    message.body.reset();
    message.checked = 9;
    ASSERT_TRUE(message.save());
    // Out of the update too: the stored text stays.
    const auto read = TQDBGeneralMessage::getById(message.ID());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->body, "first");
    EXPECT_EQ(read->checked, 9);
    // The logged update names only the columns that have values, each as a quoted literal, with
    // the record's ID in the WHERE.
    EXPECT_EQ(log_->after("formUpdateQueryGivenId: ").back(),
              "UPDATE TQDBGeneralMessage SET _id = '1', checked = '9', model_number = 'M' WHERE "
              "ID='" +
                  std::to_string(message.ID()) + "' ");

    // A default message still has integer properties to write, so it saves even with both texts
    // none, and they read back as none.
    TQDBGeneralMessage empty;
    ASSERT_TRUE(empty.save());
    const auto none = TQDBGeneralMessage::getById(empty.ID());
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->body, std::nullopt);
    EXPECT_EQ(none->modelNumber, std::nullopt);
}

// The statement that is logged is the one that runs: the logged INSERT doubles the apostrophe,
// while the file holds the text with a single one.
TEST_F(TQDBStoreTest, TheStatementsRunAreTheOnesLogged) {
    TQDBLog log;
    log.encBodyStr = "it's";
    ASSERT_TRUE(log.save());
    EXPECT_EQ(TQDBLog::count(), 1);
    EXPECT_EQ(log_->after("formInsertQuery: "),
              std::vector<std::string>{"INSERT INTO TQDBLog (enc_body_str) VALUES ('it''s')"});
    EXPECT_EQ(log_->after("formCountQuery: "),
              std::vector<std::string>{"SELECT COUNT(*) AS countResult FROM TQDBLog"});
    // The creation line is logged by the fixture's constructor, before the test body runs.
    EXPECT_TRUE(log_->logged("Table Created/Found: TQDBLog\n"));
    EXPECT_EQ(shell("SELECT ID, enc_body_str FROM TQDBLog"),
              std::vector<std::string>{std::to_string(log.ID()) + "|it's"});
}

// Once the row is removed, saving the record (which still holds its ID) fails instead of inserting
// a new row. The record keeps its ID and the failure is logged.
TEST_F(TQDBStoreTest, SavingARecordWhoseRowWentFails) {
    TQDBGeneralMessage message = text(1, "a", "M");
    ASSERT_TRUE(message.save());
    const std::uint32_t id = message.ID();
    ASSERT_TRUE(TQDBGeneralMessage::removeByID(id));
    message.body = "b";
    EXPECT_FALSE(message.save());
    EXPECT_EQ(message.ID(), id);
    EXPECT_TRUE(
        log_->logged("TQDBManagerImpl: save failed:  no row with ID " + std::to_string(id)));
    // No row came back from the failed save; an empty table reads as none rather than as an empty
    // list.
    EXPECT_FALSE(TQDBGeneralMessage::getAll().has_value());
}

// Recreates the table with its columns in another order plus a column with a default. Saves,
// reads, updates and removes made afterwards must match columns by name, not by position.
TEST_F(TQDBStoreTest, KeptStatementsFollowATableMadeAgainWithItsColumnsMoved) {
    TQDBGeneralMessage first = text(1, "a", "M");
    ASSERT_TRUE(first.save());
    ASSERT_TRUE(TQDBGeneralMessage::getById(first.ID()).has_value());
    // The statements kept for the table hold no lock on it, so it can go at once.
    ASSERT_TRUE(engine_.rawDeleteQuery("DROP TABLE TQDBGeneralMessage"));
    ASSERT_TRUE(engine_.createTable(
        "CREATE TABLE TQDBGeneralMessage (model_number TEXT, extra TEXT DEFAULT 'x', body TEXT, "
        "checked INTEGER, _id INTEGER, ID INTEGER PRIMARY KEY)"));
    TQDBGeneralMessage second = text(2, "b", "N");
    ASSERT_TRUE(second.save());
    const auto read = TQDBGeneralMessage::getById(second.ID());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->templateId, 2);
    EXPECT_EQ(read->body, "b");
    EXPECT_EQ(read->modelNumber, "N");
    // In the new column order the row reads model_number N, extra x from its default, body b,
    // checked 2, _id 2, then the ID.
    EXPECT_EQ(shell("SELECT * FROM TQDBGeneralMessage"),
              std::vector<std::string>{"N|x|b|2|2|" + std::to_string(second.ID())});
    second.body = "c";
    ASSERT_TRUE(second.save());
    EXPECT_EQ(TQDBGeneralMessage::getById(second.ID())->body, "c");
    ASSERT_TRUE(second.remove());
    EXPECT_FALSE(TQDBGeneralMessage::getAll().has_value());
}

// While the table is gone, reads, updates of an existing record and inserts of a new one all fail.
// After createModel makes the table again, saving and reading work with no other step.
TEST_F(TQDBStoreTest, KeptStatementsOfATableThatWentFailUntilItIsBack) {
    TQDBGeneralMessage message = text(1, "a", "M");
    ASSERT_TRUE(message.save());
    const std::uint32_t id = message.ID();
    ASSERT_TRUE(engine_.rawDeleteQuery("DROP TABLE TQDBGeneralMessage"));
    EXPECT_FALSE(TQDBGeneralMessage::getById(id).has_value());
    EXPECT_FALSE(message.save());
    EXPECT_FALSE(text(2, "b", "M").save());
    ASSERT_TRUE(TQDBManager::getSharedInstance().createModel(TQDBGeneralMessage::tableSchema()));
    TQDBGeneralMessage again = text(3, "c", "M");
    ASSERT_TRUE(again.save());
    const auto read = TQDBGeneralMessage::getById(again.ID());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->body, "c");
}

// Inside the row callback of a running read, the store is used again. The outer read must still
// deliver its one row intact afterwards.
TEST_F(TQDBStoreTest, ARowCallbackMayUseTheStoreWhileItsKeptStatementRuns) {
    TQDBGeneralMessage first = text(1, "a", "M");
    TQDBGeneralMessage second = text(2, "b", "M");
    ASSERT_TRUE(first.save());
    ASSERT_TRUE(second.save());
    // Wide gets kCapacity + 1 columns so the second case can run one more distinct statement than
    // TQDBStatementCache::kCapacity.
    std::string wide = "CREATE TABLE Wide (ID INTEGER PRIMARY KEY";
    for (std::size_t i = 0; i <= TQDBStatementCache::kCapacity; ++i) {
        wide += ", c" + std::to_string(i);
    }
    ASSERT_TRUE(engine_.createTable(wide + ")"));
    struct Case {
        std::string what;
        std::function<void()> meanwhile;
    };
    const std::vector<Case> cases{
        {"reads another row with the same statement",
         [&] {
             const auto other = TQDBGeneralMessage::getById(second.ID());
             ASSERT_TRUE(other.has_value());
             EXPECT_EQ(other->body, "b");
         }},
        {"runs more other statements than the store keeps",
         [&] {
             // Each insert names a different column, giving kCapacity + 1 different statements
             // while the outer statement is still stepping.
             for (std::size_t i = 0; i <= TQDBStatementCache::kCapacity; ++i) {
                 EXPECT_TRUE(engine_.insert(
                     "Wide", {{"c" + std::to_string(i), static_cast<std::int64_t>(i)}}));
             }
         }},
    };
    for (const auto& [what, meanwhile] : cases) {
        SCOPED_TRACE(what);
        // Counts callback calls; reading by one ID must produce exactly one.
        int rows = 0;
        TQDBGeneralMessage read;
        EXPECT_TRUE(engine_.readRowsById(TQDBGeneralMessage::tableSchema().table, first.ID(),
                                         [&](const TQDBResultRow& row) {
                                             ++rows;
                                             // The other work runs before row.fill, so the row
                                             // must still be readable after the store ran other
                                             // statements in between.
                                             meanwhile();
                                             row.fill(read);
                                         }));
        EXPECT_EQ(rows, 1);
        EXPECT_EQ(read.ID(), first.ID());
        EXPECT_EQ(read.body, "a");
    }
}

TEST_F(TQDBStoreTest, BoundValuesAreStoredAsTheirLiteralsWere) {
    // A column without a type keeps what it is given: a quoted number stays text.
    ASSERT_TRUE(engine_.createTable("CREATE TABLE Loose (ID INTEGER PRIMARY KEY, a, b, c, d)"));
    TQDBManager store = TQDBManager::getSharedInstance();
    // The expected output shows an integer and a real both stored as text, infinity as text and
    // NaN as NULL. Each value is bound in the same form its literal would have had in a
    // statement's text.
    ASSERT_TRUE(store.insert("Loose", {{"a", std::int64_t{7}},
                                       {"b", 2.5},
                                       {"c", std::numeric_limits<double>::infinity()},
                                       {"d", std::numeric_limits<double>::quiet_NaN()}}));
    // A null pointer binds NULL, and the columns not named (c and d) are NULL too.
    ASSERT_TRUE(store.insert("Loose", {{"a", "it's"}, {"b", nullptr}}));
    EXPECT_EQ(shell("SELECT typeof(a), a, typeof(b), b, typeof(c), typeof(d) FROM Loose"),
              (std::vector<std::string>{"text|7|text|2.5|text|null", "text|it's|null||null|null"}));
}

// For each column type, the same value is inserted once by running the literal INSERT text and
// once through the bound insert, and both rows must be stored alike.
TEST_F(TQDBStoreTest, AnInfinityIsStoredTheSameBoundAsFromItsLiteral) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Case {
        std::string type;
        double value;
        std::string stored;
    };
    // An untyped or TEXT column keeps infinity as the quoted text shown. A REAL column turns that
    // text into a real infinity, in both signs.
    const std::vector<Case> cases{
        {"", kInfinity, "text|'9e999'"},     {"", -kInfinity, "text|'-9e999'"},
        {"TEXT", kInfinity, "text|'9e999'"}, {"TEXT", -kInfinity, "text|'-9e999'"},
        {"REAL", kInfinity, "real|Inf"},     {"REAL", -kInfinity, "real|-Inf"},
    };
    TQDBManager store = TQDBManager::getSharedInstance();
    for (const auto& [type, value, stored] : cases) {
        SCOPED_TRACE(type + " " + std::to_string(value));
        // The table is dropped and made again for each case, so the two rows read are always that
        // case's literal insert and bound insert, in that order by ID.
        ASSERT_TRUE(engine_.rawDeleteQuery("DROP TABLE IF EXISTS Typed"));
        ASSERT_TRUE(
            engine_.createTable("CREATE TABLE Typed (ID INTEGER PRIMARY KEY, v " + type + ")"));
        const TQDBRow row{{"v", value}};
        // The literal statement is only built here; rawDeleteQuery then runs that INSERT text.
        const auto literal = TQDBQueryBuilder::formInsertQuery("Typed", row);
        ASSERT_TRUE(literal);
        ASSERT_TRUE(engine_.rawDeleteQuery(*literal));
        ASSERT_TRUE(store.insert("Typed", row));
        EXPECT_EQ(shell("SELECT typeof(v) || '|' || quote(v) FROM Typed ORDER BY ID"),
                  (std::vector<std::string>{stored, stored}));
    }
}

// saveAsNew inserts the record again under a new ID and leaves the first row in place, so two rows
// are counted. remove deletes only the record's current row and resets its ID to 0.
TEST_F(TQDBStoreTest, SaveAsNewMovesTheRecordToANewRowAndRemoveClearsItsID) {
    TQDBGeneralMessage message = text(1, "a", "M");
    ASSERT_TRUE(message.save());
    const std::uint32_t first = message.ID();
    ASSERT_TRUE(message.saveAsNew());
    EXPECT_NE(message.ID(), first);
    EXPECT_EQ(TQDBGeneralMessage::count(std::nullopt, {}, false), 2u);
    ASSERT_TRUE(message.remove());
    EXPECT_EQ(message.ID(), 0u);
    EXPECT_EQ(TQDBGeneralMessage::count(std::nullopt, {}, false), 1u);
}

TEST_F(TQDBStoreTest, RemovingSeveralSucceedsOnlyWhenEveryRemoveDid) {
    std::vector<TQDBGeneralMessage> messages{text(1, "a", "M"), text(2, "b", "M")};
    for (auto& message : messages) {
        ASSERT_TRUE(message.save());
    }
    // Both saved messages are removed, which leaves the table empty, and that reads as none.
    EXPECT_TRUE(TQDBGeneralMessage::removeEntities(messages));
    EXPECT_FALSE(TQDBGeneralMessage::getAll().has_value());

    // A record of a class whose table does not exist cannot be removed.
    std::vector<TQDBKavoApp> apps(2);
    // TQDBKavoApp's table is never created by this fixture; one record keeps ID 0 and the other is
    // given 4.
    apps[1].setID(4);
    EXPECT_FALSE(TQDBKavoApp::removeEntities(apps));
    EXPECT_FALSE(TQDBKavoApp::remove("appPath = ?", {"x.wapp"}));
}

TEST_F(TQDBStoreTest, AValueEqualToAColumnNameIsText) {
    // setModel picks the model that the per-model reads and deletes use. The first row's body and
    // model_number are both the text "body".
    setModel("body");
    ASSERT_TRUE(text(1, "body", "body").save());
    setModel("M");
    ASSERT_TRUE(text(2, "other", "M").save());
    // Unquoted or double-quoted, 'body' would name the column and match every row.
    setModel("body");
    // Deletes the rows whose model_number equals the text "body": only the first row, since the
    // second is stored under M.
    ASSERT_TRUE(TQDBGeneralMessage::deleteForThisModelNumber());
    setModel("M");
    const auto left = TQDBGeneralMessage::getAllForThisModelNumber();
    ASSERT_TRUE(left.has_value());
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ(left->front().body, "other");
}

// A file that is no database, or a damaged one, fails the check (asked for, or the first
// operation's), which changes nothing of it, and every later statement is refused with the
// same error. A file not there yet is a new
// database, and so is a good one.
TEST_F(TQDBStoreTest, TheCheckRefusesAFileThatIsNoDatabaseOrDamagedAndKeepsItAsItIs) {
    // A row is saved into the fixture's own database first, so its check passes on a good,
    // non-empty file.
    ASSERT_TRUE(text(1, "kept", "M").save());
    ASSERT_TRUE(engine_.check());
    // Writes a damaged database file and returns its bytes, which become the third case's file
    // content.
    const std::string damaged = writeDamagedDatabase(dir_.path() / "source.db");
    const struct {
        const char* name;
        std::optional<std::string> bytes;  // none: no file
        bool usable;
    } cases[] = {
        {"absent", std::nullopt, true},
        {"no database", std::string(6000, 'g'), false},
        {"damaged", damaged, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file, named after the case, in the fixture's directory.
        const auto file = dir_.path() / (std::string(c.name) + ".db");
        if (c.bytes) {
            ASSERT_TRUE(platform::fs::writeFileAtomically(file, *c.bytes));
        }
        TQDBManagerImpl engine(file);
        const auto checked = engine.check();
        EXPECT_EQ(checked.ok(), c.usable);
        if (c.usable) {
            // A passed check stands for the run: the file is not read through again.
            std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(6000, 'g');
            EXPECT_TRUE(engine.check());
            continue;
        }
        // The error names the file it refused.
        EXPECT_NE(checked.error().message.find(file.string()), std::string::npos);
        // Writes, deletes, transactions and selects are each refused once the check failed.
        EXPECT_FALSE(engine.createTable("CREATE TABLE IF NOT EXISTS later (body TEXT)"));
        EXPECT_FALSE(engine.rawDeleteQuery("DELETE FROM notes"));
        EXPECT_FALSE(engine.transaction([] { return true; }));
        EXPECT_FALSE(engine.rawSelectQuery("SELECT 1"));
        const auto again = engine.check();
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().message, checked.error().message);
        // Unasked, the first operation reads the file through all the same.
        TQDBManagerImpl unchecked(file);
        EXPECT_FALSE(unchecked.createTable("CREATE TABLE IF NOT EXISTS later (body TEXT)"));
        const auto refused = unchecked.check();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, checked.error().message);
        // Only the two cases with bytes reach here, so c.bytes is set; the file must hold exactly
        // what was written.
        EXPECT_TRUE(*platform::fs::readFile(file) == *c.bytes) << "the file changed";
    }
}

TEST_F(TQDBStoreTest, ATransactionCommitsTogetherOrNotAtAll) {
    // The transaction commits only when the callback returns true and every statement in it
    // succeeded; here both saves succeed, so both rows are in the file.
    const bool committed =
        engine_.transaction([] { return text(1, "a", "M").save() && text(2, "b", "M").save(); });
    EXPECT_TRUE(committed);
    EXPECT_EQ(shell("SELECT count(*) FROM TQDBGeneralMessage"), std::vector<std::string>{"2"});

    // A failing statement inside rolls back the rows saved before it.
    const bool failed = engine_.transaction([] {
        TQDBGeneralMessage gone = text(3, "c", "M");
        // ID 999 has no row, so this record's save is an update of a missing row and fails. The
        // callback still returns true, and the row saved just before it is rolled back.
        gone.setID(999);
        text(4, "d", "M").save();
        gone.save();
        return true;
    });
    EXPECT_FALSE(failed);
    // The caller's own no rolls back too.
    EXPECT_FALSE(engine_.transaction([] { return text(5, "e", "M").save() && false; }));
    EXPECT_EQ(shell("SELECT count(*) FROM TQDBGeneralMessage"), std::vector<std::string>{"2"});
}

TEST_F(TQDBStoreTest, ARawBeginNeverLeavesATransactionOpen) {
    // rawQuery refuses BEGIN and returns none, so no transaction is left open behind the store's
    // back.
    EXPECT_FALSE(TQDBGeneralMessage::rawQuery("BEGIN").has_value());
    ASSERT_TRUE(text(1, "a", "M").save());
    // Had BEGIN stayed open, the row would not be in the file for another connection.
    EXPECT_EQ(shell("SELECT count(*) FROM TQDBGeneralMessage"), std::vector<std::string>{"1"});
    EXPECT_FALSE(TQDBGeneralMessage::rawQuery("COMMIT").has_value());
    // Nor can a raw COMMIT end the transaction it runs in.
    EXPECT_FALSE(engine_.transaction([] {
        const bool saved = text(2, "b", "M").save();
        TQDBGeneralMessage::rawQuery("COMMIT");
        return saved;
    }));
    EXPECT_EQ(shell("SELECT count(*) FROM TQDBGeneralMessage"), std::vector<std::string>{"1"});
}

TEST_F(TQDBStoreTest, NothingToWriteFailsRatherThanRunningBrokenText) {
    TQDBManager store = TQDBManager::getSharedInstance();
    // An insert with no columns and an update with nothing to set both fail before any statement
    // text is formed.
    EXPECT_FALSE(store.insert("TQDBLog", {}));
    EXPECT_FALSE(store.update("TQDBLog", {}, "ID = ?", {std::int64_t{1}}));
    TQDBLog none;  // its only property is a none text
    // A TQDBLog whose only property is none has no column to insert, so its save fails, its ID
    // stays 0, and the reason is logged.
    EXPECT_FALSE(none.save());
    EXPECT_EQ(none.ID(), 0u);
    EXPECT_TRUE(log_->logged("TQDBManagerImpl: saveAsNew failed:  nothing to insert into TQDBLog"));
}

TEST_F(TQDBStoreTest, TheLogQueueIsFirstInFirstOut) {
    // On an empty queue there is no first log, and deleting the first log still succeeds.
    EXPECT_FALSE(TQDBLog::getFirstLog().has_value());
    EXPECT_TRUE(TQDBLog::deleteFirstLog());
    for (const char* body : {"A", "B", "C"}) {
        TQDBLog log;
        log.encBodyStr = body;
        ASSERT_TRUE(log.save());
    }
    // A, B and C are saved in that order. The first log is A, deleteLastLog removes C, and after
    // deleteFirstLog removes A the head is B.
    EXPECT_EQ(TQDBLog::getFirstLog()->encBodyStr, "A");
    EXPECT_TRUE(TQDBLog::deleteLastLog());
    EXPECT_EQ(TQDBLog::count(), 2);
    EXPECT_TRUE(TQDBLog::deleteFirstLog());
    EXPECT_EQ(TQDBLog::getFirstLog()->encBodyStr, "B");
}

TEST_F(TQDBStoreTest, PerModelOperationsTouchOnlyTheCurrentModel) {
    // No model known: empty lists, nothing deleted.
    const auto unknown = TQDBGeneralMessage::getAllForThisModelNumber();
    ASSERT_TRUE(unknown.has_value());
    EXPECT_TRUE(unknown->empty());
    setModel("A");
    EXPECT_FALSE(TQDBGeneralMessage::getAllForThisModelNumber().has_value());
    // Two rows for A and one for B share _id 3, so the per-model update and delete must not touch
    // B's row.
    for (auto message : {text(3, "a3", "A"), text(1, "a1", "A"), text(3, "b3", "B")}) {
        ASSERT_TRUE(message.save());
    }
    const auto mine = TQDBGeneralMessage::getAllForThisModelNumber();
    ASSERT_TRUE(mine.has_value());
    ASSERT_EQ(mine->size(), 2u);
    // a1 (_id 1) comes first although it was saved after a3.
    EXPECT_EQ((*mine)[0].body, "a1");

    // The WHERE takes _id from the given values and adds the current model; the logged statement
    // shows both conditions.
    ASSERT_TRUE(TQDBGeneralMessage::updateForThisModelNumber(
        {{"_id", std::int64_t{3}}, {"checked", std::int64_t{0}}, {"body", "Hello"}}));
    EXPECT_EQ(log_->after("formUpdateQuery: ").back(),
              "UPDATE TQDBGeneralMessage SET _id = '3', checked = '0', body = 'Hello'  WHERE _id "
              "= '3' and model_number = 'A'");
    EXPECT_EQ(shell("SELECT model_number, body FROM TQDBGeneralMessage WHERE _id = 3 ORDER BY "
                    "model_number"),
              (std::vector<std::string>{"A|Hello", "B|b3"}));
    // Without _id among the values there is no row to pick, and the update fails.
    EXPECT_FALSE(TQDBGeneralMessage::updateForThisModelNumber({{"body", "no id"}}));

    ASSERT_TRUE(TQDBGeneralMessage::deleteForThisModelNumber());
    EXPECT_EQ(shell("SELECT model_number FROM TQDBGeneralMessage"), std::vector<std::string>{"B"});
}

TEST_F(TQDBStoreTest, BuddyNumbersOfAContact) {
    // TQDBuddyNumber's table is not made by the fixture, so it is created here.
    TQDBManager::getSharedInstance().createModel(TQDBuddyNumber::tableSchema());
    setModel("A");
    for (const auto& [contact, number, model] :
         {std::tuple{12, "+1 555", "A"}, {12, "+1 556", "B"}, {13, "+1 557", "A"}}) {
        TQDBuddyNumber record;
        record.contactId = contact;
        record.number = number;
        record.modelNumber = model;
        ASSERT_TRUE(record.save());
    }
    // Of three rows, only one has both contact 12 and the current model A; the logged select shows
    // both conditions.
    const auto numbers = TQDBuddyNumber::getAllForThisModelNumberWithContactId(12);
    ASSERT_TRUE(numbers.has_value());
    ASSERT_EQ(numbers->size(), 1u);
    EXPECT_EQ(numbers->front().number, "+1 555");
    EXPECT_EQ(log_->after("formSelectQuery: ").back(),
              "SELECT * FROM TQDBuddyNumber WHERE model_number = 'A' and contact_id = '12'");
    ASSERT_TRUE(TQDBuddyNumber::deleteForThisModelNumberByContactId(12));
    // Only A's row for contact 12 goes; B's row for 12 and A's row for 13 stay, in ID order.
    EXPECT_EQ(shell("SELECT contact_id, model_number FROM TQDBuddyNumber ORDER BY ID"),
              (std::vector<std::string>{"12|B", "13|A"}));
}

TEST_F(TQDBStoreTest, ReadsGiveNothingRatherThanAnEmptyList) {
    // A query matching no row and a raw select on an empty table both give none, not an empty
    // list.
    EXPECT_FALSE(
        TQDBGeneralMessage::query({}, "body = ?", {"none"}, std::nullopt, 0, 10).has_value());
    EXPECT_EQ(TQDBManager::getSharedInstance().rawSelectQuery("SELECT * FROM TQDBLog"),
              std::nullopt);
    // A table that does not exist counts 0.
    EXPECT_EQ(TQDBKavoApp::count(std::nullopt, {}, false), 0u);
    // Columns that name no property are passed over.
    ASSERT_TRUE(text(1, "a", "M").save());
    // The extra column named unknown matches no property and is skipped. A second column named
    // checked holds NULL, yet the read keeps checked = 1 from the row's own column.
    const auto extra = TQDBGeneralMessage::rawQuery(
        "SELECT *, 'x' AS unknown, NULL AS checked FROM TQDBGeneralMessage");
    ASSERT_TRUE(extra.has_value());
    EXPECT_EQ(extra->front().body, "a");
    EXPECT_EQ(extra->front().checked, 1);
}

TEST_F(TQDBStoreTest, TheFacadeReadsDictionariesAndPages) {
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(text(i, "t" + std::to_string(i), "M").save());
    }
    TQDBManager store = TQDBManager::getSharedInstance();
    // The rows have checked 1 to 4, so ordering by checked DESC gives t4, t3, t2, t1. Skipping 1
    // and taking 2 leaves t3 and t2, each with only the body column asked for.
    const auto page = store.query("TQDBGeneralMessage", std::vector<std::string>{"body"},
                                  std::nullopt, {}, "checked DESC", 1, 2);
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(page->size(), 2u);
    EXPECT_EQ((*page)[0], (platform::Dictionary{{"body", "t3"}}));
    EXPECT_EQ((*page)[1], (platform::Dictionary{{"body", "t2"}}));
    EXPECT_TRUE(store.insert("TQDBLog", {{"enc_body_str", "x"}}));
    // TQDBLog starts empty in this test, so its first inserted row gets ID 1.
    EXPECT_EQ(store.getLastInsertId(), 1);
}

TEST_F(TQDBStoreTest, AJoinTableIsMadeOncePerPair) {
    TQDBManager store = TQDBManager::getSharedInstance();
    // With 1 the call succeeds, yet no join table name is recorded for the pair.
    EXPECT_TRUE(store.createRelationship(1, "TQDBBuddy", "TQDBuddyNumber", {}));
    EXPECT_EQ(store.getJoinTableName("TQDBBuddy", "TQDBuddyNumber"), std::nullopt);
    const TQDBColumnDef extra[] = {{"note", "TEXT"}};
    // With 2 a join table is made once per pair: repeating the call fails, and so does the same
    // pair in reverse order. The name, found in either order, joins the two names in the order
    // first given. With 3 the call fails.
    EXPECT_TRUE(store.createRelationship(2, "TQDBBuddy", "TQDBuddyNumber", extra));
    EXPECT_FALSE(store.createRelationship(2, "TQDBBuddy", "TQDBuddyNumber", extra));
    EXPECT_FALSE(store.createRelationship(2, "TQDBuddyNumber", "TQDBBuddy", {}));
    EXPECT_EQ(store.getJoinTableName("TQDBuddyNumber", "TQDBBuddy"), "TQDBBuddy_TQDBuddyNumber");
    EXPECT_FALSE(store.createRelationship(3, "A", "B", {}));
    // The join table has an ID key, one INTEGER column per side named after its lowercased table
    // name with ID added, then the extra column.
    EXPECT_EQ(shell("SELECT sql FROM sqlite_master WHERE name = 'TQDBBuddy_TQDBuddyNumber'"),
              std::vector<std::string>{"CREATE TABLE TQDBBuddy_TQDBuddyNumber (ID INTEGER "
                                       "PRIMARY KEY,`tqdbbuddyID` INTEGER,`tqdbuddynumberID` "
                                       "INTEGER,`note` TEXT)"});
}

}  // namespace
}  // namespace db_test
