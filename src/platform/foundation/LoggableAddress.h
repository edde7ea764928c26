#pragma once

#include <string>
#include <string_view>

namespace platform {

// An address as a log line may show it: its scheme, host (and port) and path. The user part,
// query and fragment, where tokens, codes and identities travel, stay out. An address whose
// scheme is not followed by "//" shows its scheme alone (a data address holds a whole page),
// text that starts with no scheme shows nothing; control characters show as "?".
[[nodiscard]] std::string loggableAddress(std::string_view url);

}  // namespace platform
