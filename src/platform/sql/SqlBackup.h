#pragma once

#include <filesystem>

#include "platform/foundation/Result.h"

namespace platform::sql {

// Copies the database file at source to destination with SQLite's online backup, so the copy
// is one consistent moment of the database even while other connections write to it; a copy
// of the file's bytes could catch a write half done. The source is opened read-only and never
// created. The copy is made under a temporary name beside destination and then renamed over
// it: destination is either the whole new copy or as it was.
Result<void> backupDatabase(const std::filesystem::path& source,
                            const std::filesystem::path& destination);

}  // namespace platform::sql
