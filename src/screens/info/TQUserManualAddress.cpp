/*
 * Builds the manual's address from a host and the watch's model number and version, read from the
 * user defaults along with an optional host setting.
 */
#include "screens/info/TQUserManualAddress.h"

#include "platform/foundation/UserDefaults.h"
#include "utils/TQUtils.h"

std::string TQUserManualAddress::url(std::string_view host, std::string_view modelNumber,
                                     std::string_view version) {
    return "http://" + std::string(host) + kPathPrefix + TQUtils::escapeString(modelNumber) +
           "/nuvra" + TQUtils::escapeString(version);
}

std::optional<std::string> TQUserManualAddress::url(const platform::UserDefaults& defaults) {
    const auto group = defaults.dictionary(TQUtils::kGroupKavoInfo);
    if (!group) {
        return std::nullopt;
    }
    const auto text = [&group](std::string_view key) {
        const platform::Value* value = group->find(key);
        const std::string* string = value != nullptr ? value->stringIf() : nullptr;
        // A key that is missing, or whose value is not a string, gives an empty part.
        return string != nullptr ? *string : std::string();
    };
    return url(defaults.string(kHostKey).value_or(kDefaultHost), text(TQUtils::kKavoModelNumber),
               text("kavoNuvraVersion"));
}
