/*
 * Implements the template store by choosing between the quick-message and call-reject record types
 * according to the store's kind, and running the same templated helper for either. Templates are
 * read from the current model's rows, added under the next id from the utilities, rewritten by
 * template id, removed by row id, and sent whole over the link. The kind's counter in user
 * defaults is set one past each added id. checkCounter resets it to the kind's default when it is
 * zero, missing or too large.
 */
#include "screens/templates/TQTextTemplateStore.h"

#include <utility>

#include "db/TQDBManager.h"
#include "db/TQDBRecords.h"
#include "logging/LGLog.h"
#include "platform/foundation/UserDefaults.h"
#include "services/TQTextTemplateUtils.h"
#include "utils/TQUtils.h"

namespace {

template <typename Record>
TQTextTemplate fromRecord(const Record& record) {
    // A missing body becomes an empty string, so every template carries some text.
    return TQTextTemplate{.rowId = record.ID(),
                          .templateId = record.templateId,
                          .checked = record.checked,
                          .body = record.body.value_or("")};
}

// An empty list reads as none at all.
template <typename Record>
std::vector<TQTextTemplate> loadAll() {
    // A failed read gives the same empty list as having no rows.
    const auto records = Record::getAllForThisModelNumber().value_or(std::vector<Record>());
    std::vector<TQTextTemplate> list;
    list.reserve(records.size());
    for (const Record& record : records) {
        list.push_back(fromRecord(record));
    }
    return list;
}

template <typename Record>
std::optional<TQTextTemplate> insert(std::int32_t templateId, std::string_view encodedBody) {
    const auto model = currentKavoModelNumber();
    // With no current model, nothing is written and the caller gets no template.
    if (!model) {
        return std::nullopt;
    }
    Record record;
    record.templateId = templateId;
    // A checked value of -1 marks the user's own text, which sorts ahead of the predefined texts
    // at positions 0 and up.
    record.checked = -1;
    record.body = std::string(encodedBody);
    record.modelNumber = *model;
    if (!record.save()) {
        return std::nullopt;
    }
    return fromRecord(record);
}

template <typename Record>
bool removeRow(std::uint32_t rowId) {
    // Row id 0 means the template was never stored, so it is refused without touching the
    // database.
    return rowId != 0 && Record::removeByID(rowId);
}

template <typename Record>
bool rewriteBody(std::int32_t templateId, std::string_view encodedBody) {
    // Setting checked back to -1 moves a rewritten predefined text ahead of the untouched
    // predefined ones on the next load.
    return Record::updateForThisModelNumber({{"_id", TQDBValue(templateId)},
                                             {"checked", TQDBValue(std::int32_t{-1})},
                                             {"body", TQDBValue(std::string(encodedBody))}});
}

}  // namespace

bool TQTextTemplateStore::prepareTables() {
    if (!currentKavoModelNumber()) {
        return false;
    }
    TQDBManager database = TQDBManager::getSharedInstance();
    const bool general = database.createModel(TQDBGeneralMessage::tableSchema());
    const bool reject = database.createModel(TQDBCallRejectionMessage::tableSchema());
    // Tables are only attempted when a model is known. A failure to make them is only logged; the
    // result still reports that a model exists.
    if (!general || !reject) {
        LG_ERROR("Text templates : the tables could not be made");
    }
    return true;
}

std::vector<TQTextTemplate> TQTextTemplateStore::load() const {
    return isGeneralMessage_ ? loadAll<TQDBGeneralMessage>() : loadAll<TQDBCallRejectionMessage>();
}

std::optional<TQTextTemplate> TQTextTemplateStore::find(std::int32_t templateId) const {
    // Each call reloads the whole list and scans it in order; if ids repeat, the first match wins.
    for (const TQTextTemplate& stored : load()) {
        if (stored.templateId == templateId) {
            return stored;
        }
    }
    return std::nullopt;
}

std::optional<TQTextTemplate> TQTextTemplateStore::add(std::string_view encodedBody,
                                                       platform::UserDefaults& defaults) const {
    const std::int32_t next = isGeneralMessage_ ? TQTextTemplateUtils::nextGeneralMessageId()
                                                : TQTextTemplateUtils::nextCallRejectionId();
    auto stored = isGeneralMessage_ ? insert<TQDBGeneralMessage>(next, encodedBody)
                                    : insert<TQDBCallRejectionMessage>(next, encodedBody);
    // A failed insert leaves the counter untouched, so the same id can be tried again.
    if (!stored) {
        LG_ERROR("Text templates : the new template was not stored");
        return std::nullopt;
    }
    // Others may still read the counter.
    defaults.set(counterKey(), std::int64_t{next} + 1);
    TQUtils::synchronizeDefaults(defaults, "Text templates");
    return stored;
}

bool TQTextTemplateStore::rewrite(std::int32_t templateId, std::string_view encodedBody) const {
    return isGeneralMessage_ ? rewriteBody<TQDBGeneralMessage>(templateId, encodedBody)
                             : rewriteBody<TQDBCallRejectionMessage>(templateId, encodedBody);
}

bool TQTextTemplateStore::remove(const TQTextTemplate& stored) const {
    return isGeneralMessage_ ? removeRow<TQDBGeneralMessage>(stored.rowId)
                             : removeRow<TQDBCallRejectionMessage>(stored.rowId);
}

void TQTextTemplateStore::sendAll(TQAP* kavoManager) const {
    // Without a link nothing is sent, and the stored list is not marked in any way.
    if (kavoManager == nullptr) {
        LG_INFO("Text templates : no link, the list stays on the phone");
        return;
    }
    if (isGeneralMessage_) {
        TQTextTemplateUtils::sendAllGeneralMessageToKavo(*kavoManager);
    } else {
        TQTextTemplateUtils::sendAllCallRejectionToKavo(*kavoManager);
    }
}

std::string TQTextTemplateStore::displayed(std::string_view body) const {
    // A body that fails to unescape is passed on as stored. The filter then swaps a predefined
    // English text for the user's language.
    const std::string decoded = TQUtils::unescapeString(body).value_or(std::string(body));
    return isGeneralMessage_ ? TQTextTemplateUtils::filterPredefinedGeneralMessage(decoded)
                             : TQTextTemplateUtils::filterPredefinedCallRejectionMessage(decoded);
}

const char* TQTextTemplateStore::counterKey() const {
    return isGeneralMessage_ ? kGeneralCounterKey : kRejectCounterKey;
}

std::int32_t TQTextTemplateStore::counterDefault() const {
    return isGeneralMessage_ ? TQTextTemplateUtils::kGeneralMessageNextIndex
                             : TQTextTemplateUtils::kCallRejectionNextIndex;
}

bool TQTextTemplateStore::checkCounter(platform::UserDefaults& defaults) const {
    // Read as the signed 32-bit number it was stored as.
    const auto counter = static_cast<std::int32_t>(defaults.integer(counterKey()).value_or(0));
    // For example, 0 or 100001 resets the counter, while 1 and 100000 keep it. A negative value
    // also keeps it, since it is nonzero and not above the ceiling.
    if (counter != 0 && counter <= kCounterCeiling) {
        return false;
    }
    // The reset is written as the 32-bit default and synchronized, the same way add writes the
    // counter.
    defaults.set(counterKey(), counterDefault());
    TQUtils::synchronizeDefaults(defaults, "Text templates");
    return true;
}
