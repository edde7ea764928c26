#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "db/TQDBManagerImpl.h"
#include "platform/foundation/FileSystem.h"

namespace db_test {

// Leaves at file a database whose first page, with its header, reads well and whose later
// pages are noise: SQLite opens it, and would write into it, but its check fails. Its bytes.
inline std::string writeDamagedDatabase(const std::filesystem::path& file) {
    {
        TQDBManagerImpl engine(file);
        EXPECT_TRUE(engine.createTable("CREATE TABLE notes (body TEXT)"));
        for (int row = 0; row < 40; ++row) {
            EXPECT_TRUE(engine.insert("notes", {{"body", TQDBValue(std::string(300, 'x'))}}));
        }
    }
    auto read = platform::fs::readFile(file);
    EXPECT_TRUE(read);
    std::string bytes = read ? *read : std::string();
    constexpr std::size_t kFirstPage = 4096;  // SQLite's page size by default
    EXPECT_GT(bytes.size(), 2 * kFirstPage);
    if (bytes.size() > kFirstPage) {
        bytes.replace(kFirstPage, bytes.size() - kFirstPage, bytes.size() - kFirstPage, '\xA5');
    }
    EXPECT_TRUE(platform::fs::writeFileAtomically(file, bytes));
    return bytes;
}

}  // namespace db_test
