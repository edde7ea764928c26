/*
 * Counts the rows of the phone's own database by running the sqlite3 shell read-only, so that
 * tests check what the phone stored without going through its code; templatesKept pairs two such
 * counts.
 */
#include "programs/support/PhoneDatabase.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace program_test {

// Read with SQLite's own shell, as a person would look, not through the phone's code.
int rowsIn(const std::filesystem::path& home, std::string_view table) {
    // The database path and the query are quoted for the shell; the table name goes into the query
    // as given, and error messages are discarded.
    const std::string command = std::string(KAVO_SQLITE3_PROGRAM) + " -readonly '" +
                                (home / "Documents" / "TQA_DB.db").string() +
                                "' 'SELECT count(*) FROM " + std::string(table) + ";' 2>/dev/null";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[64];
        for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            text.append(buffer, got);
        }
        pclose(pipe);
    }
    // No output gives -1; output that is not a number gives 0 from atoi.
    return text.empty() ? -1 : std::atoi(text.c_str());
}

std::pair<int, int> templatesKept(const std::filesystem::path& home) {
    return {rowsIn(home, "TQDBGeneralMessage"), rowsIn(home, "TQDBCallRejectionMessage")};
}

}  // namespace program_test
