/*
 * Creates HTTP and HTTPS tasks, starts them on a shared loader engine, and relays the engine's
 * callbacks to a delegate through an operation queue. Each started task gets a Client that
 * receives the engine's reports, updates the task's fields under the task's lock, and holds
 * delegate events in order. A hand-over then sends everything held so far as one batch to the
 * delegate queue, or runs it on the network thread if the delegate asks for that. Body bytes
 * alternate between two buffers and are drained once per queue turn, or gathered whole and
 * delivered before completion. Tasks stay in the session's live map from creation until their
 * completion event ends them, and invalidation is announced once that map is empty.
 */
#include "platform/net/URLSession.h"

#include <algorithm>
#include <system_error>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PageFaulter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/net/URL.h"

namespace platform::net {

namespace {
// What an announced length may reserve at once; a larger body grows past it.
constexpr std::int64_t kMaxReservedBody = std::int64_t{256} << 20;
}  // namespace

// ---- the engine's client of one task ----

struct URLSessionTask::Client final : TransferClient, std::enable_shared_from_this<Client> {
    // onNetworkThread: the engine reports (not a caller ending a task it never started).
    Client(std::weak_ptr<URLSessionTask> task, std::weak_ptr<URLSession> session,
           bool onNetworkThread = true)
        : task_(std::move(task)), session_(std::move(session)), onNetworkThread_(onNetworkThread) {}

    // Runs directly on the engine's thread, not through the queue. The delegate is asked only
    // while both task and delegate are alive: useCredential accepts, cancel rejects, and default
    // handling, or no delegate, falls back to the base class's own judgment.
    bool judgeServerTrust(ServerTrust& trust, const std::string& host) override {
        const auto task = task_.lock();
        const auto session = session_.lock();
        const auto delegate = session ? session->delegate_.lock() : nullptr;
        ChallengeDisposition disposition = ChallengeDisposition::performDefaultHandling;
        if (task && delegate) {
            disposition = delegate->didReceiveServerTrustChallenge(*task, trust, host);
        }
        switch (disposition) {
            case ChallengeDisposition::useCredential:
                return true;
            case ChallengeDisposition::cancel:
                return false;
            case ChallengeDisposition::performDefaultHandling:
                break;
        }
        return TransferClient::judgeServerTrust(trust, host);
    }

    // If the task or session is gone, the proposed redirect is followed at once. Otherwise decide
    // is shared, so whichever branch runs on the queue calls it exactly once.
    void willRedirect(const URLResponse& response, URLRequest proposed,
                      std::function<void(std::optional<URLRequest>)> decide) override {
        auto task = task_.lock();
        auto session = session_.lock();
        if (!task || !session) {
            decide(std::move(proposed));
            return;
        }
        // Without a delegate the redirect is followed, as the default callback does.
        auto shared =
            std::make_shared<std::function<void(std::optional<URLRequest>)>>(std::move(decide));
        // The fallback branch follows the proposed request when the delegate is gone by the time
        // the batch runs.
        hold(
            [task, response, proposed, shared](URLSessionDelegate& delegate) mutable {
                delegate.willPerformRedirect(*task, response, std::move(proposed),
                                             [task, shared](std::optional<URLRequest> decision) {
                                                 // current_ is updated before decide runs, so
                                                 // currentRequest() and later resume data see the
                                                 // redirected URL and headers. A declined redirect,
                                                 // which is an empty optional, leaves current_
                                                 // unchanged.
                                                 if (decision) {
                                                     std::lock_guard lock(task->mutex_);
                                                     task->current_ = *decision;
                                                 }
                                                 (*shared)(std::move(decision));
                                             });
            },
            [proposed, shared]() mutable { (*shared)(std::move(proposed)); });
        // The transfer waits for the decision: no reason to wait for the turn's end.
        handOver(*session);
    }

    // Records the announced length and whether the body is gathered whole. Downloads are never
    // gathered whole, because their body goes to a file.
    void didReceiveResponse(const URLResponse& response) override {
        auto task = task_.lock();
        auto session = session_.lock();
        if (!task || !session) {
            return;
        }
        const auto delegate = session->delegate_.lock();
        const bool whole =
            task->kind() != Kind::download && delegate && delegate->gathersWholeBody(*task);
        {
            std::lock_guard lock(mutex_);
            announced_ = response.expectedContentLength;
            wholeBody_ = whole;
        }
        bool resumed = false;
        std::int64_t offset = 0;
        {
            std::lock_guard lock(task->mutex_);
            task->response_ = response;
            resumed = task->resumeFile_.has_value();
            // The saved offset counts only for a 206. A 200 means the server sent the whole entity
            // again, so the file restarts at 0.
            offset = response.statusCode == 206 ? task->resumeOffset_ : 0;
        }
        hold([task, response](URLSessionDelegate& delegate) {
            // Cancelling from the delegate's answer goes through the normal cancel path, so the
            // engine later reports completion with a cancel error.
            if (delegate.didReceiveResponse(*task, response) == ResponseDisposition::cancel) {
                task->cancel();
            }
        });
        // The engine refuses any other answer to a resumed download.
        if (resumed && (response.statusCode == 200 || response.statusCode == 206)) {
            const std::int64_t length = response.expectedContentLength;
            // For example, an offset of 1000 and an announced length of 500 give a total of 1500,
            // while an unknown length of -1 keeps the total at -1.
            const std::int64_t total = length < 0 ? -1 : offset + length;
            hold([task, offset, total](URLSessionDelegate& delegate) {
                delegate.didResumeDownload(*task, offset, total);
            });
        }
    }

    void didReceiveData(std::span<const std::uint8_t> bytes) override {
        auto task = task_.lock();
        auto session = session_.lock();
        if (!task || !session) {
            return;
        }
        bool schedule = false;
        {
            std::lock_guard lock(mutex_);
            // The first buffer is sized for the whole announced body: a delegate that keeps
            // it then gathers the body without growing it.
            if (!sized_ && announced_ > 0) {
                sized_ = true;
                pending_.reserve(
                    static_cast<std::size_t>(std::min<std::int64_t>(announced_, kMaxReservedBody)));
                faulter_.emplace(pending_.data(), pending_.capacity());
            }
            // Growing moves the buffer away from the faulter's pages.
            if (bytes.size() > pending_.capacity() - pending_.size()) {
                faulter_.reset();
            }
            pending_.insert(pending_.end(), bytes.begin(), bytes.end());
            if (faulter_) {
                faulter_->filledTo(pending_.size());
            }
            // A drain is held only when none is already waiting and the body is not gathered
            // whole. In whole-body mode the bytes simply accumulate until didComplete.
            schedule = !drainScheduled_ && !wholeBody_;
            drainScheduled_ = drainScheduled_ || schedule;
        }
        {
            std::lock_guard lock(task->mutex_);
            task->received_ += static_cast<std::int64_t>(bytes.size());
        }
        // Observers are told after both locks are released, so an observer may read the task's
        // getters.
        task->changed(kCountOfBytesReceivedKey);
        // Reads that arrive while a hand-over waits join it: one delivery per turn of the
        // delegate queue, however small the network's reads.
        if (schedule) {
            // The captured self keeps the client alive until the drain runs, even if the engine
            // drops it sooner.
            auto self = shared_from_this();
            hold([self, task](URLSessionDelegate& delegate) {
                Bytes data;
                {
                    std::lock_guard lock(self->mutex_);
                    // pending_ is about to leave this client, so its faulter stops first.
                    self->faulter_.reset();
                    // The filled buffer moves out, and the spare becomes pending_, keeping
                    // whatever capacity a past turn left it. The lock is released before the
                    // delegate call, so the network thread can keep appending meanwhile.
                    data.swap(self->pending_);
                    self->pending_.swap(self->spare_);
                    self->drainScheduled_ = false;
                }
                delegate.didReceiveBuffer(*task, data);
                // Two buffers take turns, so a long body does not allocate afresh per read.
                data.clear();
                std::lock_guard lock(self->mutex_);
                // The larger of the two buffers is kept as the next spare, and the smaller is
                // freed when data leaves scope.
                if (self->spare_.capacity() < data.capacity()) {
                    self->spare_.swap(data);
                }
            });
        }
    }

    // For downloads the engine reports cumulative bytes written to the file. received_ takes that
    // total rather than adding to it, so a resumed download started at its offset stays
    // consistent.
    void didWriteData(std::int64_t written, std::int64_t totalWritten,
                      std::int64_t totalExpected) override {
        auto task = task_.lock();
        auto session = session_.lock();
        if (!task || !session) {
            return;
        }
        {
            std::lock_guard lock(task->mutex_);
            task->received_ = totalWritten;
        }
        task->changed(kCountOfBytesReceivedKey);
        hold([task, written, totalWritten, totalExpected](URLSessionDelegate& delegate) {
            delegate.didWriteData(*task, written, totalWritten, totalExpected);
        });
    }

    // sent_ takes the engine's running total; the per-call count only reaches the delegate.
    void didSendBodyData(std::int64_t sent, std::int64_t totalSent,
                         std::int64_t totalExpected) override {
        auto task = task_.lock();
        auto session = session_.lock();
        if (!task || !session) {
            return;
        }
        {
            std::lock_guard lock(task->mutex_);
            task->sent_ = totalSent;
        }
        task->changed(kCountOfBytesSentKey);
        hold([task, sent, totalSent, totalExpected](URLSessionDelegate& delegate) {
            delegate.didSendBodyData(*task, sent, totalSent, totalExpected);
        });
    }

    // Reached from the engine, or from cancel for a task that never started. The resume handler is
    // moved out under the lock, so only this call can invoke it.
    void didComplete(const std::optional<URLError>& error,
                     const std::optional<std::filesystem::path>& file) override {
        auto task = task_.lock();
        auto session = session_.lock();
        std::function<void(std::optional<Bytes>)> resumeDataHandler;
        if (task) {
            std::lock_guard lock(task->mutex_);
            task->error_ = error;
            resumeDataHandler = std::move(task->resumeDataHandler_);
        }
        // A body gathered whole goes over once, before the end.
        auto wholeBody = std::make_shared<Bytes>();
        {
            // Only whole-body mode hands pending_ over here; streamed bytes already went out
            // through their drains.
            std::lock_guard lock(mutex_);
            if (wholeBody_) {
                faulter_.reset();
                wholeBody->swap(pending_);
            }
        }
        // A file beside an error is the part a cancel kept for resuming.
        std::optional<std::filesystem::path> downloadedFile = file;
        std::optional<Bytes> resumeData;
        // A file together with an error is kept only while resume data refers to it. Without a
        // waiting handler, or if no resume data can be built, the partial file is deleted.
        if (error && file) {
            downloadedFile.reset();
            if (task && resumeDataHandler) {
                resumeData = task->resumeData(*file);
            }
            if (!resumeData) {
                removeFile(file);
            }
        }
        // With no task or session there is no queue to use. The file is removed and the handler is
        // called right away on this thread, with empty data if the task is gone.
        if (!task || !session) {
            removeFile(downloadedFile);
            if (resumeDataHandler) {
                resumeDataHandler(std::move(resumeData));
            }
            return;
        }
        if (resumeDataHandler) {
            // The resume data sits in a shared_ptr so the lambda stays copyable for std::function.
            // The same callable is held for both branches, so the handler runs whether or not the
            // delegate is alive, and before didComplete.
            const auto hand = [resumeDataHandler = std::move(resumeDataHandler),
                               resumeData =
                                   std::make_shared<std::optional<Bytes>>(std::move(resumeData))] {
                resumeDataHandler(std::move(*resumeData));
            };
            hold([hand](URLSessionDelegate&) { hand(); }, hand);
        }
        // The queue belongs to the session: what waits on it holds the session weakly.
        const std::weak_ptr<URLSession> weakSession = session;
        // ended marks the task completed if that has not happened yet and removes it from the live
        // map, which may trigger invalidation. It holds the session weakly so a queued event does
        // not keep the session alive.
        const auto ended = [task, weakSession] {
            if (complete(*task)) {
                task->changed(kStateKey);
            }
            if (const auto owner = weakSession.lock()) {
                owner->taskEnded(*task);
            }
        };
        // Order within the batch is: the whole body, then the finished file, then the completed
        // state, then didComplete. The downloaded file is deleted once didFinishDownloading
        // returns, so the delegate must move or copy it during that call.
        hold(
            [task, error, downloadedFile, ended, wholeBody](URLSessionDelegate& delegate) {
                if (!wholeBody->empty()) {
                    delegate.didReceiveBuffer(*task, *wholeBody);
                }
                if (downloadedFile) {
                    delegate.didFinishDownloading(*task, *downloadedFile);
                    removeFile(downloadedFile);
                }
                // The state becomes completed before didComplete, so the delegate sees it. The
                // later complete call inside ended returns false and does not notify twice.
                if (complete(*task)) {
                    task->changed(kStateKey);
                }
                delegate.didComplete(*task, error);
                ended();
            },
            [downloadedFile, ended] {
                removeFile(downloadedFile);
                ended();
            });
        // Completion is sent now rather than at the end of the engine's turn, and it carries any
        // earlier events held with it.
        handOver(*session);
    }

    // Whether the task was not completed before.
    static bool complete(URLSessionTask& task) {
        // Returns true only on the first call. Repeated calls leave completed in place and report
        // no change, so the state key is announced once.
        std::lock_guard lock(task.mutex_);
        const bool changed = task.state_ != State::completed;
        task.state_ = State::completed;
        return changed;
    }

    static void removeFile(const std::optional<std::filesystem::path>& file) {
        if (file) {
            std::error_code ignored;
            // Errors are ignored, so a missing file or an empty optional is harmless.
            std::filesystem::remove(*file, ignored);
        }
    }

    // The task's events wait here in order; one turn of the delegate queue runs all that
    // arrived by then, so a small answer (response, body, end) is one hand-over, not three.
    // Those of the network thread are handed over at the end of its turn or at the task's end.
    void hold(std::function<void(URLSessionDelegate&)> event,
              std::function<void()> otherwise = {}) {
        // The otherwise callback runs when the delegate is gone at batch time. An event held
        // without one is dropped in that case.
        std::lock_guard lock(mutex_);
        events_.push_back({std::move(event), std::move(otherwise)});
    }

    // The engine calls this at the end of its turn, sending everything its reads held as one
    // batch.
    void didEndTurn() override {
        if (const auto session = session_.lock()) {
            handOver(*session);
        }
    }

    void handOver(URLSession& session) {
        {
            std::lock_guard lock(mutex_);
            // At most one batch is scheduled per client. Events held before runEvents swaps the
            // list join that batch, and those held after it wait for the next hand-over.
            if (events_.empty() || eventsScheduled_) {
                return;
            }
            eventsScheduled_ = true;
        }
        // Running on the network thread is considered only for engine-made clients, never for the
        // one cancel builds on a caller's thread. It also requires the delegate to ask for it for
        // this task.
        bool here = false;
        if (onNetworkThread_) {
            const auto task = task_.lock();
            const auto delegate = session.delegate_.lock();
            here = task && delegate && delegate->takesEventsOnNetworkThread(*task);
        }
        // The captured self keeps the client and its held events alive until the queue runs them.
        auto self = shared_from_this();
        session.deliverOr([self](URLSessionDelegate& delegate) { self->runEvents(&delegate); },
                          [self] { self->runEvents(nullptr); }, here);
    }

    void runEvents(URLSessionDelegate* delegate) {
        std::vector<Event> batch;
        {
            // The flag is cleared under the same lock as the swap, so an event held just afterward
            // can schedule a new batch.
            std::lock_guard lock(mutex_);
            batch.swap(events_);
            eventsScheduled_ = false;
        }
        for (Event& event : batch) {
            // A null delegate means it was gone when the batch ran, so only fallbacks run, in
            // their held order.
            if (delegate != nullptr) {
                event.withDelegate(*delegate);
            } else if (event.otherwise) {
                event.otherwise();
            }
        }
    }

    // A delegate action, plus an optional fallback for when the delegate no longer exists.
    struct Event {
        std::function<void(URLSessionDelegate&)> withDelegate;
        std::function<void()> otherwise;
    };

    // These are weak, so the client never keeps the task or session alive; every report first
    // checks that both still exist.
    const std::weak_ptr<URLSessionTask> task_;
    const std::weak_ptr<URLSession> session_;
    const bool onNetworkThread_;
    std::mutex mutex_;
    std::vector<Event> events_;
    // True from handOver until runEvents takes the batch.
    bool eventsScheduled_ = false;
    // Bytes awaiting the next drain, or the whole body in whole-body mode.
    Bytes pending_;
    // The buffer returned by the last drain, reused as the next pending_.
    Bytes spare_;
    // Faults the pages of a buffer sized for a large announced body in ahead of its bytes, on
    // the kind of page it finds cheaper on this machine; stopped before the buffer grows or
    // leaves.
    std::optional<PageFaulter> faulter_;
    // Network thread: the body's announced length, and whether a buffer was sized for it.
    std::int64_t announced_ = -1;
    // Ensures the reservation happens at most once per task.
    bool sized_ = false;
    // The delegate asked for the body whole: pending_ gathers it all, delivered at the end.
    bool wholeBody_ = false;
    // True while a drain is held but has not yet swapped pending_ out.
    bool drainScheduled_ = false;
};

// ---- URLSessionTask ----

URLSessionTask::URLSessionTask(std::uint64_t identifier, Kind kind, URLRequest request,
                               std::weak_ptr<URLSession> session)
    : identifier_(identifier),
      kind_(kind),
      request_(std::move(request)),
      session_(std::move(session)),
      current_(request_) {
    // An in-memory body counts its size. A body file counts its size on disk, or -1 if that size
    // cannot be read. A request with no body counts 0, and any other body keeps the initial value.
    if (request_.body) {
        expectedToSend_ = static_cast<std::int64_t>(request_.body->size());
    } else if (request_.bodyFile) {
        std::error_code error;
        const auto size = std::filesystem::file_size(*request_.bodyFile, error);
        expectedToSend_ = error ? -1 : static_cast<std::int64_t>(size);
    } else if (!request_.hasBody()) {
        expectedToSend_ = 0;
    }
}

// Every getter copies under the task's lock, because the network thread and the delegate queue
// write these fields.
URLSessionTask::State URLSessionTask::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

URLRequest URLSessionTask::currentRequest() const {
    std::lock_guard lock(mutex_);
    return current_;
}

std::optional<URLResponse> URLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

std::optional<URLError> URLSessionTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::string URLSessionTask::taskDescription() const {
    std::lock_guard lock(mutex_);
    return description_;
}

void URLSessionTask::setTaskDescription(std::string description) {
    std::lock_guard lock(mutex_);
    description_ = std::move(description);
}

std::int64_t URLSessionTask::countOfBytesExpectedToSend() const {
    std::lock_guard lock(mutex_);
    return expectedToSend_;
}

std::int64_t URLSessionTask::countOfBytesSent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::int64_t URLSessionTask::countOfBytesReceived() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::int64_t URLSessionTask::countOfBytesExpectedToReceive() const {
    std::lock_guard lock(mutex_);
    // Stays at -1 until a response arrives, and when the response announces no length.
    return response_ ? response_->expectedContentLength : -1;
}

void URLSessionTask::announce(const char* name) {
    // taskDescription() takes mutex_ itself, so announce must be called without holding that lock.
    NotificationCenter::defaultCenter().post(name, this,
                                             Value{{"taskIdentifier", Value(identifier_)},
                                                   {"taskDescription", Value(taskDescription())}});
}

// Only a suspended task resumes. The first resume starts the transfer, and later ones unpause it.
// If the session is gone, the state still turns running but nothing starts.
void URLSessionTask::resume() {
    const auto session = session_.lock();
    bool start = false;
    bool unpause = false;
    URLLoader::TransferId transfer = 0;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::suspended) {
            return;
        }
        state_ = State::running;
        start = !started_;
        started_ = true;
        unpause = !start;
        transfer = transfer_;
    }
    changed(kStateKey);
    // The lock is released before start, because start takes the task's own non-recursive mutex.
    if (session && start) {
        session->start(*this);
    } else if (session && unpause) {
        session->loader_->unpause(transfer);
    }
    announce(kTaskDidResumeNotification);
}

// Only a running task suspends. A transfer id of 0 means no transfer has been assigned yet, so
// there is nothing to pause.
void URLSessionTask::suspend() {
    const auto session = session_.lock();
    URLLoader::TransferId transfer = 0;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::running) {
            return;
        }
        state_ = State::suspended;
        transfer = transfer_;
    }
    changed(kStateKey);
    if (session && transfer != 0) {
        session->loader_->pause(transfer);
    }
    announce(kTaskDidSuspendNotification);
}

void URLSessionTask::cancel() {
    cancel(false);
}

// The handler is stored before cancel, so didComplete takes it from the task. A non-download
// cancels without keeping a file, so its handler receives an empty value.
void URLSessionTask::cancelByProducingResumeData(
    std::function<void(std::optional<Bytes>)> completion) {
    bool ending = false;
    {
        std::lock_guard lock(mutex_);
        ending = state_ == State::canceling || state_ == State::completed;
        if (!ending) {
            resumeDataHandler_ = std::move(completion);
        }
    }
    if (ending) {
        // Already ending: there is nothing to resume.
        completion(std::nullopt);
        return;
    }
    cancel(kind_ == Kind::download);
}

// The file's size is read before locking, so the disk call happens outside the task's lock.
std::optional<Bytes> URLSessionTask::resumeData(const std::filesystem::path& file) const {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    std::lock_guard lock(mutex_);
    // Resume data requires a non-empty partial download whose response was a 200 or 206.
    if (error || size == 0 || kind_ != Kind::download || !response_ ||
        (response_->statusCode != 200 && response_->statusCode != 206)) {
        return std::nullopt;
    }
    Dictionary resume;
    const auto etag = response_->headers.get("ETag");
    // A weak ETag, one starting with W/, cannot validate a byte range, so Last-Modified is used
    // instead. With neither validator, resuming is refused.
    if (etag && !etag->starts_with("W/")) {
        resume.set("entityTag", Value(*etag));
    } else if (const auto modified = response_->headers.get("Last-Modified")) {
        resume.set("lastModified", Value(*modified));
    } else {
        return std::nullopt;
    }
    Dictionary fields;
    for (const auto& [name, value] : current_.headers.fields()) {
        // Range and If-Range are dropped because downloadTaskWithResumeData writes fresh ones for
        // the new offset.
        if (name != "Range" && name != "If-Range") {
            fields.set(name, Value(value));
        }
    }
    resume.set("URL", Value(current_.url));
    resume.set("requestHeaders", Value(std::move(fields)));
    // The byte count comes from the file on disk, which downloadTaskWithResumeData checks against
    // the file's size again later.
    resume.set("bytesReceived", Value(static_cast<std::int64_t>(size)));
    resume.set("temporaryFile", Value(file.string()));
    const auto text = plist::write(Value(std::move(resume)));
    if (!text) {
        return std::nullopt;
    }
    return Bytes(text->begin(), text->end());
}

void URLSessionTask::cancel(bool keepDownload) {
    const auto session = session_.lock();
    bool neverStarted = false;
    URLLoader::TransferId transfer = 0;
    {
        std::lock_guard lock(mutex_);
        // Canceling twice, or after completion, does nothing.
        if (state_ == State::canceling || state_ == State::completed) {
            return;
        }
        state_ = State::canceling;
        neverStarted = !started_;
        // started_ is set so a cancel before any resume does not later start a transfer.
        started_ = true;
        transfer = transfer_;
    }
    changed(kStateKey);
    // With no session, only the state changes, and no completion event is sent.
    if (!session) {
        return;
    }
    if (neverStarted) {
        // Nothing on the wire: the end comes through the same road as an engine's would.
        auto client = std::make_shared<Client>(weak_from_this(), session_, false);
        client->didComplete(
            URLError{kURLErrorDomain, urlerror::cancelled, "cancelled", request_.url},
            std::nullopt);
        return;
    }
    // Keeping the download lets the engine report the partial file alongside the error, which
    // didComplete turns into resume data.
    if (keepDownload) {
        session->loader_->cancelKeepingDownload(transfer);
    } else {
        session->loader_->cancel(transfer);
    }
}

URLSessionTask::ObserverToken URLSessionTask::addObserver(KeyObserver observer) {
    std::lock_guard lock(observersMutex_);
    // Tokens increase from nextObserver_, so removing one observer never affects another's token.
    const ObserverToken token = nextObserver_++;
    // Observers are held by shared_ptr, so changed can call them outside the lock, and one removed
    // mid-call is not destroyed while running.
    observers_.emplace_back(token, std::make_shared<const KeyObserver>(std::move(observer)));
    observed_ = true;
    return token;
}

void URLSessionTask::removeObserver(ObserverToken token) {
    std::lock_guard lock(observersMutex_);
    std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
    observed_ = !observers_.empty();
}

void URLSessionTask::changed(std::string_view key) {
    // A quick check that lets tasks with no observers skip the lock entirely.
    if (!observed_) {
        return;
    }
    // Observers are called on a snapshot, so one removed after the copy may still receive this
    // call.
    std::vector<std::shared_ptr<const KeyObserver>> told;
    {
        std::lock_guard lock(observersMutex_);
        for (const auto& entry : observers_) {
            told.push_back(entry.second);
        }
    }
    for (const auto& observer : told) {
        (*observer)(key);
    }
}

// ---- URLSession ----

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration,
                                             std::weak_ptr<URLSessionDelegate> delegate,
                                             std::shared_ptr<OperationQueue> delegateQueue,
                                             URLLoader* loader) {
    // Without a given queue, delegate events run one at a time in order on a private serial queue.
    if (!delegateQueue) {
        delegateQueue = std::make_shared<OperationQueue>();
        delegateQueue->setMaxConcurrentOperationCount(1);
    }
    // Each session takes its own channel, from the given loader or the shared one, and its own
    // connection group.
    return std::shared_ptr<URLSession>(
        new URLSession(std::move(configuration), std::move(delegate), std::move(delegateQueue),
                       (loader ? *loader : URLLoader::shared()).channel()));
}

URLSession::URLSession(URLSessionConfiguration configuration,
                       std::weak_ptr<URLSessionDelegate> delegate,
                       std::shared_ptr<OperationQueue> delegateQueue,
                       std::shared_ptr<URLLoader::Channel> loader)
    : configuration_(std::move(configuration)),
      delegate_(std::move(delegate)),
      delegateQueue_(std::move(delegateQueue)),
      loader_(std::move(loader)),
      connectionGroup_(loader_->makeConnectionGroup()) {}

URLSession::~URLSession() {
    // Every transfer still live is cancelled. Tasks hold the session weakly, so their later calls
    // find no session.
    for (const auto& [identifier, task] : live_) {
        std::lock_guard lock(task->mutex_);
        if (task->transfer_ != 0) {
            loader_->cancel(task->transfer_);
        }
    }
    loader_->releaseConnectionGroup(connectionGroup_);
}

Result<std::shared_ptr<URLSessionTask>> URLSession::makeTask(URLSessionTask::Kind kind,
                                                             URLRequest request) {
    // The URL and scheme are checked before locking; only http and https are accepted.
    const auto url = URL::parse(request.url);
    if (!url) {
        return Error{kURLErrorDomain, urlerror::badURL, "bad URL: " + request.url};
    }
    const std::string scheme = url->scheme();
    if (scheme != "http" && scheme != "https") {
        return Error{kURLErrorDomain, urlerror::unsupportedURL, "unsupported URL: " + request.url};
    }
    std::lock_guard lock(mutex_);
    if (invalidated_) {
        return Error{kURLErrorDomain, urlerror::cancelled, "the session was invalidated"};
    }
    // Identifiers increase from nextIdentifier_. The task joins live_ at creation rather than at
    // resume, so a task never resumed or cancelled keeps finishTasksAndInvalidate waiting.
    const std::uint64_t identifier = nextIdentifier_++;
    std::shared_ptr<URLSessionTask> task(
        new URLSessionTask(identifier, kind, std::move(request), weak_from_this()));
    live_.emplace(identifier, task);
    return task;
}

namespace {

// A task that may be suspended for long, or whose body may take long, has no overall
// deadline: the engine's keeps running while a transfer is paused. The floor still ends a
// stuck one.
URLRequest withoutDeadline(URLRequest request) {
    // Used for file uploads, streamed uploads and downloads. Data tasks and in-memory uploads keep
    // their deadline.
    request.limits.deadline = 0;
    return request;
}

}  // namespace

Result<std::shared_ptr<URLSessionTask>> URLSession::dataTask(URLRequest request) {
    return makeTask(URLSessionTask::Kind::data, std::move(request));
}

Result<std::shared_ptr<URLSessionTask>> URLSession::uploadTask(URLRequest request, Bytes body) {
    // Exactly one body source is kept; the other two are cleared.
    request.body = std::move(body);
    request.bodyFile.reset();
    request.bodyStream = nullptr;
    return makeTask(URLSessionTask::Kind::upload, std::move(request));
}

Result<std::shared_ptr<URLSessionTask>> URLSession::uploadTask(URLRequest request,
                                                               const std::filesystem::path& file) {
    request.body.reset();
    request.bodyFile = file.string();
    request.bodyStream = nullptr;
    return makeTask(URLSessionTask::Kind::upload, withoutDeadline(std::move(request)));
}

Result<std::shared_ptr<URLSessionTask>> URLSession::uploadTaskWithStreamedRequest(
    URLRequest request) {
    return makeTask(URLSessionTask::Kind::upload, withoutDeadline(std::move(request)));
}

Result<std::shared_ptr<URLSessionTask>> URLSession::downloadTask(URLRequest request) {
    return makeTask(URLSessionTask::Kind::download, withoutDeadline(std::move(request)));
}

Result<std::shared_ptr<URLSessionTask>> URLSession::downloadTaskWithResumeData(
    const Bytes& resumeData) {
    // Any missing or malformed field returns this same error.
    const Error unreadable{kURLErrorDomain, urlerror::cannotDecodeRawData,
                           "the resume data cannot be read"};
    const auto parsed = plist::parse(
        std::string_view(reinterpret_cast<const char*>(resumeData.data()), resumeData.size()));
    if (!parsed || !parsed->isDictionary()) {
        return unreadable;
    }
    const Value& resume = *parsed;
    const std::string* url = resume["URL"].stringIf();
    const std::string* file = resume["temporaryFile"].stringIf();
    const std::int64_t offset =
        resume["bytesReceived"].isNumber() ? resume["bytesReceived"].intValue().value_or(0) : 0;
    // entityTag takes precedence over lastModified, matching the order resumeData writes them in.
    const std::string* validator = resume["entityTag"].stringIf();
    if (validator == nullptr) {
        validator = resume["lastModified"].stringIf();
    }
    // Only a file this session's downloads left may be written to again.
    if (url == nullptr || file == nullptr || offset <= 0 || validator == nullptr ||
        validator->empty() || std::filesystem::path(*file).parent_path() != downloadFolder()) {
        return unreadable;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(*file, error);
    // For example, resume data saying 1000 bytes over a file now of 1200 bytes is refused.
    if (error || static_cast<std::int64_t>(size) != offset) {
        return Error{kURLErrorDomain, urlerror::cannotOpenFile,
                     "the partial download is gone or changed"};
    }
    URLRequest request;
    request.url = *url;
    if (const Dictionary* fields = resume["requestHeaders"].dictionaryIf()) {
        for (const auto& [name, value] : *fields) {
            if (const std::string* text = value.stringIf()) {
                request.headers.set(name, *text);
            }
        }
    }
    // An offset of 1000 gives "bytes=1000-". If-Range lets the server answer 206 with the rest, or
    // 200 with the whole entity if it changed. Both are set after the stored headers so they
    // override any copy.
    request.headers.set("Range", "bytes=" + std::to_string(offset) + "-");
    request.headers.set("If-Range", *validator);
    auto made = makeTask(URLSessionTask::Kind::download, std::move(request));
    if (made) {
        URLSessionTask& task = **made;
        // These are set before the caller can resume, so start hands the file and offset to the
        // engine. received_ starts at the offset.
        std::lock_guard lock(task.mutex_);
        task.resumeFile_ = *file;
        task.resumeOffset_ = offset;
        task.received_ = offset;
    }
    return made;
}

std::filesystem::path URLSession::downloadFolder() const {
    // An empty configured directory means the system temporary directory. Resume data is accepted
    // only for files directly inside this folder.
    return configuration_.temporaryDirectory.empty() ? std::filesystem::temp_directory_path()
                                                     : configuration_.temporaryDirectory;
}

void URLSession::start(URLSessionTask& task) {
    TransferOptions options;
    options.anchorCertificates = configuration_.anchorCertificates;
    options.connectionGroup = connectionGroup_;
    options.additionalHeaders = configuration_.additionalHeaders;
    if (task.kind() == URLSessionTask::Kind::download) {
        options.downloadFolder = downloadFolder();
    }
    // This client reports from the network thread, unlike the one cancel creates.
    auto client = std::make_shared<URLSessionTask::Client>(task.weak_from_this(), weak_from_this());
    // The identifier is stored before the engine can report, under the task's lock.
    std::lock_guard lock(task.mutex_);
    options.resumeFile = task.resumeFile_;
    options.resumeOffset = task.resumeOffset_;
    task.transfer_ = loader_->start(task.request_, std::move(options), std::move(client));
}

// With no fallback, the event is dropped if the delegate is gone.
void URLSession::deliver(std::function<void(URLSessionDelegate&)> event) {
    deliverOr(std::move(event), [] {});
}

void URLSession::deliverOr(std::function<void(URLSessionDelegate&)> event,
                           std::function<void()> otherwise, bool hereWhenIdle) {
    // The delegate is captured weakly and checked only when the operation runs, not when it is
    // queued.
    auto operation = [delegate = delegate_, event = std::move(event),
                      otherwise = std::move(otherwise)] {
        if (const auto strong = delegate.lock()) {
            event(*strong);
        } else {
            otherwise();
        }
    };
    // hereWhenIdle selects addOperationHereWhenIdle instead of addOperation.
    if (hereWhenIdle) {
        delegateQueue_->addOperationHereWhenIdle(std::move(operation));
    } else {
        delegateQueue_->addOperation(std::move(operation));
    }
}

std::vector<std::shared_ptr<URLSessionTask>> URLSession::tasks() const {
    std::vector<std::shared_ptr<URLSessionTask>> out;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [identifier, task] : live_) {
            out.push_back(task);
        }
    }
    // A snapshot grouped by kind. Within a kind, the stable sort keeps live_'s iteration order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return static_cast<int>(a->kind()) < static_cast<int>(b->kind());
    });
    return out;
}

// Called from a task's completion event. The last task to end may trigger the pending
// invalidation.
void URLSession::taskEnded(URLSessionTask& task) {
    {
        std::lock_guard lock(mutex_);
        live_.erase(task.taskIdentifier());
    }
    invalidateIfDone();
}

void URLSession::finishTasksAndInvalidate() {
    {
        std::lock_guard lock(mutex_);
        // Running tasks continue; the session becomes invalid when the last of them ends, or now
        // if none are live.
        invalidated_ = true;
    }
    invalidateIfDone();
}

void URLSession::invalidateAndCancel() {
    std::vector<std::shared_ptr<URLSessionTask>> running;
    {
        std::lock_guard lock(mutex_);
        invalidated_ = true;
        // Tasks are copied under the lock and cancelled after it is released. Each ends through
        // its completion event, which calls taskEnded.
        for (const auto& [identifier, task] : live_) {
            running.push_back(task);
        }
    }
    for (const auto& task : running) {
        task->cancel();
    }
    // This covers the case where no tasks were live, so no taskEnded call would arrive.
    invalidateIfDone();
}

void URLSession::invalidateIfDone() {
    {
        std::lock_guard lock(mutex_);
        // The session is announced invalid only once it is invalidated and has no live tasks, and
        // only the first time that holds.
        if (!invalidated_ || !live_.empty() || invalidationDelivered_) {
            return;
        }
        invalidationDelivered_ = true;
    }
    // The queue belongs to the session: what waits on it holds the session weakly.
    const std::weak_ptr<URLSession> weak = weak_from_this();
    deliver([weak](URLSessionDelegate& delegate) {
        if (const auto self = weak.lock()) {
            delegate.didBecomeInvalid(*self, std::nullopt);
        }
    });
}

}  // namespace platform::net
