/*
 * Runs the contact copy to the watch. A sync request, or an address-book change after its delay,
 * calls processContactSyncRequest. That reads the stored record of what the watch holds, picks the
 * people to send and the identifiers removed, and serialises a delete file and all insert chunks
 * before anything leaves. File events return through weak-pointer callbacks: a 100 percent
 * progress event on the insert file in flight pops it and sends the next, and an empty queue saves
 * the copy's date and record. A refusal resends the same chunk with a doubling delay until abandon
 * empties the queue, which a lost link, an OOBE reset or a serialisation failure also do.
 */
#include "services/contacts/TQContactMgr.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <span>
#include <unordered_set>
#include <utility>

#include "link/TQAP.h"
#include "listener/TQWallClock.h"
#include "logging/LGLog.h"
#include "platform/foundation/Json.h"
#include "utils/TQUtils.h"

using platform::Value;

namespace {

// Stored-record keys are the decimal text of a person's identifier, e.g. 42 becomes "42";
// generateCandidateContactList turns back only keys that round-trip to this same text.
std::string keyOf(std::int32_t identifier) {
    return std::to_string(identifier);
}

// The serialised text, or nothing with the failure logged.
std::optional<std::string> serialised(platform::Result<std::string> text) {
    // A failure is only logged here; every caller turns the empty result into abandoning the whole
    // copy before anything is sent.
    if (!text.ok()) {
        LG_VERBOSE("TQContactMgr: Got an error: %@", text.error().message);
        return std::nullopt;
    }
    return std::move(text).value();
}

platform::Bytes bytesOf(std::string_view text) {
    return platform::Bytes(text.begin(), text.end());
}

// Wall-clock milliseconds as fractional seconds, e.g. 1500 ms gives 1.5, the unit in which a
// stored date is compared with a person's modificationDate.
double nowSeconds() {
    return static_cast<double>(TQWallClock::current().millisecondsSince1970()) / 1000.0;
}

}  // namespace

// Each call asks link() again, so the facade may come and go between calls; with none, isConnected
// is false and sendFile drops the file without ever calling its event.
TQContactLink TQContactLink::over(std::function<TQAP*()> link) {
    return {[link] {
                TQAP* ap = link();
                return ap != nullptr && ap->isConnected();
            },
            [link](platform::Bytes data, std::string name, TQFileSendEvent event) {
                if (TQAP* ap = link()) {
                    ap->sendFile(std::move(data), std::move(name), TQContactMgr::kAppId,
                                 std::move(event));
                }
            }};
}

TQContactMgr::TQContactMgr(platform::contacts::AddressBook& addressBook,
                           platform::Permissions& permissions, platform::UserDefaults& defaults,
                           platform::NotificationCenter& center, platform::RunLoop& loop,
                           TQContactLink link)
    : addressBook_(addressBook),
      permissions_(permissions),
      defaults_(defaults),
      center_(center),
      loop_(loop),
      link_(std::move(link)) {
    // All three observers are registered with this as owner, so the destructor's removeAll(this)
    // drops them together.
    center_.addObserver(
        "OOBECompletionNoti", [this](const platform::Notification&) { onOOBECompletion(); }, this);
    center_.addObserver(
        "onDisconnectDeviceNotification", [this](const platform::Notification&) { linkLost(); },
        this);
    center_.addObserver(
        "onConnectDeviceNotification", [this](const platform::Notification&) { linkBack(); }, this);
}

// std::exchange makes this run once: the first call sets observing_ and installs the callback,
// every later call returns at once. The callback holds only a weak pointer, so a notice after
// destruction does nothing.
void TQContactMgr::observeAddressBook() {
    // Not at construction: the book's watch starts a thread, and the program blocks its
    // signals only after the composition root is made. Changes count only while the watch is
    // connected, and a copy starts no earlier.
    if (std::exchange(observing_, true)) {
        return;
    }
    addressBook_.observeChanges([weak = weak_.weakPtr()] {
        if (auto* self = weak.get()) {
            LG_VERBOSE("TQContactMgr: externalContactChangeCB Address Book Changed!");
            self->handleExternalChange();
        }
    });
}

// The book callback is cleared only if one was installed; both timers are invalidated so neither
// stays scheduled for a destroyed manager.
TQContactMgr::~TQContactMgr() {
    if (observing_) {
        addressBook_.observeChanges(nullptr);
    }
    center_.removeAll(this);
    for (auto* timer : {&contactSyncTimer_, &resendTimer_}) {
        if (*timer) {
            (*timer)->invalidate();
        }
    }
}

// A copy counts as running exactly while insert files are queued; a delete file still in flight
// does not count.
bool TQContactMgr::isSyncInProgress() const {
    const bool running = !contactChunk_.empty();
    LG_VERBOSE(running ? "TQContactMgr: isSyncInProgress TRUE"
                       : "TQContactMgr: isSyncInProgress FALSE");
    return running;
}

// Requests arriving during a copy are dropped, not queued; a message without a string msgId, or
// with any other id, is ignored.
void TQContactMgr::processResponse(const Value& message) {
    if (isSyncInProgress()) {
        LG_VERBOSE("TQContactMgr: Contact Sync in Progress, return");
        return;
    }
    const std::string* msgId = message["msgId"].stringIf();
    if (msgId == nullptr) {
        return;
    }
    if (*msgId == "Request_Initial_Sync_Contact") {
        LG_VERBOSE("TQContactMgr: Full Sync Request");
        processContactSyncRequest(false);
    } else if (*msgId == "Request_Resume_Sync_Contact") {
        LG_VERBOSE("TQContactMgr: Delta Sync Request");
        processContactSyncRequest(true);
    }
}

void TQContactMgr::processContactSyncRequest(bool delta) {
    observeAddressBook();
    if (permissions_.decision(platform::Feature::contacts) != platform::Decision::granted) {
        LG_VERBOSE("TQContactMgr: Sync Contact is not authorized");
        return;
    }
    // A copy needs the watch to the end; one begun without it would hold the queue for ever.
    if (!link_.isConnected()) {
        LG_VERBOSE("TQContactMgr: watch not connected, no contact copy");
        return;
    }
    LG_VERBOSE("TQContactMgr: Sync Contact is authorized and start perform");
    // Taken for empty, a record that cannot be read would be replaced by this copy's.
    auto saved = TQUtils::readStoredDictionary(std::nullopt, kRecordFile);
    if (!saved) {
        abandon(std::string(kRecordFile) + " cannot be read: " + saved.error().message);
        return;
    }
    // A read that succeeds but finds no file is taken as an empty record, so every person counts
    // as new.
    Candidates candidates = generateCandidateContactList(
        delta, std::move(saved).value().value_or(platform::Dictionary()));

    // Everything is serialised before anything leaves: a copy goes whole or not at all.
    std::optional<std::string> deleteDocument;
    // Only a change copy with removals gets a delete file; a full copy never removes anything from
    // the watch.
    if (delta && !candidates.removed.empty()) {
        deleteDocument =
            serialised(platform::json::write(TQContactFile::deleteDocument(candidates.removed)));
        if (!deleteDocument) {
            abandon("its delete file cannot be serialised");
            return;
        }
    }
    std::deque<std::string> chunks;
    const std::span<const platform::contacts::Person> people = candidates.people;
    const std::size_t count = people.size();
    // Chunks of kChunkSize: 1203 people give offsets 0, 500 and 1000 with sizes 500, 500 and 203.
    for (std::size_t offset = 0; offset < count; offset += kChunkSize) {
        auto text = serialised(TQContactFile::insertFile(
            people.subspan(offset, std::min(kChunkSize, count - offset))));
        if (!text) {
            abandon("an insert file cannot be serialised");
            return;
        }
        chunks.push_back(std::move(*text));
    }

    // The delete file leaves before any insert file; sendRemovedContactList returns at once when
    // removed is empty, so the empty bytes are never sent.
    if (delta) {
        sendRemovedContactList(std::move(candidates.removed),
                               deleteDocument ? bytesOf(*deleteDocument) : platform::Bytes());
    }
    // With no people to send, the copy ends before saveSyncInformation, so neither the date nor
    // the record changes.
    if (count == 0) {
        LG_VERBOSE("TQContactMgr: No contacts to send");
        return;
    }
    LG_VERBOSE("TQContactMgr: sendDictionaryAsFile total contacts %ld", static_cast<long>(count));
    // Filling the queue is what marks the copy as running; resends_ restarts at zero for its first
    // file.
    contactChunk_ = std::move(chunks);
    resends_ = 0;
    sendInsert();
}

TQContactMgr::Candidates TQContactMgr::generateCandidateContactList(
    bool delta, const platform::Dictionary& saved) {
    // Taken before the book is read: an edit made while the list is built is newer than the
    // date saved with this copy, so the next change copy sends it.
    const platform::Date listStart{nowSeconds()};
    // Both are rebuilt for each copy: contactRecordDict_ becomes the record saved when this copy
    // completes, and pendingRemovals_ starts empty.
    contactRecordDict_ = platform::Dictionary();
    pendingRemovals_.clear();
    addressBook_.revert();

    const auto storedValue = defaults_.object(kLastSyncDateKey);
    // A stored value that is not a date counts as no date, which makes even a change copy send
    // everyone.
    const std::optional<platform::Date> storedDate =
        storedValue ? storedValue->dateIf() : std::nullopt;

    std::vector<platform::contacts::Person> people = addressBook_.people();
    LG_VERBOSE("TQContactMgr: generateCandidateContactList() Actual: %ld, Saved: %ld",
               static_cast<long>(people.size()), static_cast<long>(saved.size()));

    Candidates out;
    out.people.reserve(people.size());
    // Stored identifiers matched to a person; only a change copy with a stored date matches.
    std::unordered_set<std::string> matched;
    const Value held("Y");
    for (auto& person : people) {
        std::string key = keyOf(person.identifier);
        // Only a change copy with a stored date skips people: one modified before the stored date
        // is kept in the record as held but not sent. With a stored date of 1000.0, a person
        // modified at 900 is skipped and one modified at 1200 is sent. A person without a
        // modification date is always sent.
        if (storedDate && delta) {
            matched.insert(key);
            if (person.modificationDate &&
                storedDate->secondsSince1970 > *person.modificationDate) {
                contactRecordDict_.set(std::move(key), held);
                continue;
            }
        }
        // A person without a display name is neither sent nor added to the record.
        if (!TQContactFile::hasRecord(person)) {
            continue;
        }
        out.people.push_back(std::move(person));
        contactRecordDict_.set(std::move(key), held);
    }
    // The date is only held here; saveSyncInformation stores it once every insert file has reached
    // the watch.
    lastSyncDate_ = listStart;

    // Stored keys that no person matched become removals. Without a stored date nothing is
    // matched, so a change copy then removes every stored key and sends everyone.
    if (delta) {
        for (const auto& [key, value] : saved) {
            if (matched.contains(key)) {
                continue;
            }
            // Only keys that read back as the same 32-bit integer text are removed: "42"
            // qualifies, while "abc", or "042" even if it parses, is left out of the delete file.
            if (auto id = Value(key).intValue();
                id && *id >= INT32_MIN && *id <= INT32_MAX && std::to_string(*id) == key) {
                out.removed.push_back(static_cast<std::int32_t>(*id));
            }
        }
    }
    return out;
}

void TQContactMgr::sendRemovedContactList(std::vector<std::int32_t> removed,
                                          platform::Bytes document) {
    if (removed.empty()) {
        LG_VERBOSE("TQContactMgr: No contacts for removal");
        return;
    }
    LG_VERBOSE("TQContactMgr: removed contacts %@", std::string(document.begin(), document.end()));
    // The identifiers stay in the saved record until the watch confirms this file, because
    // saveSyncInformation writes pendingRemovals_ back as held.
    pendingRemovals_.insert(removed.begin(), removed.end());
    const std::string name = nextFileName();
    // The file name maps to its identifiers, so onDeleteEvent confirms or drops exactly this
    // batch.
    deleteFiles_[name] = std::move(removed);
    link_.sendFile(std::move(document), name,
                   [weak = weak_.weakPtr(), name](int code, const Value& info) {
                       if (auto* self = weak.get()) {
                           self->onDeleteEvent(name, code, info);
                       }
                   });
}

void TQContactMgr::sendInsert() {
    if (contactChunk_.empty()) {
        return;
    }
    // Each send, a resend included, gets a fresh name, and its events carry that name; events of
    // an earlier attempt then no longer match inFlight_.
    inFlight_ = nextFileName();
    link_.sendFile(bytesOf(contactChunk_.front()), inFlight_,
                   [weak = weak_.weakPtr(), name = inFlight_](int code, const Value& info) {
                       if (auto* self = weak.get()) {
                           self->onInsertEvent(name, code, info);
                       }
                   });
}

std::string TQContactMgr::nextFileName() {
    return fileNames_.next(TQWallClock::current().millisecondsSince1970());
}

namespace {

// What a file event means for the copy; its log lines are written here.
enum class FileEvent { progress, lost, other };

// Code 3 is progress; codes 2, 5 and 7 mean the file is lost; 1, 6 and any other code change
// nothing.
FileEvent logFileEvent(int code) {
    switch (code) {
        case 1:
            LG_VERBOSE("TQContactMgr: Contact File Accepted");
            return FileEvent::other;
        case 3:
            return FileEvent::progress;
        case 5:
            LG_VERBOSE("TQContactMgr: Contact File Error");
            LG_VERBOSE("TQContactMgr: Contact File Resume Rejected");
            LG_VERBOSE("TQContactMgr: Contact File Rejected");
            return FileEvent::lost;
        case 6:
            LG_VERBOSE("TQContactMgr: Contact File Resume Accepted");
            return FileEvent::other;
        case 7:
            LG_VERBOSE("TQContactMgr: Contact File Resume Rejected");
            [[fallthrough]];
        case 2:
            LG_VERBOSE("TQContactMgr: Contact File Rejected");
            return FileEvent::lost;
        default:
            return FileEvent::other;
    }
}

// A progress entry that is missing or not a number counts as 0, which never completes a file.
double progressOf(const Value& info) {
    return info["progress"].doubleValue().value_or(0);
}

}  // namespace

void TQContactMgr::onInsertEvent(const std::string& name, int code, const Value& info) {
    const FileEvent event = logFileEvent(code);
    // An event of a file the queue no longer holds (a reset, a lost link, a copy given up)
    // changes nothing.
    if (contactChunk_.empty() || name != inFlight_) {
        return;
    }
    if (event == FileEvent::progress) {
        fileProgress(progressOf(info));
    } else if (event == FileEvent::lost) {
        resendChunk();
    }
}

void TQContactMgr::onDeleteEvent(const std::string& name, int code, const Value& info) {
    const FileEvent event = logFileEvent(code);
    const auto file = deleteFiles_.find(name);
    if (file == deleteFiles_.end()) {
        return;
    }
    // Only progress at 100 or more confirms the batch; lower progress leaves it waiting.
    if (event == FileEvent::progress && progressOf(info) >= 100.0) {
        confirmRemoval(file->second);
        deleteFiles_.erase(file);
    } else if (event == FileEvent::lost) {
        // Its identifiers stay stored, so the next change copy sends them again.
        deleteFiles_.erase(file);
    }
}

void TQContactMgr::confirmRemoval(const std::vector<std::int32_t>& removed) {
    for (const std::int32_t id : removed) {
        pendingRemovals_.erase(id);
    }
    // The watch dropped them: they leave the stored list now.
    auto stored = TQUtils::retrieveDictionary(std::nullopt, kRecordFile);
    if (!stored) {
        return;
    }
    for (const std::int32_t id : removed) {
        stored->remove(keyOf(id));
    }
    if (auto saved = TQUtils::saveDictionary(*stored, std::nullopt, kRecordFile); !saved.ok()) {
        LG_WARN("TQContactMgr: %@ not saved: %@", kRecordFile, saved.error().message);
    }
}

void TQContactMgr::fileProgress(double percent) {
    // Only full completion advances the queue; 99.9, for example, returns at once.
    if (percent < 100.0) {
        return;
    }
    proceedNextChunk();
    if (contactChunk_.empty()) {
        LG_VERBOSE("TQContactMgr: file send completed, saving data");
        saveSyncInformation();
    } else {
        LG_VERBOSE("TQContactMgr: file Segment send completed, remaining segment %d",
                   static_cast<int>(contactChunk_.size()));
    }
}

void TQContactMgr::proceedNextChunk() {
    // pop_front drops the completed file; sendInsert then sends the new front, or nothing when the
    // queue is empty.
    contactChunk_.pop_front();
    resends_ = 0;
    inFlight_.clear();
    LG_VERBOSE("TQContactMgr: proceedNextChunk");
    sendInsert();
}

void TQContactMgr::resendChunk() {
    if (resends_ >= kMaxResends) {
        abandon("the watch refused its file " + std::to_string(kMaxResends + 1) + " times");
        return;
    }
    // Backs off: a watch that refuses is often full or busy, and asking at once only repeats.
    const double delay = kFirstResendDelay * std::ldexp(1.0, resends_);
    ++resends_;
    // Events of the refused file are ignored while the timer waits, since no name matches an empty
    // inFlight_.
    inFlight_.clear();
    // The queue and the link are checked again when the timer fires, because either can change
    // during the delay.
    resendTimer_ = loop_.scheduleTimer(delay, false, [weak = weak_.weakPtr()] {
        auto* self = weak.get();
        if (self == nullptr || self->contactChunk_.empty()) {
            return;
        }
        if (!self->link_.isConnected()) {
            self->abandon("the watch is not connected");
            return;
        }
        LG_VERBOSE("TQContactMgr: resendChunk");
        self->sendInsert();
    });
}

// Nothing is saved: the date and record stay as the last completed copy left them, so the next
// change copy covers this one's people again.
void TQContactMgr::abandon(std::string_view why) {
    LG_WARN("TQContactMgr: contact copy given up, nothing saved: %@", why);
    contactChunk_.clear();
    inFlight_.clear();
    resends_ = 0;
    if (resendTimer_) {
        resendTimer_->invalidate();
        resendTimer_.reset();
    }
}

void TQContactMgr::linkLost() {
    // Delete files in flight are forgotten without confirmation; their identifiers stay stored and
    // go again in a later change copy.
    deleteFiles_.clear();
    if (!contactChunk_.empty()) {
        abandon("the link was lost");
    }
}

void TQContactMgr::linkBack() {
    // A file the loss cut is taken up by the home's resume after the handshake; its events
    // then find no copy to change.
    observeAddressBook();
}

void TQContactMgr::saveSyncInformation() {
    if (lastSyncDate_) {
        defaults_.set(kLastSyncDateKey, Value(*lastSyncDate_));
    }
    // Unconfirmed removals are written back as held, so a later change copy still finds them
    // missing from the book and sends them again.
    platform::Dictionary stored = contactRecordDict_;
    for (const std::int32_t id : pendingRemovals_) {
        stored.set(keyOf(id), "Y");
    }
    if (auto saved = TQUtils::saveDictionary(stored, std::nullopt, kRecordFile); !saved.ok()) {
        LG_WARN("TQContactMgr: %@ not saved: %@", kRecordFile, saved.error().message);
    }
    TQUtils::synchronizeDefaults(defaults_, "TQContactMgr");
    LG_VERBOSE("TQContactMgr: Successfully sync at: %@ allIDList: %@",
               lastSyncDate_ ? Value(*lastSyncDate_) : Value(), Value(contactRecordDict_));
    // A change noticed during the copy runs now as a change copy, after the date and record are
    // saved.
    if (isExternalChangeOccurred_) {
        isExternalChangeOccurred_ = false;
        LG_VERBOSE("TQContactMgr: process isExternalChangeOccurred");
        processContactSyncRequest(true);
    }
}

void TQContactMgr::handleExternalChange() {
    // Each notice restarts the kChangeDelay timer, so a burst of changes gives one copy 5 seconds
    // after the last.
    if (contactSyncTimer_) {
        contactSyncTimer_->invalidate();
    }
    LG_VERBOSE("TQContactMgr: handleExternalChange Start timer for 5 seconds for update delta");
    contactSyncTimer_ = loop_.scheduleTimer(kChangeDelay, false, [weak = weak_.weakPtr()] {
        if (auto* self = weak.get()) {
            self->updateDelta();
        }
    });
}

void TQContactMgr::updateDelta() {
    // During a copy the change is only flagged. saveSyncInformation acts on it, and an abandoned
    // copy leaves the flag set for the next completed one.
    if (isSyncInProgress()) {
        isExternalChangeOccurred_ = true;
        LG_VERBOSE("TQContactMgr: updateDelta contact sync is in progress");
        return;
    }
    LG_VERBOSE("TQContactMgr: updateDelta processContactSyncRequest");
    processContactSyncRequest(true);
}

// Drops the queue and a pending resend but leaves the stored date, the record and the delete files
// as they are.
void TQContactMgr::onOOBECompletion() {
    LG_VERBOSE("TQContactMgr: Reset onOOBECompletion Notification");
    isExternalChangeOccurred_ = false;
    contactChunk_.clear();
    inFlight_.clear();
    if (resendTimer_) {
        resendTimer_->invalidate();
        resendTimer_.reset();
    }
}
