/*
 * Reads the per-setting queues of requested values: answered pops and returns the oldest value
 * still waiting for a setting, and waiting counts the values left without changing them.
 */
#include "screens/notifications/TQPendingSettings.h"

std::optional<bool> TQPendingSettings::answered(std::int32_t setting) {
    const auto found = waiting_.find(setting);
    if (found == waiting_.end() || found->second.empty()) {
        return std::nullopt;
    }
    const bool value = found->second.front();
    found->second.pop_front();
    return value;
}

std::size_t TQPendingSettings::waiting(std::int32_t setting) const {
    const auto found = waiting_.find(setting);
    return found == waiting_.end() ? 0 : found->second.size();
}
