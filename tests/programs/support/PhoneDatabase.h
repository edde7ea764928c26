#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

namespace program_test {

// How many rows a table of the phone's database under `home` holds; -1 when it cannot be read.
int rowsIn(const std::filesystem::path& home, std::string_view table);

// The watch's text templates the phone seeded: the quick messages and the call rejections.
std::pair<int, int> templatesKept(const std::filesystem::path& home);

}  // namespace program_test
