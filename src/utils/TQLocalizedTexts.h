#pragma once

#include <string_view>
#include <vector>

// Every text of the localisation table, in the order of their keys: what a check that a text
// shown comes from the table reads. Beside TQLocalization, so that its users need not see it.
[[nodiscard]] std::vector<std::string_view> TQLocalizedTexts();
