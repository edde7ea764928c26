/*
 * Seeds, numbers and sends the watch's two lists of text templates, general messages and call
 * rejections, whose rows are kept per watch model number in the database. Each list is described
 * by a Kind: its seed texts, defaults counter, starting id, message field and localizing filter.
 * One set of templates serves both lists. initialize can clear and reseed the current model's rows
 * in a single transaction, sends the whole list after a seed, and always stores the next free id
 * in defaults. sendAll reads every row for the model and sends them in one sync request.
 */
#include "services/TQTextTemplateUtils.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "db/TQDBManagerImpl.h"
#include "db/TQDBRecords.h"
#include "link/TQKMCommand.h"
#include "logging/LGLog.h"
#include "logging/LGRedaction.h"
#include "platform/foundation/UserDefaults.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

using platform::Value;

namespace {

constexpr std::array<std::string_view, 7> kGeneralMessages = {
    "How's it going?", "What's up?",        "I'll talk to you soon.", "I'll call you back.",
    "Where are you?",  "When can we meet?", "Call me later."};
constexpr std::array<std::string_view, 5> kCallRejections = {"Sorry, I'm busy. Call back later.",
                                                             "I'm in a meeting.", "I'm driving.",
                                                             "I'm at the cinema.", "I'm in class."};

// Only a text equal to one of the built-in English seeds is localized; any other text is returned
// unchanged.
std::string filter(std::string_view text, std::span<const std::string_view> predefined) {
    for (const std::string_view known : predefined) {
        if (known == text) {
            return TQLocalization::localizedString(text);
        }
    }
    return std::string(text);
}

// One kind of list: its record class, texts, counter and field in the message.
template <typename Record>
struct Kind {
    // Record is not stored here; it only ties each Kind to the table that its template functions
    // read.
    std::span<const std::string_view> texts;
    const char* counterKey;
    int nextIndex;
    const char* field;
    std::string (*filter)(std::string_view);
};

const Kind<TQDBGeneralMessage> kGeneral{kGeneralMessages, "GENERAL_MESSAGE_TEMPLATES_CURRENT_INDEX",
                                        TQTextTemplateUtils::kGeneralMessageNextIndex, "records",
                                        &TQTextTemplateUtils::filterPredefinedGeneralMessage};
const Kind<TQDBCallRejectionMessage> kCallRejection{
    kCallRejections, "REJECT_MESSAGE_TEMPLATES_CURRENT_INDEX",
    TQTextTemplateUtils::kCallRejectionNextIndex, "records_callreject",
    &TQTextTemplateUtils::filterPredefinedCallRejectionMessage};

template <typename Record>
void sendAll(TQAP& ap, const Kind<Record>& kind) {
    platform::Array records;
    // A failed query sends an empty list, and a row with no body sends an empty body.
    for (const Record& row : Record::getAllForThisModelNumber().value_or(std::vector<Record>())) {
        records.push_back(
            Value{{"checked", row.checked},
                  {"_id", row.templateId},
                  {"body", TQTextTemplateUtils::bodyForWatch(kind.filter(row.body.value_or("")))}});
    }
    const Value message{{"msgId", "mgr_text_template_db_sync_req"},
                        {kind.field, Value(std::move(records))}};
    LG_VERBOSE("TQTextTemplateUtils: %@", lg::redacted(message));
    TQKMCommand::processOutCommand(&ap, message, TQKMCommand::kGeneralAppId,
                                   TQKMCommand::kNormalPriority);
}

// An empty list reads as none at all.
template <typename Record>
std::int32_t nextId(const Kind<Record>& kind) {
    // Example: with rows numbered 0 to 6 the result is 7, unless nextIndex is larger; with no rows
    // it is nextIndex itself.
    std::int64_t next = kind.nextIndex;
    for (const Record& row : Record::getAllForThisModelNumber().value_or(std::vector<Record>())) {
        // The value is widened to 64 bits, so an id of 2147483647 yields 2147483648 here without
        // overflow, before the clamp below.
        next = std::max<std::int64_t>(next, std::int64_t{row.templateId} + 1);
    }
    // The largest number there is stays the last one given.
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(next, std::numeric_limits<std::int32_t>::max()));
}

template <typename Record>
void initialize(TQAP& ap, const Kind<Record>& kind, bool needToDelete, bool needToInsert) {
    const auto model = currentKavoModelNumber();
    bool inserted = false;
    // With neither flag set, or with only insertion asked for and no known model, the database is
    // left alone and only the counter is rewritten.
    if (needToDelete || (needToInsert && model)) {
        // The old rows go and the new ones come together, or neither does. A reset forgets the
        // record of the seed, not the rows: rows the model still has stay, so the texts are
        // never doubled and no number is given twice.
        const bool done = TQDBManagerImpl::getSharedInstance().transaction([&] {
            // A failed delete returns false, which ends the transaction with nothing done, the
            // insertion included.
            if (needToDelete && model && !Record::deleteForThisModelNumber()) {
                return false;
            }
            if (!needToInsert || !model) {
                return true;
            }
            // Seeds only a model that has no rows at all; any row already present stops the whole
            // seed and leaves inserted false.
            inserted = Record::count("model_number = ?", {TQDBValue(*model)}, false) == 0;
            for (std::size_t i = 0; inserted && i < kind.texts.size(); ++i) {
                Record record;
                record.checked = static_cast<std::int32_t>(i);
                // Seed rows are numbered by position, 0 for the first text, and the checked field
                // takes the same number.
                record.templateId = static_cast<std::int32_t>(i);
                record.body = std::string(kind.texts[i]);
                record.modelNumber = *model;
                if (!record.saveAsNew()) {
                    return false;
                }
            }
            return true;
        });
        if (!done) {
            // Nothing is sent after a failed transaction, even if rows were seeded inside it.
            inserted = false;
            LG_ERROR("TQTextTemplateUtils: the texts of %@ were not renewed",
                     model.value_or("(null)"));
        } else if (inserted) {
            sendAll(ap, kind);
        }
    }
    // Runs on every path, failures included, so the counter is always recomputed from the rows
    // that are there now.
    platform::UserDefaults::standard().set(kind.counterKey, nextId(kind));
    TQUtils::synchronizeDefaults("TQTextTemplateUtils");
}

}  // namespace

void TQTextTemplateUtils::initializeGeneralMessageDataToKavo(TQAP& ap, bool needToDelete,
                                                             bool needToInsertTemplate) {
    initialize(ap, kGeneral, needToDelete, needToInsertTemplate);
}

void TQTextTemplateUtils::initializeCallRejectionDataToKavo(TQAP& ap, bool needToDelete,
                                                            bool needToInsertTemplate) {
    initialize(ap, kCallRejection, needToDelete, needToInsertTemplate);
}

std::int32_t TQTextTemplateUtils::nextGeneralMessageId() {
    return nextId(kGeneral);
}

std::int32_t TQTextTemplateUtils::nextCallRejectionId() {
    return nextId(kCallRejection);
}

void TQTextTemplateUtils::sendAllGeneralMessageToKavo(TQAP& ap) {
    sendAll(ap, kGeneral);
}

void TQTextTemplateUtils::sendAllCallRejectionToKavo(TQAP& ap) {
    sendAll(ap, kCallRejection);
}

std::string TQTextTemplateUtils::filterPredefinedGeneralMessage(std::string_view text) {
    return filter(text, kGeneralMessages);
}

std::string TQTextTemplateUtils::filterPredefinedCallRejectionMessage(std::string_view text) {
    return filter(text, kCallRejections);
}

std::string TQTextTemplateUtils::bodyForWatch(std::string_view filtered) {
    // If unescaping fails, the filtered text goes to the watch as it is.
    return TQUtils::unescapeString(filtered).value_or(std::string(filtered));
}
