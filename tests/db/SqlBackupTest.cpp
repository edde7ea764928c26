/*
 * Tests backupDatabase, which copies the SQLite database at one path to another. A copy made while
 * a writer holds an open transaction must contain only committed rows, replace an older file at
 * the destination and leave no copy.db.part behind. A failed copy, from a missing source or one
 * that is not a database, must return an error in kErrorDomain with a message, keep the
 * destination's old text and not create the source.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sql/SqlBackup.h"
#include "platform/sql/SqlConnection.h"
#include "support/TempDir.h"

namespace platform::sql {
namespace {

namespace fs = std::filesystem;

// Collects table t's names in id order; a failed prepare records a test failure and yields an
// empty list.
std::vector<std::string> names(Connection& connection) {
    std::vector<std::string> result;
    auto rows = connection.prepare("SELECT name FROM t ORDER BY id");
    EXPECT_TRUE(rows);
    while (rows && *rows->step()) {
        result.emplace_back(rows->columnText(0));
    }
    return result;
}

class SqlBackupTest : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    fs::path live = dir.path() / "live.db";
    fs::path copy = dir.path() / "copy.db";

    Connection openLive() {
        auto connection = Connection::open(live);
        EXPECT_TRUE(connection);
        return std::move(connection).value();
    }
};

// A writer's transaction still open when the copy is made is not in it: the copy is the
// database as committed, never half of a change.
TEST_F(SqlBackupTest, TheCopyHoldsWhatWasCommittedAndReplacesAnOlderCopy) {
    Connection writer = openLive();
    ASSERT_TRUE(writer.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"));
    ASSERT_TRUE(writer.execute("INSERT INTO t (name) VALUES ('one'), ('two')"));
    std::ofstream(copy) << "an older copy";

    // BEGIN IMMEDIATE makes this writer hold the 'uncommitted' row pending while the backup runs,
    // so the copy must show only 'one' and 'two'.
    ASSERT_TRUE(writer.execute("BEGIN IMMEDIATE"));
    ASSERT_TRUE(writer.execute("INSERT INTO t (name) VALUES ('uncommitted')"));
    const auto made = backupDatabase(live, copy);
    ASSERT_TRUE(made.ok()) << made.error().message;
    ASSERT_TRUE(writer.execute("COMMIT"));

    auto read = Connection::open(copy);
    ASSERT_TRUE(read);
    EXPECT_EQ(names(*read), (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(fs::exists(dir.path() / "copy.db.part"));
}

TEST_F(SqlBackupTest, AFailedCopyLeavesTheDestinationAsItWasAndMakesNoSource) {
    const struct {
        const char* name;
        const char* sourceBytes;  // null: no source file
    } cases[] = {
        {"missing source", nullptr},
        {"not a database", "plain text, long enough to be read as a header of a database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the source each pass lets the first case run with no file and the second start
        // from its own text.
        fs::remove(live);
        if (c.sourceBytes != nullptr) {
            std::ofstream(live) << c.sourceBytes;
        }
        std::ofstream(copy) << "the last good copy";

        const auto made = backupDatabase(live, copy);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().domain, kErrorDomain);
        EXPECT_FALSE(made.error().message.empty());

        // The source exists only where the case wrote it, so a failed backup must not create it.
        EXPECT_EQ(fs::exists(live), c.sourceBytes != nullptr);
        std::ifstream kept(copy);
        std::string text;
        std::getline(kept, text);
        EXPECT_EQ(text, "the last good copy");
        EXPECT_FALSE(fs::exists(dir.path() / "copy.db.part"));
    }
}

}  // namespace
}  // namespace platform::sql
