#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {
class UserDefaults;
}

// Where the maker's web user manual of the connected watch is: plain HTTP on the manual host,
// "/m-manual/mod/<model>/nuvra<version>". The host is a user setting, so that a test or a trial
// run can serve the manual from this machine.
class TQUserManualAddress {
public:
    TQUserManualAddress() = delete;

    // "host[:port]".
    static constexpr const char* kHostKey = "kavo.manual.host";
    static constexpr const char* kDefaultHost = "www.quorvel.com";
    static constexpr const char* kPathPrefix = "/m-manual/mod/";

    // Model and version come from the watch, so each is percent-encoded: a "/" or "?" of theirs
    // cannot move the request to another page.
    [[nodiscard]] static std::string url(std::string_view host, std::string_view modelNumber,
                                         std::string_view version);
    // For the watch the user defaults describe ("groupKavoInfo"); nothing without that group.
    // A value missing from the group counts as empty.
    [[nodiscard]] static std::optional<std::string> url(const platform::UserDefaults& defaults);
};
