#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "listener/handlers/TQTextTemplateHandler.h"

class TQAP;

// The two lists of short texts the watch offers, general quick messages and call-rejection
// messages, kept per watch model in the database, seeded with predefined texts and sent whole
// to the watch ("mgr_text_template_db_sync_req" on identifier 1, priority 1). No state.
class TQTextTemplateUtils final : public TQTextTemplateHandler {
public:
    static constexpr int kGeneralMessageNextIndex = 7;
    static constexpr int kCallRejectionNextIndex = 5;

    // Drops the model's list (needToDelete) and seeds it (needToInsertTemplate) in one
    // transaction; the predefined texts go in only where the model has none of the kind, so a
    // seed never doubles them nor drops the user's own. A seeded list is then sent. The list's
    // counter is set to its next free number.
    void initializeGeneralMessageDataToKavo(TQAP& ap, bool needToDelete,
                                            bool needToInsertTemplate) override;
    void initializeCallRejectionDataToKavo(TQAP& ap, bool needToDelete,
                                           bool needToInsertTemplate) override;

    // The "_id" a new text of the current model's list takes: one past the largest stored, at
    // least the first number after the predefined texts.
    [[nodiscard]] static std::int32_t nextGeneralMessageId();
    [[nodiscard]] static std::int32_t nextCallRejectionId();

    static void sendAllGeneralMessageToKavo(TQAP& ap);
    static void sendAllCallRejectionToKavo(TQAP& ap);

    // A predefined text in the user's language; any other text unchanged.
    [[nodiscard]] static std::string filterPredefinedGeneralMessage(std::string_view text);
    [[nodiscard]] static std::string filterPredefinedCallRejectionMessage(std::string_view text);
    // A stored body as it goes to the watch: filtered, then percent escapes decoded; a body
    // whose escapes do not decode goes as it is.
    [[nodiscard]] static std::string bodyForWatch(std::string_view filtered);
};
