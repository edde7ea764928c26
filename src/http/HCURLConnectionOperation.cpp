/*
 * Runs one URL request as an asynchronous queue operation. start opens an output stream (in memory
 * unless one was set) and begins a transfer on a loader channel; a Client passes the engine's
 * callbacks back, each tagged with the generation it started under. The state follows
 * transitionAllowed's table, and the generation is raised by pause, by a cancel of a transfer that
 * already ended, and by a stream failure, so later callbacks of a stopped transfer are ignored.
 * Bytes the stream has no space for are held while the transfer is paused and retried by a
 * main-run-loop timer. When both locks are needed, lock_ is taken before streamMutex_. lock_ is
 * taken again inside calls made while it is held (start calls setState, cancel calls finish), so
 * it must be recursive.
 */
#include "http/HCURLConnectionOperation.h"

#include <algorithm>
#include <cstdio>

#include "http/HCURLResponseSerialization.h"
#include "platform/foundation/NotificationCenter.h"

using platform::DispatchGroup;
using platform::DispatchQueue;
using platform::net::OutputStream;
using platform::net::URLError;
using platform::net::URLRequest;
using platform::net::URLResponse;

namespace {

using State = HCURLConnectionOperation::State;

// The process-wide group used for the completions of operations that were given no group of their
// own.
platform::DispatchGroup& operationCompletionGroup() {
    static platform::DispatchGroup group;
    return group;
}

// Gives the state's name for description(); any value outside the switch reads "state".
const char* keyPathOf(State state) {
    switch (state) {
        case State::paused:
            return "isPaused";
        case State::ready:
            return "isReady";
        case State::executing:
            return "isExecuting";
        case State::finished:
            return "isFinished";
    }
    return "state";
}

// paused→ready; ready→paused or executing, or finished only once cancelled; executing→paused or
// finished; finished is final. For example, ready→finished without a cancel is refused, and
// setState drops it without notice.
bool transitionAllowed(State from, State to, bool cancelled) {
    switch (from) {
        case State::paused:
            return to == State::ready;
        case State::ready:
            return to == State::paused || to == State::executing ||
                   (to == State::finished && cancelled);
        case State::executing:
            return to == State::paused || to == State::finished;
        case State::finished:
            return false;
    }
    return true;
}

// Prefers the stream's own error. Without one, it reports a cannotWriteToFile error in the URL
// domain carrying the fallback text.
HCError outputStreamError(const OutputStream& stream, const char* fallback) {
    if (const auto& error = stream.streamError()) {
        return HCError::fromError(*error);
    }
    return HCError::fromError(platform::Error{
        platform::net::kURLErrorDomain, platform::net::urlerror::cannotWriteToFile, fallback});
}

}  // namespace

// What the engine tells one transfer of an operation; it keeps the operation alive until the
// transfer ended, as a connection keeps its delegate.
class HCURLConnectionOperation::Client final : public platform::net::TransferClient {
public:
    // Holds the operation strongly, plus the generation at the start of the transfer, which every
    // byte, response and completion callback passes on so that callbacks from a stopped transfer
    // are dropped.
    Client(std::shared_ptr<HCURLConnectionOperation> operation, std::uint64_t generation)
        : operation_(std::move(operation)), generation_(generation) {}

    // Both the block and a copy of the policy are taken under the lock but used after it is
    // released, so the block can call back into the operation. A block, when set, fully replaces
    // the policy.
    bool judgeServerTrust(platform::net::ServerTrust& trust, const std::string& host) override {
        std::shared_ptr<const ChallengeBlock> block;
        HCSecurityPolicy policy;
        {
            std::lock_guard lock(operation_->lock_);
            block = operation_->challenge_;
            policy = operation_->securityPolicy_;
        }
        if (block) {
            return (*block)(trust, host);
        }
        return policy.evaluateServerTrust(trust, host);
    }

    void willRedirect(const URLResponse& response, URLRequest proposed,
                      std::function<void(std::optional<URLRequest>)> decide) override {
        std::shared_ptr<const RedirectBlock> block;
        {
            std::lock_guard lock(operation_->lock_);
            block = operation_->redirect_;
        }
        // Without a block the proposed request is followed unchanged; otherwise the block's
        // answer, which may be empty, goes to decide.
        decide(block ? (*block)(proposed, response) : std::optional(std::move(proposed)));
    }

    void didReceiveResponse(const URLResponse& response) override {
        operation_->transferReceivedResponse(generation_, response);
    }
    void didReceiveData(std::span<const std::uint8_t> bytes) override {
        operation_->transferReceivedData(generation_, bytes);
    }
    void didSendBodyData(std::int64_t sent, std::int64_t total, std::int64_t expected) override {
        // Upload progress carries no generation and is forwarded whatever transfer it comes from.
        operation_->transferSentBody(sent, total, expected);
    }
    void didComplete(const std::optional<URLError>& error,
                     const std::optional<std::filesystem::path>& /*file*/) override {
        operation_->transferCompleted(generation_, error);
    }

private:
    std::shared_ptr<HCURLConnectionOperation> operation_;
    const std::uint64_t generation_;
};

// ---- creation ----

std::shared_ptr<HCURLConnectionOperation> HCURLConnectionOperation::make(
    URLRequest request, platform::net::URLLoader* loader) {
    // Operations must be owned by a shared_ptr from the start, because start, postNotification and
    // the Client use shared_from_this.
    std::shared_ptr<HCURLConnectionOperation> made(
        new HCURLConnectionOperation(std::move(request), loader));
    return made;
}

HCURLConnectionOperation::HCURLConnectionOperation(URLRequest request,
                                                   platform::net::URLLoader* loader)
    : platform::Operation(/*asynchronous=*/true),
      request_(std::move(request)),
      securityPolicy_(HCSecurityPolicy::defaultPolicy()),
      loader_(loader) {
    // A queue that drops a cancelled operation without running it still ends it, so that its
    // completion is heard.
    platform::Operation::setCompletionBlock([this] {
        // This is the queue's completion block, not the caller's. If the queue ends a cancelled
        // operation without running it, cancel returns early because the flag is already set, and
        // start then sees no transfer and finishes with the cancelled error.
        if (!isFinished()) {
            cancel();
            start();
        }
    });
}

HCURLConnectionOperation::~HCURLConnectionOperation() {
    // A timer still polling would call into an operation that no longer exists.
    if (spacePoll_) {
        spacePoll_->invalidate();
    }
    if (outputStream_) {
        outputStream_->close();
    }
}

// Copies only the callbacks and where the completion goes; the request, response, state and stream
// are left out.
void HCURLConnectionOperation::copyInto(HCURLConnectionOperation& copy) const {
    std::lock_guard lock(lock_);
    copy.uploadProgress_ = uploadProgress_;
    copy.downloadProgress_ = downloadProgress_;
    copy.challenge_ = challenge_;
    copy.redirect_ = redirect_;
    copy.completionQueue_ = completionQueue_;
    copy.completionGroup_ = completionGroup_;
}

// ---- state ----

HCURLConnectionOperation::State HCURLConnectionOperation::state() const {
    std::lock_guard lock(lock_);
    return state_;
}

void HCURLConnectionOperation::setState(State state) {
    std::lock_guard lock(lock_);
    // Reads isCancelled under lock_, so a transition to finished from ready agrees with the cancel
    // that cancel() records under the same lock.
    if (!transitionAllowed(state_, state, isCancelled())) {
        return;
    }
    state_ = state;
}

// A queue that runs a finished operation only needs the platform's finish; any other state goes
// through start.
void HCURLConnectionOperation::main() {
    {
        std::lock_guard lock(lock_);
        if (state_ != State::finished) {
            start();
            return;
        }
    }
    // Started directly and already done: the queue's slot is all that is left.
    platform::Operation::finish();
}

void HCURLConnectionOperation::start() {
    std::lock_guard lock(lock_);
    // If a transfer is running, cancelling it lets its completion callback finish the operation.
    // With no transfer, the operation finishes at once with the cancelled error.
    if (isCancelled()) {
        if (state_ == State::finished) {
            return;
        }
        if (transfer_ != 0) {
            channel_->cancel(transfer_);
        } else {
            finishCancelled();
        }
        return;
    }
    // Only a ready operation starts, so a second start while executing does nothing.
    if (state_ != State::ready) {
        return;
    }
    setState(State::executing);
    startTransfer();
}

void HCURLConnectionOperation::startTransfer() {
    // The channel is made once and reused by every transfer, including one started by resume.
    if (!channel_) {
        channel_ = (loader_ != nullptr ? *loader_ : platform::net::URLLoader::shared()).channel();
    }
    {
        std::lock_guard streamLock(streamMutex_);
        // The stream is created only if none was set, and it is opened at every start.
        if (!outputStream_) {
            outputStream_ = std::make_shared<platform::net::MemoryOutputStream>();
        }
        outputStream_->open();
    }
    platform::net::TransferOptions options;
    options.anchorCertificates = anchors_;
    auto self = std::static_pointer_cast<HCURLConnectionOperation>(shared_from_this());
    // The Client captures the current generation, so anything it reports after a later raise is
    // ignored.
    transfer_ =
        channel_->start(request_, std::move(options), std::make_shared<Client>(self, generation_));
    postNotification(HCNetworkingOperationDidStartNotification);
}

void HCURLConnectionOperation::cancel() {
    // Declared before the lock, so a held self reference it receives is dropped only after lock_
    // is released, and the operation is never destroyed while it holds its own mutex.
    std::shared_ptr<HCURLConnectionOperation> released;
    std::lock_guard lock(lock_);
    if (state_ == State::finished || isCancelled()) {
        return;
    }
    platform::Operation::cancel();
    // Before the transfer exists only the flag is set, and start does the rest later.
    if (state_ != State::executing || transfer_ == 0) {
        return;
    }
    bool transferOver = false;
    {
        // A transfer that ended while its last bytes waited for space hears no cancel.
        std::lock_guard streamLock(streamMutex_);
        // endHeld_ means the engine has already reported completion, so cancelling the channel
        // would bring no callback. Raising the generation makes the poll's next write a no-op, and
        // the operation finishes here.
        transferOver = endHeld_;
        if (transferOver) {
            ++generation_;
            released = dropHeldBytes();
        }
    }
    if (transferOver) {
        finishCancelled();
    } else {
        channel_->cancel(transfer_);
    }
}

void HCURLConnectionOperation::finishCancelled() {
    URLError cancelled;
    cancelled.code = platform::net::urlerror::cancelled;
    cancelled.message = "cancelled";
    cancelled.failingURL = request_.url;
    error_ = HCError::fromURLError(cancelled);
    finish();
}

void HCURLConnectionOperation::pause() {
    std::shared_ptr<HCURLConnectionOperation> released;
    std::lock_guard lock(lock_);
    if (state_ == State::paused || state_ == State::finished || isCancelled()) {
        return;
    }
    // Raising the generation under streamMutex_ stops late bytes and the poll. The transfer is
    // cancelled and forgotten, and the finished notification lets activity counters drop; resume
    // later starts a whole new transfer.
    if (state_ == State::executing) {
        {
            // No byte of the stopped transfer is written after this.
            std::lock_guard streamLock(streamMutex_);
            ++generation_;
            released = dropHeldBytes();
        }
        if (transfer_ != 0) {
            channel_->cancel(transfer_);
            transfer_ = 0;
        }
        postNotification(HCNetworkingOperationDidFinishNotification);
    }
    setState(State::paused);
}

void HCURLConnectionOperation::resume() {
    std::lock_guard lock(lock_);
    if (state_ != State::paused) {
        return;
    }
    // Going back to ready is what lets start run a fresh transfer.
    setState(State::ready);
    start();
}

// The notification and the dispatch of the completion happen under lock_; the platform's finish
// runs after the lock is released.
void HCURLConnectionOperation::finish() {
    {
        std::lock_guard lock(lock_);
        setState(State::finished);
        transfer_ = 0;
        postNotification(HCNetworkingOperationDidFinishNotification);
        dispatchCompletion();
    }
    platform::Operation::finish();
}

// Posted on the main queue with a strong reference, so the operation outlives its own
// notification.
void HCURLConnectionOperation::postNotification(const char* name) {
    auto self = std::static_pointer_cast<HCURLConnectionOperation>(shared_from_this());
    DispatchQueue::main().async(
        [self, name] { platform::NotificationCenter::defaultCenter().post(name, self.get()); });
}

void HCURLConnectionOperation::dispatchCompletion() {
    if (!completion_) {
        return;
    }
    // The caller's group and queue are used when they were set, and the shared group and the main
    // queue otherwise.
    DispatchGroup group = completionGroup_ ? *completionGroup_ : operationCompletionGroup();
    DispatchQueue& queue = completionQueue_ != nullptr ? *completionQueue_ : DispatchQueue::main();
    group.async(queue, completion_);
    // What the block holds (often this operation) goes once the group ran it.
    std::weak_ptr<platform::Operation> weak = weak_from_this();
    group.notify(DispatchQueue::global(), [weak] {
        if (const auto operation = weak.lock()) {
            std::static_pointer_cast<HCURLConnectionOperation>(operation)->setCompletionBlock(
                nullptr);
        }
    });
}

// ---- the transfer ----

void HCURLConnectionOperation::transferReceivedResponse(std::uint64_t generation,
                                                        const URLResponse& response) {
    bool wholeBodyAgain = false;
    std::optional<std::uint64_t> maximum;
    {
        std::lock_guard lock(lock_);
        // A response from a transfer that was paused, cancelled or failed since is ignored.
        if (generation != generation_) {
            return;
        }
        response_ = response;
        maximum = maximumContentLength_;
        // A resumed download whose server ignores the range sends the whole body again, which
        // would follow the part already written and corrupt what the caller gets.
        const auto range = request_.headers.get("Range");
        // For example, asking for "bytes=500-" and getting 200 fails the operation, while
        // "bytes=0-", or a 206 answer, is accepted.
        wholeBodyAgain = range && range->starts_with("bytes=") && !range->starts_with("bytes=0-") &&
                         response.statusCode == 200;
    }
    if (wholeBodyAgain) {
        failWithStreamError(
            generation,
            HCError::fromError(platform::Error{
                platform::net::kURLErrorDomain, platform::net::urlerror::badServerResponse,
                "the server sent the whole body instead of the range asked for"}));
        return;
    }
    // Only an announced length is checked: -1 for unknown, or 0, passes. With a maximum of 1000,
    // an announced 5000 fails before any bytes are written.
    if (maximum && response.expectedContentLength > 0 &&
        static_cast<std::uint64_t>(response.expectedContentLength) > *maximum) {
        failWithStreamError(
            generation,
            HCError::fromError(platform::Error{
                platform::net::kURLErrorDomain, platform::net::urlerror::dataLengthExceedsMaximum,
                "the answer announces " + std::to_string(response.expectedContentLength) +
                    " bytes, more than " + std::to_string(*maximum)}));
    }
}

void HCURLConnectionOperation::transferReceivedData(std::uint64_t generation,
                                                    std::span<const std::uint8_t> bytes) {
    Written written;
    bool startedHolding = false;
    {
        std::lock_guard streamLock(streamMutex_);
        if (generation != generation_ || !outputStream_) {
            return;
        }
        const bool wasHolding = !held_.empty();
        written = writeOrHold(bytes);
        // True only when holding begins, so there is one poll timer for each holding period.
        startedHolding = !wasHolding && !held_.empty() && !written.failure;
    }
    if (written.failure) {
        failWithStreamError(generation, std::move(*written.failure));
        return;
    }
    if (startedHolding) {
        std::weak_ptr<platform::Operation> weak = weak_from_this();
        // The timer holds the operation weakly and repeats every kOutputSpacePollSeconds on the
        // main run loop.
        std::shared_ptr<platform::Timer> poll = platform::RunLoop::main().scheduleTimer(
            kOutputSpacePollSeconds, true, [weak, generation] {
                if (const auto operation = weak.lock()) {
                    std::static_pointer_cast<HCURLConnectionOperation>(operation)->writeHeldBytes(
                        generation);
                }
            });
        // The timer was made outside the locks. If a pause, cancel or failure raised the
        // generation meanwhile, or the bytes already drained, the timer is dropped.
        std::lock_guard lock(lock_);
        std::lock_guard streamLock(streamMutex_);
        if (generation != generation_ || held_.empty()) {
            poll->invalidate();
        } else {
            spacePoll_ = std::move(poll);
            // The engine lets go of its client when the transfer ends, which may be before the
            // held bytes are written; nothing else need hold an operation started directly.
            heldSelf_ = std::static_pointer_cast<HCURLConnectionOperation>(shared_from_this());
            // Pausing the engine stops further bytes from arriving while the held ones wait.
            channel_->pause(transfer_);
        }
    }
    // Counts only the bytes written now; held bytes are reported when they are written.
    reportBytesRead(written.count);
}

HCURLConnectionOperation::Written HCURLConnectionOperation::writeOrHold(
    std::span<const std::uint8_t> bytes) {
    Written result;
    // Later bytes never overtake held ones.
    if (held_.empty()) {
        result = writeWhileSpace(bytes);
        bytes = bytes.subspan(static_cast<std::size_t>(result.count));
        if (result.failure || bytes.empty()) {
            return result;
        }
        // A stream that failed, rather than one that is merely full, ends the operation instead of
        // holding bytes.
        if (outputStream_->streamError()) {
            result.failure = outputStreamError(*outputStream_, "");
            return result;
        }
        // A wait of zero or less turns holding off, so any unwritten byte fails the operation at
        // once.
        if (outputSpaceWait_.count() <= 0) {
            result.failure =
                outputStreamError(*outputStream_, "the output stream had no space in time");
            return result;
        }
        // The time the wait is measured from.
        heldSince_ = platform::RunLoop::main().now();
    }
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    return result;
}

// Loops because a write may take only part of the bytes. For example, with 10 bytes, if the stream
// takes 4 and then has no space, the count is 4 and there is no failure.
HCURLConnectionOperation::Written HCURLConnectionOperation::writeWhileSpace(
    std::span<const std::uint8_t> bytes) {
    Written result;
    std::size_t offset = 0;
    while (offset < bytes.size() && outputStream_->hasSpaceAvailable()) {
        const std::int64_t written = outputStream_->write(bytes.subspan(offset));
        if (written <= 0) {
            // A body cut short is a failure, never a success with fewer bytes.
            result.failure = outputStreamError(*outputStream_, "the output stream took no bytes");
            break;
        }
        offset += static_cast<std::size_t>(written);
    }
    result.count = static_cast<std::int64_t>(offset);
    return result;
}

// One tick of the poll timer. It writes what fits, and then either finishes draining, fails, or
// waits for the next tick.
void HCURLConnectionOperation::writeHeldBytes(std::uint64_t generation) {
    std::shared_ptr<HCURLConnectionOperation> released;
    std::optional<HCError> failure;
    std::size_t offset = 0;
    bool drained = false;
    bool ended = false;
    {
        std::lock_guard streamLock(streamMutex_);
        if (generation != generation_ || held_.empty() || !outputStream_) {
            return;
        }
        Written written = writeWhileSpace(held_);
        failure = std::move(written.failure);
        offset = static_cast<std::size_t>(written.count);
        // Only the written prefix leaves the queue, so the order of the bytes is kept.
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(offset));
        const double now = platform::RunLoop::main().now();
        // Any progress restarts the clock, so the limit measures time without progress. With a
        // wait of 1000 ms, the operation fails only after a whole second in which nothing could be
        // written.
        if (offset > 0) {
            heldSince_ = now;
        }
        const double waited = now - heldSince_;
        if (!failure && held_.empty()) {
            drained = true;
            ended = endHeld_;
            released = dropHeldBytes();
        } else if (!failure && outputStream_->streamError()) {
            failure = outputStreamError(*outputStream_, "");
        } else if (!failure && waited >= std::chrono::duration<double>(outputSpaceWait_).count()) {
            failure = outputStreamError(*outputStream_, "the output stream had no space in time");
        }
    }
    if (failure) {
        failWithStreamError(generation, std::move(*failure));
        return;
    }
    reportBytesRead(static_cast<std::int64_t>(offset));
    // The engine already finished, so completing now, with nothing held, closes the stream and
    // finishes the operation.
    if (ended) {
        transferCompleted(generation, std::nullopt);
    } else if (drained) {
        std::lock_guard lock(lock_);
        // The transfer is resumed only if it is still the current one.
        if (generation == generation_ && transfer_ != 0) {
            channel_->unpause(transfer_);
        }
    }
}

// The caller holds streamMutex_. The held self reference is returned so that the caller drops it
// after unlocking.
std::shared_ptr<HCURLConnectionOperation> HCURLConnectionOperation::dropHeldBytes() {
    held_.clear();
    endHeld_ = false;
    if (spacePoll_) {
        spacePoll_->invalidate();
        spacePoll_.reset();
    }
    return std::move(heldSelf_);
}

void HCURLConnectionOperation::reportBytesRead(std::int64_t count) {
    if (count <= 0) {
        return;
    }
    std::shared_ptr<const ProgressBlock> block;
    // -1 stands for an unknown total when no response has arrived.
    std::int64_t expected = -1;
    {
        std::lock_guard lock(lock_);
        block = downloadProgress_;
        if (response_) {
            expected = response_->expectedContentLength;
        }
    }
    auto self = std::static_pointer_cast<HCURLConnectionOperation>(shared_from_this());
    DispatchQueue::main().async([self, block, count, expected] {
        // The running total is added on the main queue, so the block sees totals in the order the
        // reports were queued.
        const std::int64_t total = self->totalBytesRead_.fetch_add(count) + count;
        if (block) {
            (*block)(static_cast<std::uint64_t>(count), total, expected);
        }
    });
}

void HCURLConnectionOperation::failWithStreamError(std::uint64_t generation, HCError error) {
    std::shared_ptr<HCURLConnectionOperation> released;
    std::lock_guard lock(lock_);
    // Only the first failure of the current transfer counts; later ones, and failures after
    // finishing, are ignored.
    if (generation != generation_ || state_ == State::finished) {
        return;
    }
    {
        std::lock_guard streamLock(streamMutex_);
        // The raise makes the callbacks caused by cancelling the transfer stale, so they cannot
        // overwrite this error or finish a second time.
        ++generation_;
        released = dropHeldBytes();
        if (outputStream_) {
            outputStream_->close();
        }
    }
    if (transfer_ != 0) {
        channel_->cancel(transfer_);
    }
    error_ = std::move(error);
    finish();
}

void HCURLConnectionOperation::transferSentBody(std::int64_t sent, std::int64_t total,
                                                std::int64_t expected) {
    std::shared_ptr<const ProgressBlock> block;
    {
        std::lock_guard lock(lock_);
        block = uploadProgress_;
    }
    if (block) {
        DispatchQueue::main().async([block, sent, total, expected] {
            (*block)(static_cast<std::uint64_t>(sent), total, expected);
        });
    }
}

void HCURLConnectionOperation::transferCompleted(std::uint64_t generation,
                                                 const std::optional<URLError>& error) {
    std::shared_ptr<HCURLConnectionOperation> released;
    std::lock_guard lock(lock_);
    if (generation != generation_ || state_ == State::finished) {
        return;
    }
    // An engine error replaces any earlier error and discards the held bytes, which will never
    // complete the body.
    if (error) {
        error_ = HCError::fromURLError(*error);
    }
    {
        std::lock_guard streamLock(streamMutex_);
        if (error) {
            released = dropHeldBytes();
        } else if (!held_.empty()) {
            // The body is whole only once the held bytes are written.
            endHeld_ = true;
            return;
        }
        if (outputStream_) {
            // Only an in-memory stream yields data, and only on success, so a failed transfer
            // leaves responseData_ as it was.
            if (const platform::Bytes* data = outputStream_->dataWrittenToMemory();
                data && !error) {
                responseData_ = *data;
            }
            outputStream_->close();
            // A file stream stays attached, closed; the in-memory one has given its bytes.
            if (responseData_) {
                outputStream_.reset();
            }
        }
    }
    finish();
}

// ---- accessors ----

URLRequest HCURLConnectionOperation::request() const {
    std::lock_guard lock(lock_);
    return request_;
}

void HCURLConnectionOperation::setRequest(URLRequest request) {
    std::lock_guard lock(lock_);
    request_ = std::move(request);
}

std::optional<URLResponse> HCURLConnectionOperation::response() const {
    std::lock_guard lock(lock_);
    return response_;
}

std::optional<HCError> HCURLConnectionOperation::error() const {
    std::lock_guard lock(lock_);
    return error_;
}

std::optional<platform::Bytes> HCURLConnectionOperation::responseData() const {
    std::lock_guard lock(lock_);
    return responseData_;
}

void HCURLConnectionOperation::setResponseData(std::optional<platform::Bytes> data) {
    std::lock_guard lock(lock_);
    responseData_ = std::move(data);
}

std::string HCURLConnectionOperation::responseStringEncoding() const {
    std::lock_guard lock(lock_);
    if (!responseStringEncoding_ && response_) {
        const std::string& named = response_->textEncodingName;
        // Cached on the first call after a response arrives. An empty or unknown encoding name
        // gives "utf-8"; before any response the result is "utf-8" but nothing is cached.
        responseStringEncoding_ =
            !named.empty() && HCIsKnownStringEncoding(named) ? named : std::string("utf-8");
    }
    return responseStringEncoding_.value_or("utf-8");
}

std::optional<std::string> HCURLConnectionOperation::responseString() const {
    std::lock_guard lock(lock_);
    // Computed once both a response and data exist, and cached after that.
    if (!responseString_ && response_ && responseData_) {
        responseString_ = HCStringFromData(*responseData_, responseStringEncoding());
    }
    return responseString_;
}

std::shared_ptr<OutputStream> HCURLConnectionOperation::outputStream() {
    std::lock_guard streamLock(streamMutex_);
    // Made on demand, so a caller can read or replace the stream before start.
    if (!outputStream_) {
        outputStream_ = std::make_shared<platform::net::MemoryOutputStream>();
    }
    return outputStream_;
}

void HCURLConnectionOperation::setOutputStream(std::shared_ptr<OutputStream> stream) {
    std::lock_guard lock(lock_);
    std::lock_guard streamLock(streamMutex_);
    // Setting the same stream again does nothing, and so does not close the stream in use.
    if (stream == outputStream_) {
        return;
    }
    if (outputStream_) {
        outputStream_->close();
    }
    outputStream_ = std::move(stream);
}

void HCURLConnectionOperation::setOutputSpaceWait(std::chrono::milliseconds wait) {
    std::lock_guard streamLock(streamMutex_);
    outputSpaceWait_ = wait;
}

void HCURLConnectionOperation::setMaximumContentLength(std::optional<std::uint64_t> bytes) {
    std::lock_guard lock(lock_);
    maximumContentLength_ = bytes;
}

HCSecurityPolicy HCURLConnectionOperation::securityPolicy() const {
    std::lock_guard lock(lock_);
    return securityPolicy_;
}

void HCURLConnectionOperation::setSecurityPolicy(HCSecurityPolicy policy) {
    std::lock_guard lock(lock_);
    securityPolicy_ = std::move(policy);
}

void HCURLConnectionOperation::setAnchorCertificates(std::vector<platform::Bytes> anchors) {
    std::lock_guard lock(lock_);
    anchors_ = std::move(anchors);
}

void HCURLConnectionOperation::setCompletionQueue(DispatchQueue* queue) {
    std::lock_guard lock(lock_);
    completionQueue_ = queue;
}

DispatchQueue* HCURLConnectionOperation::completionQueue() const {
    std::lock_guard lock(lock_);
    return completionQueue_;
}

void HCURLConnectionOperation::setCompletionGroup(std::shared_ptr<DispatchGroup> group) {
    std::lock_guard lock(lock_);
    completionGroup_ = std::move(group);
}

std::shared_ptr<DispatchGroup> HCURLConnectionOperation::completionGroup() const {
    std::lock_guard lock(lock_);
    return completionGroup_;
}

void HCURLConnectionOperation::setCompletionBlock(std::function<void()> block) {
    // The old block is moved here and destroyed after the lock is released, because it may hold
    // the last reference to this operation.
    std::function<void()> released;
    std::lock_guard lock(lock_);
    released.swap(completion_);
    completion_ = std::move(block);
}

std::function<void()> HCURLConnectionOperation::completionBlock() const {
    std::lock_guard lock(lock_);
    return completion_;
}

void HCURLConnectionOperation::setUploadProgressBlock(ProgressBlock block) {
    std::lock_guard lock(lock_);
    // Kept behind shared pointers so that callers copy the pointer under the lock and call the
    // block outside it.
    uploadProgress_ = block ? std::make_shared<const ProgressBlock>(std::move(block)) : nullptr;
}

void HCURLConnectionOperation::setDownloadProgressBlock(ProgressBlock block) {
    std::lock_guard lock(lock_);
    downloadProgress_ = block ? std::make_shared<const ProgressBlock>(std::move(block)) : nullptr;
}

HCURLConnectionOperation::ProgressBlock HCURLConnectionOperation::uploadProgressBlock() const {
    std::lock_guard lock(lock_);
    return uploadProgress_ ? *uploadProgress_ : ProgressBlock();
}

HCURLConnectionOperation::ProgressBlock HCURLConnectionOperation::downloadProgressBlock() const {
    std::lock_guard lock(lock_);
    return downloadProgress_ ? *downloadProgress_ : ProgressBlock();
}

void HCURLConnectionOperation::setWillSendRequestForAuthenticationChallengeBlock(
    ChallengeBlock block) {
    std::lock_guard lock(lock_);
    challenge_ = block ? std::make_shared<const ChallengeBlock>(std::move(block)) : nullptr;
}

void HCURLConnectionOperation::setRedirectResponseBlock(RedirectBlock block) {
    std::lock_guard lock(lock_);
    redirect_ = block ? std::make_shared<const RedirectBlock>(std::move(block)) : nullptr;
}

std::string HCURLConnectionOperation::description() const {
    std::lock_guard lock(lock_);
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return std::string("<HCURLConnectionOperation: ") + address + ", state: " + keyPathOf(state_) +
           ", cancelled: " + (isCancelled() ? "YES" : "NO") + " request: " + request_.method + " " +
           request_.url + ", response: " +
           (response_ ? std::to_string(response_->statusCode) + " " + response_->url : "(null)") +
           ">";
}

// ---- batches ----

std::vector<std::shared_ptr<platform::Operation>>
HCURLConnectionOperation::batchOfRequestOperations(
    const std::vector<std::shared_ptr<HCURLConnectionOperation>>& operations,
    std::function<void(std::size_t, std::size_t)> progress,
    std::function<void(const std::vector<std::shared_ptr<HCURLConnectionOperation>>&)> completion) {
    // An empty batch is a single operation that reports an empty list on the main queue.
    if (operations.empty()) {
        return {std::make_shared<platform::BlockOperation>([completion] {
            DispatchQueue::main().async([completion] {
                if (completion) {
                    completion({});
                }
            });
        })};
    }
    auto group = std::make_shared<DispatchGroup>();
    std::vector<std::shared_ptr<platform::Operation>> batch;
    for (const auto& operation : operations) {
        // Every operation shares one group. Its completion goes into that group, and the wrapper
        // below runs the original block, reports progress and leaves the group.
        operation->setCompletionGroup(group);
        std::function<void()> kept = operation->completionBlock();
        // Runs in the group (the operation's completion goes there); leaves its own entry.
        operation->setCompletionBlock([kept, group, operations, progress] {
            if (kept) {
                kept();
            }
            // Counts the operations finished at this moment, which can be more than the
            // completions that have run so far.
            const auto finished = static_cast<std::size_t>(
                std::count_if(operations.begin(), operations.end(),
                              [](const auto& each) { return each->isFinished(); }));
            if (progress) {
                progress(finished, operations.size());
            }
            group->leave();
        });
        // Entered once for each operation before the batch is returned, so the group cannot empty
        // before every wrapper has left.
        group->enter();
        batch.push_back(operation);
    }
    // When this last operation runs, it asks the group to call completion on the main queue once
    // every wrapped completion has left. An operation that never finishes keeps completion from
    // ever being called.
    batch.push_back(std::make_shared<platform::BlockOperation>([group, operations, completion] {
        group->notify(DispatchQueue::main(), [operations, completion] {
            if (completion) {
                completion(operations);
            }
        });
    }));
    return batch;
}
