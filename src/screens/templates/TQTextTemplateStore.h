#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TQAP;

namespace platform {
class UserDefaults;
}

// A text template as the template pages hold it, of either kind.
struct TQTextTemplate {
    // The database's row; 0 for a template typed but not stored.
    std::uint32_t rowId = 0;
    // "_id", the number the watch knows it by; -1 until stored.
    std::int32_t templateId = -1;
    // The list's order: the predefined texts' positions, -1 for the user's own.
    std::int32_t checked = -1;
    // As stored: a predefined English text, or the user's text percent-encoded.
    std::string body;

    [[nodiscard]] bool isStored() const { return rowId != 0; }
    friend bool operator==(const TQTextTemplate&, const TQTextTemplate&) = default;
};

// The current watch model's stored list of one kind of template, quick messages or call-reject
// messages, and what the pages do with it: read, add, rewrite, delete and send it whole.
// Every operation is of the current model; without one the list is empty and stores nothing.
class TQTextTemplateStore {
public:
    // Call-reject messages on the list at most.
    static constexpr std::size_t kCallRejectLimit = 6;
    // A counter beyond this reads as spoilt and starts again at its default.
    static constexpr std::int32_t kCounterCeiling = 100000;
    static constexpr const char* kGeneralCounterKey = "GENERAL_MESSAGE_TEMPLATES_CURRENT_INDEX";
    static constexpr const char* kRejectCounterKey = "REJECT_MESSAGE_TEMPLATES_CURRENT_INDEX";

    explicit TQTextTemplateStore(bool isGeneralMessage) : isGeneralMessage_(isGeneralMessage) {}

    [[nodiscard]] bool isGeneralMessage() const { return isGeneralMessage_; }

    // Makes both kinds' tables where a watch model is known; whether one is.
    static bool prepareTables();

    // In ascending "checked"; empty also when the list cannot be read.
    [[nodiscard]] std::vector<TQTextTemplate> load() const;
    [[nodiscard]] std::optional<TQTextTemplate> find(std::int32_t templateId) const;

    // Stores the user's new text (percent-encoded) ahead of the predefined ones under the next
    // free number, and keeps the kind's counter one past it; the stored template, or nothing.
    std::optional<TQTextTemplate> add(std::string_view encodedBody,
                                      platform::UserDefaults& defaults) const;
    // Rewrites the text of the template with that number, which then sorts ahead of the
    // predefined ones.
    bool rewrite(std::int32_t templateId, std::string_view encodedBody) const;
    bool remove(const TQTextTemplate& stored) const;

    // The whole list to the watch; nothing without a link.
    void sendAll(TQAP* kavoManager) const;

    // A stored body as the pages show it: decoded, then a predefined text in the user's
    // language.
    [[nodiscard]] std::string displayed(std::string_view body) const;

    // Starts the kind's counter again at its default when it reads 0 (or is missing) or is
    // beyond the ceiling; whether it did.
    bool checkCounter(platform::UserDefaults& defaults) const;
    [[nodiscard]] const char* counterKey() const;
    [[nodiscard]] std::int32_t counterDefault() const;

private:
    bool isGeneralMessage_;
};
