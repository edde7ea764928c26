/*
 * Sits between the app and the Bluetooth link to a watch. Each outgoing message gets a one-byte
 * header, with the priority in the top two bits and the app id in the low six. Queued messages
 * wait in a priority send queue and go one at a time to TQProtocol, which reports each outcome
 * through onDataSendCompleted. Incoming messages are split by the same header into the pairing
 * handshake, file segments for the file handler, and the rest for the delegate. The handshake
 * checks the subscribed central and the watch's MAC against stored defaults, then accepts or
 * refuses the watch. Delegate accessors lock a mutex; most other entry points assert the loop
 * thread, and sends made off it are posted there.
 */
#include "link/TQAP.h"

#include <algorithm>
#include <array>
#include <utility>

#include "link/TQControlModel.h"
#include "link/TQDataModel.h"
#include "link/TQPairedWatchKeys.h"
#include "logging/LGLog.h"
#include "platform/foundation/LoopThread.h"
#include "platform/system/DeviceInfo.h"
#include "utils/TQUtils.h"

namespace {

using platform::Bytes;

// Defaults key set to false only when a watch whose MAC matches the paired one is adopted under a
// different central.
constexpr const char* kHiddenConditionBitSetKey = "hiddenConditionBitSet";

// The watch reads these as they stand.
constexpr std::string_view kResponseMaker = "Apple";
constexpr std::string_view kResponseTag = "kmg";

// Field offsets and widths of the handshake records.
constexpr std::size_t kRequestNameOffset = 33;
// The maker field ends at 17 + 16 = 33, exactly where the phone name starts. The name ends at 49,
// the tag spans 66 to 97, and the identifier bytes begin at 99.
constexpr std::size_t kMakerOffset = 17;
constexpr std::size_t kPhoneNameOffset = 33;
constexpr std::size_t kTagOffset = 66;
constexpr std::size_t kDeviceIdOffset = 99;
constexpr std::size_t kTextWidth = 16;
constexpr std::size_t kTagWidth = 32;

// Maps the wire priority to a queue level: 0 high, 2 low, 3 very low, and 1 or any other value
// normal.
int queuePriorityFor(std::uint32_t priority) {
    switch (priority) {
        case 0:
            return TQAPSendQueue::kHigh;
        case 2:
            return TQAPSendQueue::kLow;
        case 3:
            return TQAPSendQueue::kVeryLow;
        default:
            return TQAPSendQueue::kNormal;
    }
}

// A text field: from offset to its first zero byte or the record's end, whichever comes first.
std::string readText(std::span<const std::uint8_t> record, std::size_t offset) {
    // The offset is clamped, so an offset past the record's end gives an empty string rather than
    // running off the span.
    const auto field = record.subspan(std::min(offset, record.size()));
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

// Cuts at the width, but never inside a UTF-8 character, so the watch gets whole ones.
void writeText(Bytes& record, std::size_t offset, std::size_t width, std::string_view text) {
    // Only a truncated text is walked back, which also keeps text[length] inside the view. For
    // example, with width 16, if text[16] is a continuation byte (10xxxxxx), length drops to 15 or
    // lower until it sits on a character start.
    std::size_t length = std::min(text.size(), width);
    if (length < text.size()) {
        while (length > 0 && (static_cast<std::uint8_t>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    // The caller keeps offset + width within the record. Bytes not written stay as they were, so a
    // zero-filled record leaves a terminator after any shorter text.
    std::copy_n(text.begin(), length, record.begin() + static_cast<std::ptrdiff_t>(offset));
}

// For logging only; the pointer lives only as long as the optional it came from.
const char* orNull(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

}  // namespace

TQAP::TQAP(TQBleManagerInterface& bleManager, platform::RunLoop& loop,
           platform::UserDefaults& defaults)
    : bleManager_(bleManager),
      loop_(loop),
      defaults_(defaults),
      qosQueue_(std::make_unique<TQAPSendQueue>(
          loop_,
          [this](TQDataModel model, TQSendCompletion completion) {
              // Each operation the queue starts comes back here. sendDataOperation then suspends
              // the queue until the protocol reports that message's outcome.
              sendDataOperation(std::move(model), std::move(completion));
          })),
      protocol_(std::make_unique<TQProtocol>(loop_, defaults_)) {
    platform::assertOnLoopThread(loop_);
    // The protocol learns its owner and the manager before the manager gets its delegates, so the
    // first manager event already finds both wired.
    protocol_->initialize(*this, bleManager_);
    bleManager_.setDelegate(this, protocol_.get());
}

TQAP::~TQAP() {
    platform::assertOnLoopThread(loop_);
    // It sends through the facade, so it goes first.
    fileHandler_.reset();
    // Detaches first, so the manager no longer calls into an object being destroyed.
    bleManager_.setDelegate(nullptr, nullptr);
    // A pending refusal timer is stopped; its callback holds only a weak pointer in any case.
    if (refusalGrace_) {
        refusalGrace_->invalidate();
    }
}

// ---- delegates ----

void TQAP::setDelegate(std::shared_ptr<TQAPDelegate> delegate) {
    // Delegate accessors may run on any thread. The getters hand back a shared_ptr copy, so the
    // delegate stays alive for the whole callback even if it is replaced meanwhile.
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<TQAPDelegate> TQAP::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_;
}

void TQAP::setFileTransferDelegate(std::shared_ptr<TQAPFileTransferDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    fileTransferDelegate_ = std::move(delegate);
}

std::shared_ptr<TQAPFileTransferDelegate> TQAP::fileTransferDelegate() const {
    std::lock_guard lock(delegateMutex_);
    return fileTransferDelegate_;
}

void TQAP::setFileHandler(std::unique_ptr<TQFileHandlerInterface> fileHandler) {
    platform::assertOnLoopThread(loop_);
    fileHandler_ = std::move(fileHandler);
}

// ---- connection ----

bool TQAP::isConnected() {
    platform::assertOnLoopThread(loop_);
    return bleManager_.isConnected();
}

bool TQAP::isBleEnabled() {
    platform::assertOnLoopThread(loop_);
    return bleManager_.isBleEnabled();
}

void TQAP::scanForDevices() {
    platform::assertOnLoopThread(loop_);
    bleManager_.scanForPeripherals();
}

void TQAP::stopScanForDevices() {
    platform::assertOnLoopThread(loop_);
    bleManager_.stopScanForPeripherals();
}

void TQAP::connectDevice(platform::bluetooth::RemotePeripheral& peripheral) {
    platform::assertOnLoopThread(loop_);
    // Connecting while already connected is only logged; the manager is not asked.
    if (isConnected()) {
        LG_WARN("TQAP: connect device misuse");
        return;
    }
    bleManager_.connectWithPeripheral(peripheral);
}

void TQAP::cancelConnectDevice(platform::bluetooth::RemotePeripheral& peripheral) {
    platform::assertOnLoopThread(loop_);
    if (isConnected()) {
        LG_INFO("TQAP: the watch is connected; the connection is not cancelled");
        return;
    }
    bleManager_.cancelConnectWithPeripheral(peripheral);
}

platform::bluetooth::RemotePeripheral* TQAP::getConnectedDevice() {
    platform::assertOnLoopThread(loop_);
    return bleManager_.getConnectedDevice();
}

platform::bluetooth::RemotePeripheral* TQAP::getNearestPeripheral() {
    platform::assertOnLoopThread(loop_);
    return bleManager_.getNearestPeripheral();
}

std::vector<platform::bluetooth::RemotePeripheral*> TQAP::getConnectedPeripherals(
    std::span<const platform::bluetooth::Uuid> identifiers) {
    platform::assertOnLoopThread(loop_);
    return bleManager_.getConnectedPeripherals(identifiers);
}

platform::bluetooth::RemotePeripheral* TQAP::peripheral(
    const platform::bluetooth::Uuid& identifier) {
    // Wraps the single identifier as a one-element span and returns the first match, or null when
    // none is connected.
    const auto found = getConnectedPeripherals(std::span(&identifier, 1));
    return found.empty() ? nullptr : found.front();
}

// ---- messages ----

Bytes TQAP::addPriority(std::uint32_t priority, std::uint32_t appId,
                        std::span<const std::uint8_t> body) {
    // For example, priority 2 and appId 5 give 5 | 2 << 6 = 133 (0x85); onDataReceiveCompleted
    // splits that back into 133 >> 6 = 2 and 133 & 0x3F = 5.
    Bytes message;
    message.reserve(body.size() + 1);
    message.push_back(static_cast<std::uint8_t>(appId | priority << 6));
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

void TQAP::sendData(std::span<const std::uint8_t> body, std::uint32_t priority, std::uint32_t appId,
                    bool arq, TQSendCompletion completion) {
    // A message sent at kFileSegmentPriority is flagged reserved, so submit drops it; only
    // onSendDataRequest may use that priority.
    submit({addPriority(priority, appId, body), arq, queuePriorityFor(priority),
            priority == kFileSegmentPriority, std::move(completion)});
}

void TQAP::onSendDataRequest(std::span<const std::uint8_t> segment, std::uint32_t priority,
                             std::uint32_t appId, bool arq, TQSendCompletion completion) {
    // Here the reserved flag is always false and the queue level is always very low, whatever
    // priority the header carries.
    submit({addPriority(priority, appId, segment), arq, TQAPSendQueue::kVeryLow, false,
            std::move(completion)});
}

// The connection flag belongs to the loop, so the check waits for it too.
void TQAP::submit(Submission submission) {
    // Called off the loop, the submission is re-posted there whole, and the connection check runs
    // only once it arrives.
    if (!loop_.isLoopThread()) {
        later([submission = std::move(submission)](TQAP& self) mutable {
            self.submit(std::move(submission));
        });
        return;
    }
    // The connection check comes before the reserved check, so a reserved message sent while
    // disconnected reports notConnected.
    if (!isConnected()) {
        LG_WARN("TQAP - Not connected - Data sending rejected");
        report(std::move(submission.completion),
               TQSendOutcome::dropped(TQSendOutcome::DropReason::notConnected));
        return;
    }
    if (submission.reservedPriority) {
        report(std::move(submission.completion),
               TQSendOutcome::dropped(TQSendOutcome::DropReason::reservedPriority));
        return;
    }
    // The arq flag becomes the model's arqVal of 1 or 0, which takeInFlight later matches against.
    qosQueue_->add(TQDataModel{std::move(submission.message), submission.arq ? 1U : 0U},
                   submission.queuePriority, std::move(submission.completion));
}

void TQAP::later(std::function<void(TQAP&)> call) {
    // If this object is gone before the post runs, the call is skipped, and any completion it
    // carried never runs.
    loop_.post([weak = weak_.weakPtr(), call = std::move(call)] {
        if (TQAP* self = weak.get()) {
            call(*self);
        }
    });
}

void TQAP::report(TQSendCompletion completion, const TQSendOutcome& outcome) {
    // An empty completion is ignored. A present one is posted, so a rejected sender never hears
    // back inside its own sendData call.
    if (completion) {
        later([completion = std::move(completion), outcome](TQAP&) { completion(outcome); });
    }
}

void TQAP::disconnect() {
    const std::uint8_t body[] = {kDisconnectRequest};
    // Priority 1 with arq through the normal queue, so it is rejected like any other message when
    // not connected.
    sendData(body, 1, kDisconnectAppId, true);
}

void TQAP::sendEcho() {
    if (!loop_.isLoopThread()) {
        later([](TQAP& self) { self.sendEcho(); });
        return;
    }
    // Ping packets go straight to the manager, bypassing the queue and the in-flight list, so they
    // never suspend or resume the queue.
    for (const Bytes& packet : TQProtocol::packetsFromControlModel({TQProtocol::ping, 1})) {
        bleManager_.sendData(packet);
    }
}

void TQAP::sendDataOperation(TQDataModel model, TQSendCompletion completion) {
    LG_DEBUG("TQAP - sendDataOperation");
    // Suspended until onDataSendCompleted takes this message's sendQueue entry; that is what keeps
    // queued messages one at a time in the protocol.
    setSendQueueSuspended(true);
    handDown(model, Origin::sendQueue, std::move(completion));
}

void TQAP::handDown(const TQDataModel& model, Origin origin, TQSendCompletion completion) {
    // Noted first: a message the protocol drops at once completes before the call returns.
    inProtocol_.push_back({origin, model.arqVal != 0, std::move(completion)});
    protocol_->packetsFromDataModel(model);
}

void TQAP::setSendQueueSuspended(bool suspended) {
    // Logs only on a change, but always sets the flag.
    if (qosQueue_->isSuspended() != suspended) {
        LG_DEBUG("observeValueForKeyPath - suspended: %@", suspended);
    }
    qosQueue_->setSuspended(suspended);
}

// The protocol completes acknowledged messages in the order they were handed down, and
// unacknowledged ones likewise, but an unacknowledged message may go out while a window of
// older acknowledged ones waits for the watch; drops take the oldest first. So a completion
// belongs to the oldest message of its kind, and a handshake message's completion cannot free
// the queue while the queue's own message is still in flight.
TQAP::InFlight TQAP::takeInFlight(const TQSendOutcome& outcome) {
    // A drop takes the oldest entry. Acknowledged outcomes take the oldest arq entry, and any
    // other outcome the oldest unacknowledged one. For example, with [queued arq A, direct non-arq
    // B], a non-drop, non-acknowledged outcome takes B, and the queue stays suspended until A's
    // outcome.
    auto found = inProtocol_.begin();
    if (outcome.kind != TQSendOutcome::Kind::dropped) {
        const bool arq = outcome.kind == TQSendOutcome::Kind::acknowledged;
        found = std::find_if(inProtocol_.begin(), inProtocol_.end(),
                             [arq](const InFlight& entry) { return entry.arq == arq; });
    }
    if (found == inProtocol_.end()) {
        found = inProtocol_.begin();
    }
    if (found == inProtocol_.end()) {
        // With nothing recorded, the outcome is treated as the queue's own, so the queue is
        // resumed and no completion runs.
        return {Origin::sendQueue, false, {}};
    }
    InFlight entry = std::move(*found);
    inProtocol_.erase(found);
    return entry;
}

void TQAP::onDataSendCompleted(const TQSendOutcome& outcome) {
    platform::assertOnLoopThread(loop_);
    LG_DEBUG("TQAP - onDataSendCompleted");
    InFlight entry = takeInFlight(outcome);
    switch (entry.origin) {
        case Origin::sendQueue:
            // Lets the queue start its next waiting message.
            setSendQueueSuspended(false);
            break;
        case Origin::direct:
            break;
        case Origin::refusal:
            // Out of the protocol's call: dropping the subscription resets the protocol.
            later([](TQAP& self) { self.clearRefusedCentral(); });
            break;
    }
    if (entry.completion) {
        // At once, so that the message in flight is heard before those that waited behind it.
        entry.completion(outcome);
    }
}

// ---- receiving ----

void TQAP::onDataReceiveCompleted(std::span<const std::uint8_t> message) {
    platform::assertOnLoopThread(loop_);
    // Without a header byte there is neither priority nor app id to route by.
    if (message.empty()) {
        LG_WARN("TQAP - empty message dropped");
        return;
    }
    const std::uint8_t header = message[0];
    const auto body = message.subspan(1);
    const std::uint32_t priority = header >> 6;
    const std::uint32_t appId = header & 0x3FU;
    LG_DEBUG("Priority: %d", priority);
    if (appId == kHandshakeAppId) {
        // The whole message, header included, goes on, because processBAPSequence switches on the
        // full header byte, priority bits and all.
        processBAPSequence(header, message);
        return;
    }
    // Checked after the handshake app id, so a handshake message is never treated as a file
    // segment. A one-byte message reaches the delegate with an empty body.
    if (priority == kFileSegmentPriority) {
        if (auto* handler = fileHandlerFor("processFileSegment")) {
            handler->processFileSegment(body, appId);
        }
        return;
    }
    if (const auto receiver = delegate()) {
        receiver->onDataReceiveCompleted(body, appId);
    }
}

void TQAP::onPingReceived() {}

void TQAP::onResetCmdReceived() {
    platform::assertOnLoopThread(loop_);
    LG_INFO("Reset received");
}

// ---- Bluetooth manager events ----

void TQAP::onConnect() {
    platform::assertOnLoopThread(loop_);
    // The delegate's onConnectDevice is called here on the link, and again by handleBAPComplete
    // after an accepted handshake.
    protocol_->restoreCurrentSendWindowSetValue();
    if (const auto receiver = delegate()) {
        receiver->onConnectDevice();
    }
}

void TQAP::onDisconnect() {
    platform::assertOnLoopThread(loop_);
    // A refusal in progress is dropped, so its timer can no longer clear the central after the
    // link is gone.
    cancelRefusal();
    bapRequestAnswered_ = false;
    // Waiting messages are dropped outright: nothing would run them while the message in
    // flight keeps the queue suspended.
    const auto disconnected = TQSendOutcome::dropped(TQSendOutcome::DropReason::disconnected);
    // Each cancelled message's completion is posted with the disconnected reason.
    for (TQSendCompletion& completion : qosQueue_->cancelAllOperations()) {
        report(std::move(completion), disconnected);
    }
    LG_DEBUG("TQAP - dataSendQueue has no operation now");
    // Resumed after the cancel, so messages sent on the next connection run even if the message in
    // flight never reports back.
    setSendQueueSuspended(false);
    if (fileHandler_) {
        fileHandler_->pauseFileSend();
    }
    // Retransmission state is reset before sending is aborted, both with the disconnected reason.
    protocol_->resetRetransmission(TQSendOutcome::DropReason::disconnected);
    protocol_->abortSending(TQSendOutcome::DropReason::disconnected);
    const auto receiver = delegate();
    LG_INFO("TQAP: self.delegate - %@", static_cast<const void*>(receiver.get()));
    if (receiver) {
        receiver->onDisconnectDevice();
    }
}

void TQAP::onBleManagerStateChange(bool enabled) {
    platform::assertOnLoopThread(loop_);
    if (const auto receiver = delegate()) {
        receiver->onBleManagerStateChange(enabled);
    }
}

void TQAP::onPeripheralDiscovered(
    const std::vector<platform::bluetooth::RemotePeripheral*>& peripherals) {
    platform::assertOnLoopThread(loop_);
    if (const auto receiver = delegate()) {
        receiver->onDiscoverDevices(peripherals);
    }
}

void TQAP::onDataSendingFailed(const platform::Value& /*object*/) {}

void TQAP::onError(const TQError& error) {
    platform::assertOnLoopThread(loop_);
    if (const auto receiver = delegate()) {
        receiver->onError(error);
    }
}

void TQAP::autoConnectionInProgress() {
    platform::assertOnLoopThread(loop_);
    if (const auto receiver = delegate()) {
        receiver->autoConnectionInProgress();
    }
}

void TQAP::sendResetKavoRequest(bool flag) {
    platform::assertOnLoopThread(loop_);
    LG_INFO("TQAP: sendResetKavoRequest flag: %d", flag);
    // While true, the next BAP_COMPLETE disconnects instead of connecting.
    resetKavoFlag_ = flag;
    if (!flag) {
        // A new subscription: whatever was decided about the last one is over.
        bapRequestAnswered_ = false;
        cancelRefusal();
    }
}

// ---- files ----

TQFileHandlerInterface* TQAP::fileHandlerFor(const char* call) {
    platform::assertOnLoopThread(loop_);
    // With no handler this only logs, and the caller skips its call. Each file forwarder below
    // goes through here and so must run on the loop thread.
    if (!fileHandler_) {
        LG_WARN("TQAP - no file handler: %@ ignored", call);
    }
    return fileHandler_.get();
}

void TQAP::sendFile(Bytes data, std::string name, std::uint32_t appId, TQFileSendEvent event) {
    platform::assertOnLoopThread(loop_);
    if (!isConnected()) {
        LG_WARN("TQAP - Not connected - File sending rejected");
        // This rejection reaches the file-transfer delegate at once, unlike send rejections, which
        // are posted.
        if (const auto receiver = fileTransferDelegate()) {
            receiver->onFileError(TQError(9, "Bluetooth not connected"));
        }
        return;
    }
    if (auto* handler = fileHandlerFor("sendFile")) {
        handler->processFileData(std::move(data), std::move(name), appId, std::move(event));
    }
}

void TQAP::acceptFile() {
    if (auto* handler = fileHandlerFor("acceptFile")) {
        handler->acceptFile();
    }
}

void TQAP::rejectFile() {
    if (auto* handler = fileHandlerFor("rejectFile")) {
        handler->rejectFile();
    }
}

void TQAP::cancelFile() {
    if (auto* handler = fileHandlerFor("cancelFile")) {
        handler->cancelFile();
    }
}

void TQAP::resumeFileRequest() {
    if (auto* handler = fileHandlerFor("resumeFileRequest")) {
        handler->resumeRequest();
    }
}

void TQAP::resumeFileAccept() {
    if (auto* handler = fileHandlerFor("resumeFileAccept")) {
        handler->resumeAccept();
    }
}

void TQAP::resumeFileReject() {
    if (auto* handler = fileHandlerFor("resumeFileReject")) {
        handler->resumeReject();
    }
}

void TQAP::resetFileHandler() {
    if (auto* handler = fileHandlerFor("resetFileHandler")) {
        handler->resetFileHandler();
    }
}

// The remaining callbacks pass file events to the file-transfer delegate, when one is set, under
// the delegate's own method names.
void TQAP::onFileReceiveCompleted(std::span<const std::uint8_t> file, std::uint32_t appId) {
    platform::assertOnLoopThread(loop_);
    if (const auto receiver = fileTransferDelegate()) {
        receiver->onFileReceiveCompleted(file, appId);
    }
}

void TQAP::onFileInfoReceive(const std::string& name, std::uint64_t size) {
    platform::assertOnLoopThread(loop_);
    if (const auto receiver = fileTransferDelegate()) {
        receiver->onFileReceiveRequest(name, size);
    }
}

void TQAP::onFileResumeRequestReceive(const std::string& name, std::uint64_t size) {
    platform::assertOnLoopThread(loop_);
    if (const auto receiver = fileTransferDelegate()) {
        receiver->onFileResumeRequest(name, size);
    }
}

void TQAP::onFileCancel(const std::string& name) {
    platform::assertOnLoopThread(loop_);
    if (const auto receiver = fileTransferDelegate()) {
        receiver->onFileCancel(name);
    }
}

void TQAP::onFileReject(const std::string& name) {
    platform::assertOnLoopThread(loop_);
    if (const auto receiver = fileTransferDelegate()) {
        receiver->onFileReject(name);
    }
}

void TQAP::onFileResumeReject(const std::string& name) {
    platform::assertOnLoopThread(loop_);
    if (const auto receiver = fileTransferDelegate()) {
        receiver->onFileResumeReject(name);
    }
}

void TQAP::onFileSendProgress(float progress) {
    platform::assertOnLoopThread(loop_);
    if (const auto receiver = fileTransferDelegate()) {
        receiver->onFileSendProgress(progress);
    }
}

void TQAP::onFileReceiveProgress(float progress) {
    platform::assertOnLoopThread(loop_);
    if (const auto receiver = fileTransferDelegate()) {
        receiver->onFileReceiveProgress(progress);
    }
}

void TQAP::onFileError(const TQError& error) {
    platform::assertOnLoopThread(loop_);
    if (const auto receiver = fileTransferDelegate()) {
        receiver->onFileError(error);
    }
}

// ---- pairing handshake ----

std::optional<std::string> TQAP::getDeviceMacFromName(std::string_view name) {
    // An empty result makes handleBAPRequest refuse a watch under an unknown central, since the
    // MAC match needs both values.
    return TQUtils::getDeviceMacFromName(name);
}

void TQAP::processBAPSequence(std::uint32_t header, std::span<const std::uint8_t> data) {
    platform::assertOnLoopThread(loop_);
    std::array<std::uint8_t, kBAPRecordSize> record{};
    // Shorter messages are zero-padded and longer ones cut, so every field offset in the record
    // stays in range.
    std::copy_n(data.begin(), std::min(data.size(), record.size()), record.begin());
    switch (header) {
        case kBAPRequest:
            handleBAPRequest(record);
            break;
        case kBAPComplete:
            handleBAPComplete();
            break;
        case kBAPReject:
            // A reject from the watch is answered with a queued disconnect request. Headers not
            // listed are ignored.
            disconnect();
            break;
        default:
            break;
    }
}

void TQAP::handleBAPRequest(std::span<const std::uint8_t, kBAPRecordSize> record) {
    LG_INFO("TQAP: BAP_REQUEST received from kavo");
    const std::string watchName = readText(record, kRequestNameOffset);

    const auto central = defaults_.string(paired_watch::kCentralIdentifierKey);
    auto subscribed = defaults_.string(paired_watch::kTempCentralIdentifierKey);
    // An empty stored subscription counts as none.
    if (subscribed && subscribed->empty()) {
        subscribed.reset();
    }
    const auto pairedMac = defaults_.string(paired_watch::kDeviceMacKey);
    const auto currentMac = getDeviceMacFromName(watchName);
    LG_INFO("connectedDeviceMac: %@, currentDeviceMac: %@", orNull(pairedMac), orNull(currentMac));

    // Remembers the subscribed central as the paired one; with no subscription on record there
    // is no name to store it under.
    const auto adoptSubscribedCentral = [&](bool clearHiddenCondition) {
        if (subscribed) {
            defaults_.set(paired_watch::kCentralIdentifierKey, *subscribed);
            // The subscribed identifier itself becomes a key holding the connected mark.
            defaults_.set(*subscribed, paired_watch::kConnectedMark);
        } else {
            LG_WARN("TQAP: no tempCentralIdentifier, central identifier not stored");
        }
        if (clearHiddenCondition) {
            defaults_.set(kHiddenConditionBitSetKey, false);
        }
        TQUtils::synchronizeDefaults(defaults_, "TQAP");
    };

    // Three cases. With no stored central, the subscribed one is adopted. When the stored central
    // equals the subscribed one, nothing changes. Otherwise, for example with stored "A" and
    // subscribed "B", B is adopted only if the MAC from the watch's name equals the paired MAC,
    // and the watch is refused if not.
    if (!central) {
        LG_INFO("PERIPHERAL: central identifier in user default in nil");
        adoptSubscribedCentral(false);
    } else if (subscribed && *central == *subscribed) {
        // The paired watch again.
    } else {
        LG_INFO("PERIPHERAL: old kavo connected with central identifier: %@", orNull(subscribed));
        if (currentMac && pairedMac && *currentMac == *pairedMac) {
            adoptSubscribedCentral(true);
        } else {
            refuseWatch();
            return;
        }
    }
    // The answer also goes out when no subscription was on record to store.
    answerBAPRequest();
}

void TQAP::answerBAPRequest() {
    sendBAPData(makeBAPAcceptPacket());
    // Set after the answer is handed down; until then a BAP_COMPLETE is ignored.
    bapRequestAnswered_ = true;
    LG_INFO("TQAP: BAP_RESPONSE send to kavo");
}

void TQAP::handleBAPComplete() {
    LG_INFO("TQAP: BAP_COMPLETE received from kavo");
    // The reset flag wins over an answered request and is not cleared here.
    if (resetKavoFlag_) {
        LG_INFO("TQAP: RESET_KAVO_PRESENT and return");
        disconnect();
        return;
    }
    if (!bapRequestAnswered_) {
        LG_WARN("TQAP: BAP_COMPLETE without an answered BAP_REQUEST ignored");
        return;
    }
    // One connection per answered request.
    bapRequestAnswered_ = false;
    if (const auto receiver = delegate()) {
        receiver->onConnectDevice();
    }
}

// The disconnect request must leave before the subscription goes, or the watch never hears it:
// it goes straight to the protocol, and the subscription is dropped once the protocol is done
// with it, or after a short grace.
void TQAP::refuseWatch() {
    LG_INFO("TQAP: RESET_KAVO_PRESENT and return");
    // The manager is told of the reset before the refusal's disconnect request is handed down.
    bleManager_.sendResetKavoRequest(true);
    // A refusal already pending is replaced, so only the newest timer can fire.
    cancelRefusal();
    refusalGrace_ = loop_.scheduleTimer(kRefusalGrace, false, [weak = weak_.weakPtr()] {
        if (weak) {
            weak->clearRefusedCentral();
        }
    });
    const std::uint8_t body[] = {kDisconnectRequest};
    // Handed straight to the protocol, past the queue and its suspension. Whichever comes first,
    // the protocol's completion or the timer, clears the central. The refusal never sets
    // bapRequestAnswered_, so a following BAP_COMPLETE is ignored.
    handDown(TQDataModel{addPriority(1, kDisconnectAppId, body), 1}, Origin::refusal);
}

void TQAP::clearRefusedCentral() {
    // refusalGrace_ marks a refusal in progress, so the later of the two triggers, or one arriving
    // after cancelRefusal, does nothing.
    if (!refusalGrace_) {
        return;  // nothing refused, or the refusal was cancelled
    }
    cancelRefusal();
    bleManager_.clearConnectedCentral();
}

void TQAP::cancelRefusal() {
    if (refusalGrace_) {
        refusalGrace_->invalidate();
        refusalGrace_.reset();
    }
}

Bytes TQAP::makeBAPAcceptPacket() {
    platform::assertOnLoopThread(loop_);
    // Zero-filled, so each text field shorter than its width ends with a zero byte.
    Bytes record(kBAPRecordSize, 0);
    record[0] = kBAPResponse;
    writeText(record, kMakerOffset, kTextWidth, kResponseMaker);
    writeText(record, kPhoneNameOffset, kTextWidth, platform::DeviceInfo::current().name());
    writeText(record, kTagOffset, kTagWidth, kResponseTag);
    // With no connected device, the identifier bytes stay zero.
    if (const auto* device = getConnectedDevice()) {
        const auto& uuid = device->identifier().bytes();
        std::copy(uuid.begin(), uuid.end(),
                  record.begin() + static_cast<std::ptrdiff_t>(kDeviceIdOffset));
    }
    return record;
}

Bytes TQAP::makeBAPRejectPacket() {
    Bytes record(kBAPRecordSize, 0);
    // Only the header byte is set; the rest of the record stays zero.
    record[0] = kBAPReject;
    return record;
}

void TQAP::sendBAPData(std::span<const std::uint8_t> record) {
    platform::assertOnLoopThread(loop_);
    // The record is copied into an arq model and handed down directly with no completion, so it
    // bypasses the send queue and its connection check.
    handDown(TQDataModel{Bytes(record.begin(), record.end()), 1}, Origin::direct);
}
