#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>

// The changes of the watch's settings still waiting for the watch's answer, per setting. The
// watch answers one setting's requests in the order they were sent, so each answer settles the
// oldest change still waiting; an answer with nothing waiting was not asked for.
class TQPendingSettings {
public:
    void requested(std::int32_t setting, bool value) { waiting_[setting].push_back(value); }

    // The value the answer is about; none when nothing waits for this setting.
    [[nodiscard]] std::optional<bool> answered(std::int32_t setting);

    [[nodiscard]] std::size_t waiting(std::int32_t setting) const;
    void clear() { waiting_.clear(); }

private:
    std::map<std::int32_t, std::deque<bool>> waiting_;
};
