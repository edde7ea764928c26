/*
 * Wraps a platform URL session and keeps one bookkeeping record per task it creates, so it can
 * collect a task's body or move its downloaded file as the session's callbacks arrive on a
 * one-at-a-time operation queue. When a task finishes, the record is taken out, the response is
 * serialized on the global queue, and the result goes to the caller's handler on the completion
 * queue, followed by a notification on the main queue. Core is the session's delegate and holds
 * all mutable state behind three mutexes: one for the task table, one for settings and caller
 * blocks, one for counting completions in flight. Blocks the caller sets take precedence over the
 * default handling of challenges, redirects, responses and download destinations. Destruction must
 * first close Core, then remove its observers, then cancel the session.
 */
#include "http/HCURLSessionManager.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <system_error>

#include "platform/foundation/ContinueHere.h"

using platform::Bytes;
using platform::DispatchQueue;
using platform::Value;
using platform::net::ChallengeDisposition;
using platform::net::ResponseDisposition;
using platform::net::ServerTrust;
using platform::net::URLRequest;
using platform::net::URLResponse;
using platform::net::URLSession;
using platform::net::URLSessionTask;

namespace {

// The group every manager without one of its own completes in.
platform::DispatchGroup& sharedCompletionGroup() {
    // A function-local static is built on first use, and C++ makes that first construction
    // thread-safe; it then lives until the program exits.
    static platform::DispatchGroup group;
    return group;
}

// Used as the object of both the move-failure notification and the completion notification, so
// observers can match tasks by identifier or by description.
Value taskObject(const URLSessionTask& task) {
    return Value{{"taskIdentifier", Value(task.taskIdentifier())},
                 {"taskDescription", Value(task.taskDescription())}};
}

// Returns -1 when the header is absent or does not start with digits, because from_chars leaves
// value untouched on failure: "1024" gives 1024, "abc" gives -1, and "12x" gives 12, since parsing
// stops at the first non-digit.
std::int64_t contentLengthOf(const URLRequest& request) {
    const auto header = request.headers.get("Content-Length");
    std::int64_t value = -1;
    if (header) {
        std::from_chars(header->data(), header->data() + header->size(), value);
    }
    return value;
}

// Moves a finished download where its owner wants it.
std::optional<HCError> moveFile(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
    // Tries a rename first, which is cheap but cannot cross filesystems.
    std::error_code error;
    std::filesystem::rename(from, to, error);
    // Across devices the file is copied instead, overwriting any file at the target; the source
    // stays where it was.
    if (error == std::errc::cross_device_link) {
        error.clear();
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                   error);
    }
    if (!error) {
        return std::nullopt;
    }
    // Any remaining failure becomes a URL-domain cannotMoveFile error whose message names the
    // target path and the system's reason.
    HCError failure;
    failure.domain = platform::net::kURLErrorDomain;
    failure.code = platform::net::urlerror::cannotMoveFile;
    failure.localizedDescription =
        "cannot move the downloaded file to " + to.string() + ": " + error.message();
    return failure;
}

// Per-task record shared by the delegate queue and the completion path: mutableData gathers the
// body, downloadFileURL is where the file was put, moveError turns an otherwise good completion
// into a failure, and destination and completionHandler come from the caller.
struct TaskDelegate {
    HCURLSessionManager::Task task;
    std::shared_ptr<HCProgress> progress = std::make_shared<HCProgress>();
    Bytes mutableData;
    std::optional<std::filesystem::path> downloadFileURL;
    std::optional<HCError> moveError;
    HCURLSessionManager::Destination destination;
    HCURLSessionManager::CompletionHandler completionHandler;
};

}  // namespace

struct HCURLSessionManager::Core final : platform::net::URLSessionDelegate,
                                         std::enable_shared_from_this<Core> {
    std::shared_ptr<URLSession> session;
    platform::net::URLLoader* loader = nullptr;
    // Limited to one operation in the constructor, so session callbacks for all tasks run one
    // after another.
    std::shared_ptr<platform::OperationQueue> queue;
    // The manager's address as text; it is set as the description of every task, and the
    // resume/suspend observer uses it to pick out this manager's tasks.
    std::string description;
    platform::NotificationCenter* center = nullptr;
    // Set when the manager goes: its queue's last callbacks then post nothing more.
    std::atomic<bool> closed{false};
    // Completions between the session's callback and their hand-over to the completion queue.
    // The manager's destruction waits for them: once it returns, nothing of this manager
    // reaches a run loop that its owner may be about to destroy.
    std::mutex inFlightLock;
    std::condition_variable inFlightDone;
    // Guarded by inFlightLock, not by the atomic, so that beginCompletion and close agree on it.
    int inFlight = 0;

    // Guards the delegate table, the only state callers' threads share with the queue.
    mutable std::mutex lock;
    // Keyed by task identifier; registerTask adds entries, takeDelegate removes one at completion,
    // and invalidation clears them all.
    std::map<std::uint64_t, std::shared_ptr<TaskDelegate>> delegates;

    // Guards the serializer, the policy, the completion queue and group, and every caller block
    // below.
    mutable std::mutex settingsLock;
    std::shared_ptr<const HCURLResponseSerialization> responseSerializer =
        HCJSONResponseSerializer::serializer();
    HCSecurityPolicy securityPolicy = HCSecurityPolicy::defaultPolicy();
    // Null means completions go to the main queue.
    DispatchQueue* completionQueue = nullptr;
    // Null means the shared group is used.
    std::shared_ptr<platform::DispatchGroup> completionGroup;
    InvalidBlock sessionDidBecomeInvalid;
    ChallengeBlock sessionDidReceiveChallenge;
    TaskChallengeBlock taskDidReceiveChallenge;
    RedirectBlock taskWillPerformRedirection;
    ProgressBlock taskDidSendBodyData;
    CompleteBlock taskDidComplete;
    ResponseBlock dataTaskDidReceiveResponse;
    DataBlock dataTaskDidReceiveData;
    FinishDownloadBlock downloadTaskDidFinishDownloading;
    ProgressBlock downloadTaskDidWriteData;
    ResumeBlock downloadTaskDidResume;

    // Returns a copy taken under settingsLock, so a block or serializer is called without the lock
    // held, and a block that calls a setter cannot deadlock on it.
    template <typename Member>
    auto read(Member Core::*member) const {
        std::lock_guard guard(settingsLock);
        return this->*member;
    }

    // Hands out a shared pointer, so the record outlives a concurrent takeDelegate; returns null
    // for tasks not created through registerTask.
    std::shared_ptr<TaskDelegate> delegateFor(const URLSessionTask& task) const {
        std::lock_guard guard(lock);
        const auto found = delegates.find(task.taskIdentifier());
        return found == delegates.end() ? nullptr : found->second;
    }

    // Only the first caller gets the record, so a task's completion is handed on at most once.
    std::shared_ptr<TaskDelegate> takeDelegate(const URLSessionTask& task) {
        std::lock_guard guard(lock);
        const auto found = delegates.find(task.taskIdentifier());
        if (found == delegates.end()) {
            return nullptr;
        }
        auto taken = std::move(found->second);
        delegates.erase(found);
        return taken;
    }

    DispatchQueue& completionQueueOrMain() const {
        DispatchQueue* queue = read(&Core::completionQueue);
        return queue != nullptr ? *queue : DispatchQueue::main();
    }

    platform::DispatchGroup& group() const {
        auto made = read(&Core::completionGroup);
        return made ? *made : sharedCompletionGroup();
    }

    // ---- session callbacks ----

    ChallengeDisposition didReceiveServerTrustChallenge(URLSessionTask& task, ServerTrust& trust,
                                                        const std::string& host) override {
        // The task-level block wins over the session-level block; only with neither set does the
        // security policy decide, accepting the credential on success and cancelling otherwise.
        if (const auto block = read(&Core::taskDidReceiveChallenge)) {
            return block(*session, task, trust, host);
        }
        if (const auto block = read(&Core::sessionDidReceiveChallenge)) {
            return block(*session, trust, host);
        }
        return read(&Core::securityPolicy).evaluateServerTrust(trust, host)
                   ? ChallengeDisposition::useCredential
                   : ChallengeDisposition::cancel;
    }

    void willPerformRedirect(URLSessionTask& task, const URLResponse& response, URLRequest proposed,
                             std::function<void(std::optional<URLRequest>)> completion) override {
        // The block's answer is passed on as is; without a block the proposed request is followed.
        if (const auto block = read(&Core::taskWillPerformRedirection)) {
            completion(block(*session, task, response, proposed));
            return;
        }
        completion(std::move(proposed));
    }

    ResponseDisposition didReceiveResponse(URLSessionTask& task,
                                           const URLResponse& response) override {
        // Without a block every response is allowed.
        if (const auto block = read(&Core::dataTaskDidReceiveResponse)) {
            return block(*session, task, response);
        }
        return ResponseDisposition::allow;
    }

    void didReceiveData(URLSessionTask& task, const Bytes& data) override {
        if (const auto delegate = delegateFor(task)) {
            // The whole body is gathered even when a data block is set; that block only sees the
            // new piece.
            delegate->mutableData.insert(delegate->mutableData.end(), data.begin(), data.end());
        }
        if (const auto block = read(&Core::dataTaskDidReceiveData)) {
            block(*session, task, data);
        }
    }

    // The callbacks of a data or upload task only keep books and hand the completion on,
    // unless a block of the caller's runs in them; a download moves its file.
    bool takesEventsOnNetworkThread(URLSessionTask& task) override {
        // Downloads always leave the network thread because their file is moved here; other tasks
        // stay on it only while none of the five caller blocks that run in their callbacks is set.
        if (task.kind() == URLSessionTask::Kind::download) {
            return false;
        }
        std::lock_guard guard(settingsLock);
        return !taskWillPerformRedirection && !taskDidSendBodyData && !taskDidComplete &&
               !dataTaskDidReceiveResponse && !dataTaskDidReceiveData;
    }

    // Without a block that looks at each piece, nothing needs the body before the end.
    bool gathersWholeBody(URLSessionTask& /*task*/) override {
        return !read(&Core::dataTaskDidReceiveData);
    }

    // The first buffer becomes the gathered body (the session sized it to the announced
    // length); later ones are appended to it.
    void didReceiveBuffer(URLSessionTask& task, Bytes& data) override {
        // With no record, or with data already gathered, the buffer is appended through the
        // ordinary data path.
        const auto delegate = delegateFor(task);
        if (!delegate || !delegate->mutableData.empty()) {
            didReceiveData(task, data);
            return;
        }
        // Swapping takes the buffer without copying; the session's buffer is left holding the old
        // empty one.
        delegate->mutableData.swap(data);
        if (const auto block = read(&Core::dataTaskDidReceiveData)) {
            block(*session, task, delegate->mutableData);
        }
    }

    void didSendBodyData(URLSessionTask& task, std::int64_t sent, std::int64_t totalSent,
                         std::int64_t totalExpected) override {
        // A negative total means unknown, so it falls back to the request's Content-Length, which
        // is itself -1 when absent.
        if (totalExpected < 0) {
            totalExpected = contentLengthOf(task.originalRequest());
        }
        if (const auto delegate = delegateFor(task)) {
            delegate->progress->totalUnitCount = totalExpected;
            delegate->progress->completedUnitCount = totalSent;
        }
        if (const auto block = read(&Core::taskDidSendBodyData)) {
            block(*session, task, sent, totalSent, totalExpected);
        }
    }

    void didWriteData(URLSessionTask& task, std::int64_t written, std::int64_t totalWritten,
                      std::int64_t totalExpected) override {
        // Unlike the send path, the download total is passed on even when it is unknown.
        if (const auto delegate = delegateFor(task)) {
            delegate->progress->totalUnitCount = totalExpected;
            delegate->progress->completedUnitCount = totalWritten;
        }
        if (const auto block = read(&Core::downloadTaskDidWriteData)) {
            block(*session, task, written, totalWritten, totalExpected);
        }
    }

    void didResumeDownload(URLSessionTask& task, std::int64_t fileOffset,
                           std::int64_t expectedTotalBytes) override {
        if (const auto delegate = delegateFor(task)) {
            delegate->progress->totalUnitCount = expectedTotalBytes;
            delegate->progress->completedUnitCount = fileOffset;
        }
        if (const auto block = read(&Core::downloadTaskDidResume)) {
            block(*session, task, fileOffset, expectedTotalBytes);
        }
    }

    // Recording the error makes the completion report failure; the notification is skipped once
    // the manager is closing.
    void reportMoveFailure(URLSessionTask& task, TaskDelegate* delegate, const HCError& error) {
        if (delegate != nullptr) {
            delegate->moveError = error;
        }
        if (closed) {
            return;
        }
        center->post(HCURLSessionDownloadTaskDidFailToMoveFileNotification, &task, taskObject(task),
                     error.toValue());
    }

    // A caller's download block decides first, and when it names a path the file is moved there;
    // when it names none, the task's own destination is consulted.
    void didFinishDownloading(URLSessionTask& task,
                              const std::filesystem::path& location) override {
        const auto delegate = delegateFor(task);
        if (const auto block = read(&Core::downloadTaskDidFinishDownloading)) {
            if (const auto destination = block(*session, task, location)) {
                if (delegate) {
                    delegate->downloadFileURL = *destination;
                }
                if (const auto failure = moveFile(location, *destination)) {
                    reportMoveFailure(task, delegate.get(), *failure);
                }
                return;
            }
        }
        if (!delegate) {
            return;
        }
        // Cleared so that a task with no destination completes as a non-download, sending its body
        // instead of a file path.
        delegate->downloadFileURL.reset();
        if (!delegate->destination) {
            return;
        }
        // The destination may also decline by returning nothing, in which case the file is not
        // moved.
        delegate->downloadFileURL = delegate->destination(location, task.response());
        if (delegate->downloadFileURL) {
            if (const auto failure = moveFile(location, *delegate->downloadFileURL)) {
                reportMoveFailure(task, delegate.get(), *failure);
            }
        }
    }

    void didComplete(URLSessionTask& task,
                     const std::optional<platform::net::URLError>& error) override {
        // Converted once here, then shared by the completion and the caller's block.
        const std::optional<HCError> transportError =
            error ? std::optional(HCError::fromURLError(*error)) : std::nullopt;
        const auto block = read(&Core::taskDidComplete);
        // Out of the task list before the completion is handed on: the handler runs on another
        // queue, and whoever it wakes must not find the finished task still listed. The
        // caller's block may let the manager go, which waits for this completion: then it
        // must not wait for this thread.
        if (const auto delegate = takeDelegate(task)) {
            // Continuing on this thread is allowed only when no caller block will run here right
            // after.
            complete(delegate, transportError, !block);
        }
        if (block) {
            block(*session, task, transportError);
        }
    }

    void didBecomeInvalid(URLSession& invalidated,
                          const std::optional<platform::net::URLError>& error) override {
        // The caller's block runs before the table is cleared.
        if (const auto block = read(&Core::sessionDidBecomeInvalid)) {
            block(invalidated, error ? std::optional(HCError::fromURLError(*error)) : std::nullopt);
        }
        {
            std::lock_guard guard(lock);
            // Records are dropped, so a later didComplete for one of their tasks finds nothing and
            // hands on no completion.
            delegates.clear();
        }
        if (!closed) {
            center->post(HCURLSessionDidInvalidateNotification, &invalidated);
        }
    }

    // ---- completion of one task ----

    // Counts one completion in flight unless the manager is going.
    bool beginCompletion() {
        // Checked under the same lock that close takes, so once closed is set no new completion
        // starts, and close waits for every one already started.
        std::lock_guard guard(inFlightLock);
        if (closed) {
            return false;
        }
        ++inFlight;
        return true;
    }

    void endCompletion() {
        std::lock_guard guard(inFlightLock);
        if (--inFlight == 0) {
            inFlightDone.notify_all();
        }
    }

    // Called by the destructor; blocks until every started completion has been handed to its
    // queue.
    void close() {
        std::unique_lock guard(inFlightLock);
        closed = true;
        inFlightDone.wait(guard, [this] { return inFlight == 0; });
    }

    // mayContinueHere: nothing of the caller's runs on this thread before the delegate queue
    // lets it go.
    void complete(const std::shared_ptr<TaskDelegate>& delegate,
                  const std::optional<HCError>& transportError, bool mayContinueHere) {
        // A closing manager hands on nothing.
        if (!beginCompletion()) {
            return;
        }
        const auto serializer = read(&Core::responseSerializer);
        platform::Dictionary userInfo;
        userInfo.set(HCNetworkingTaskDidCompleteResponseSerializerKey,
                     Value(serializer->className()));
        // The body is moved out and the record's buffer reset to a known empty state.
        std::optional<Bytes> body(std::move(delegate->mutableData));
        delegate->mutableData = Bytes{};
        if (delegate->downloadFileURL) {
            userInfo.set(HCNetworkingTaskDidCompleteAssetPathKey,
                         Value(delegate->downloadFileURL->string()));
        }
        const Task task = delegate->task;
        const auto response = task->response();
        // Queue and group are read once, so changing them later does not affect a completion
        // already on its way.
        DispatchQueue* queue = &completionQueueOrMain();
        platform::DispatchGroup* completionGroup = &group();
        platform::NotificationCenter* notifications = center;
        // Schedules the handler on the completion queue within the group, and from there the
        // notification on the main queue, so observers hear of a task after its handler has run;
        // the in-flight count drops as soon as the work is scheduled, not when it runs.
        const auto finish = [this, queue, completionGroup, notifications, task, delegate, response](
                                platform::Dictionary info, Value object,
                                std::optional<HCError> failure) {
            completionGroup->async(*queue, [=] {
                if (delegate->completionHandler) {
                    delegate->completionHandler(response, object, failure);
                }
                DispatchQueue::main().async([=] {
                    notifications->post(HCNetworkingTaskDidCompleteNotification, task.get(),
                                        taskObject(*task), Value(info));
                });
            });
            endCompletion();
        };
        // A download that could not be put where its owner asked is no success.
        const std::optional<HCError> failure =
            transportError ? transportError : delegate->moveError;
        if (failure) {
            // Body data is attached only when no file was kept.
            if (!delegate->downloadFileURL) {
                userInfo.set(HCNetworkingTaskDidCompleteResponseDataKey, Value(std::move(*body)));
            }
            userInfo.set(HCNetworkingTaskDidCompleteErrorKey, failure->toValue());
            // A failed move leaves no file at the asset path, so that key is removed.
            if (delegate->moveError) {
                userInfo.remove(HCNetworkingTaskDidCompleteAssetPathKey);
            }
            finish(std::move(userInfo), Value(), failure);
            return;
        }
        // All three conditions must hold: this thread may continue, the serializer says small
        // bodies are quick, and the body is absent or at most 16 KiB.
        const bool small =
            mayContinueHere && serializer->serializesSmallBodiesQuickly() && smallBody(body);
        // Captures by value and moves the user info and body in, so nothing here depends on the
        // record after this point except its file path.
        auto serialize = [=, userInfo = std::move(userInfo), body = std::move(body)]() mutable {
            std::optional<HCError> serializationError;
            Value object =
                serializer->responseObjectTakingBody(response, body, &serializationError);
            if (!delegate->downloadFileURL) {
                // A serializer that took the body returns it: the notification shares it.
                userInfo.set(HCNetworkingTaskDidCompleteResponseDataKey,
                             body ? Value(std::move(*body)) : object);
            }
            // For downloads the caller gets the file path as the response object, whatever the
            // serializer returned; any serialization error is still reported.
            if (delegate->downloadFileURL) {
                object = Value(delegate->downloadFileURL->string());
            }
            // A null object leaves the serialized-response key out.
            if (!object.isNull()) {
                userInfo.set(HCNetworkingTaskDidCompleteSerializedResponseKey, object);
            }
            if (serializationError) {
                userInfo.set(HCNetworkingTaskDidCompleteErrorKey, serializationError->toValue());
            }
            finish(std::move(userInfo), std::move(object), std::move(serializationError));
        };
        // A small answer that serializes quickly is serialized by the thread that leaves the
        // delegate queue next, on the processing queue all the same: cheaper than waking
        // another thread for it.
        if (small) {
            platform::ContinueHereScope::async(DispatchQueue::global(), std::move(serialize));
        } else {
            DispatchQueue::global().async(std::move(serialize));
        }
    }

    // No body counts as small: 16384 bytes qualifies, 16385 does not.
    static bool smallBody(const std::optional<Bytes>& body) {
        constexpr std::size_t kSmallBody = 16 * 1024;
        return !body || body->size() <= kSmallBody;
    }

    // ---- registration ----

    platform::Result<Task> registerTask(platform::Result<Task> made, CompletionHandler completion,
                                        std::shared_ptr<HCProgress>* progress,
                                        Destination destination) {
        // A failed creation is passed through without registering anything.
        if (!made) {
            return made;
        }
        const Task& task = *made;
        auto delegate = std::make_shared<TaskDelegate>();
        delegate->task = task;
        delegate->completionHandler = std::move(completion);
        // An upload's total comes from the task's expected count or, when that is negative, from
        // Content-Length, and is -1 if both are unknown.
        if (task->kind() == URLSessionTask::Kind::upload) {
            std::int64_t expected = task->countOfBytesExpectedToSend();
            if (expected < 0) {
                expected = contentLengthOf(task->originalRequest());
            }
            delegate->progress->totalUnitCount = expected;
        }
        delegate->destination = std::move(destination);
        // The out parameter receives the same progress object the callbacks update.
        if (progress != nullptr) {
            *progress = delegate->progress;
        }
        // Tagging the task with this manager's description lets the notification observer
        // recognise it.
        task->setTaskDescription(description);
        std::lock_guard guard(lock);
        delegates[task->taskIdentifier()] = std::move(delegate);
        return made;
    }

    // Sorted by kind's numeric value; stable_sort keeps each kind in the map's order, which is
    // ascending task identifier.
    std::vector<Task> tasksOf(std::optional<URLSessionTask::Kind> kind) const {
        std::vector<Task> out;
        std::lock_guard guard(lock);
        for (const auto& [identifier, delegate] : delegates) {
            if (!kind || delegate->task->kind() == *kind) {
                out.push_back(delegate->task);
            }
        }
        std::stable_sort(out.begin(), out.end(), [](const Task& a, const Task& b) {
            return static_cast<int>(a->kind()) < static_cast<int>(b->kind());
        });
        return out;
    }
};

HCURLSessionManager::HCURLSessionManager(
    std::optional<platform::net::URLSessionConfiguration> configuration,
    platform::net::URLLoader* loader)
    : core_(std::make_shared<Core>()) {
    // Room for a pointer printed with %p; the text only needs to differ between managers that are
    // alive at the same time.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    core_->description = address;
    core_->center = &platform::NotificationCenter::defaultCenter();
    core_->loader = loader;
    core_->queue = std::make_shared<platform::OperationQueue>();
    // One operation at a time, so callbacks never run concurrently with each other.
    core_->queue->setMaxConcurrentOperationCount(1);
    // With no configuration the default one is used; Core is passed as the delegate and the serial
    // queue as the delegate queue.
    core_->session = URLSession::make(
        configuration.value_or(platform::net::URLSessionConfiguration::defaultConfiguration()),
        core_, core_->queue, loader);
    // Every task's resume and suspend is announced; this manager re-posts those of its own.
    const std::weak_ptr<Core> weak = core_;
    for (const auto& [internal, external] : {std::pair{platform::net::kTaskDidResumeNotification,
                                                       HCNetworkingTaskDidResumeNotification},
                                             std::pair{platform::net::kTaskDidSuspendNotification,
                                                       HCNetworkingTaskDidSuspendNotification}}) {
        // Copied out for capture; the pair's members only live for this loop.
        const char* name = external;
        core_->center->addObserver(
            internal,
            [weak, name](const platform::Notification& notification) {
                const auto core = weak.lock();
                // Skips notifications once Core is gone and those of tasks this manager did not
                // tag.
                if (!core ||
                    notification.object["taskDescription"].stringValue() != core->description) {
                    return;
                }
                platform::NotificationCenter* center = core->center;
                // The task is held until the post, so that observers may read their sender.
                const auto task =
                    static_cast<const platform::net::URLSessionTask*>(notification.sender)
                        ->shared_from_this();
                DispatchQueue::main().async([center, name, notification, task] {
                    center->post(name, notification.sender, notification.object);
                });
            },
            core_.get());
    }
}

// Closing first makes sure no completion is being handed on; cancelling last means the didComplete
// callbacks of cancelled tasks find the manager closed and post nothing.
HCURLSessionManager::~HCURLSessionManager() {
    core_->close();
    core_->center->removeAll(core_.get());
    core_->session->invalidateAndCancel();
}

const std::shared_ptr<URLSession>& HCURLSessionManager::session() const {
    return core_->session;
}

const std::shared_ptr<platform::OperationQueue>& HCURLSessionManager::operationQueue() const {
    return core_->queue;
}

std::shared_ptr<const HCURLResponseSerialization> HCURLSessionManager::responseSerializer() const {
    return core_->read(&Core::responseSerializer);
}

void HCURLSessionManager::setResponseSerializer(
    std::shared_ptr<const HCURLResponseSerialization> serializer) {
    std::lock_guard guard(core_->settingsLock);
    // Later completions use the new serializer; one already started keeps the one it read.
    core_->responseSerializer = std::move(serializer);
}

HCSecurityPolicy HCURLSessionManager::securityPolicy() const {
    return core_->read(&Core::securityPolicy);
}

void HCURLSessionManager::setSecurityPolicy(HCSecurityPolicy policy) {
    std::lock_guard guard(core_->settingsLock);
    core_->securityPolicy = std::move(policy);
}

void HCURLSessionManager::setCompletionQueue(DispatchQueue* queue) {
    std::lock_guard guard(core_->settingsLock);
    core_->completionQueue = queue;
}

void HCURLSessionManager::setCompletionGroup(std::shared_ptr<platform::DispatchGroup> group) {
    std::lock_guard guard(core_->settingsLock);
    core_->completionGroup = std::move(group);
}

DispatchQueue& HCURLSessionManager::completionQueueOrMain() const {
    return core_->completionQueueOrMain();
}

// The same text every task of this manager carries as its description.
const std::string& HCURLSessionManager::taskDescriptionForSessionTasks() const {
    return core_->description;
}

platform::Result<HCURLSessionManager::Task> HCURLSessionManager::dataTask(
    URLRequest request, CompletionHandler completion) {
    return core_->registerTask(core_->session->dataTask(std::move(request)), std::move(completion),
                               nullptr, nullptr);
}

platform::Result<HCURLSessionManager::Task> HCURLSessionManager::uploadTask(
    URLRequest request, const std::filesystem::path& file, std::shared_ptr<HCProgress>* progress,
    CompletionHandler completion) {
    // The request is copied, not moved, because a retry reuses it.
    auto made = core_->session->uploadTask(request, file);
    // A background session may give no task at first; ask again a few times.
    for (int attempt = 0; !made && attemptsToRecreateUploadTasksForBackgroundSessions &&
                          core_->session->configuration().identifier && attempt < 3;
         ++attempt) {
        made = core_->session->uploadTask(request, file);
    }
    return core_->registerTask(std::move(made), std::move(completion), progress, nullptr);
}

platform::Result<HCURLSessionManager::Task> HCURLSessionManager::uploadTask(
    URLRequest request, Bytes body, std::shared_ptr<HCProgress>* progress,
    CompletionHandler completion) {
    return core_->registerTask(core_->session->uploadTask(std::move(request), std::move(body)),
                               std::move(completion), progress, nullptr);
}

platform::Result<HCURLSessionManager::Task> HCURLSessionManager::uploadTaskWithStreamedRequest(
    URLRequest request, std::shared_ptr<HCProgress>* progress, CompletionHandler completion) {
    return core_->registerTask(core_->session->uploadTaskWithStreamedRequest(std::move(request)),
                               std::move(completion), progress, nullptr);
}

platform::Result<HCURLSessionManager::Task> HCURLSessionManager::downloadTask(
    URLRequest request, std::shared_ptr<HCProgress>* progress, Destination destination,
    CompletionHandler completion) {
    return core_->registerTask(core_->session->downloadTask(std::move(request)),
                               std::move(completion), progress, std::move(destination));
}

platform::Result<HCURLSessionManager::Task> HCURLSessionManager::downloadTaskWithResumeData(
    const Bytes& resumeData, std::shared_ptr<HCProgress>* progress, Destination destination,
    CompletionHandler completion) {
    return core_->registerTask(core_->session->downloadTaskWithResumeData(resumeData),
                               std::move(completion), progress, std::move(destination));
}

// Upload and download share one progress object per task; null for a null task or one not
// registered here.
std::shared_ptr<HCProgress> HCURLSessionManager::uploadProgressForTask(const Task& task) const {
    const auto delegate = task ? core_->delegateFor(*task) : nullptr;
    return delegate ? delegate->progress : nullptr;
}

std::shared_ptr<HCProgress> HCURLSessionManager::downloadProgressForTask(const Task& task) const {
    // Returns the same object as the upload accessor.
    return uploadProgressForTask(task);
}

platform::net::URLLoader* HCURLSessionManager::loader() const {
    return core_->loader;
}

Value HCURLSessionManager::encodeConfiguration(
    const platform::net::URLSessionConfiguration& configuration) {
    // Four fields are written; identifier is added only when set.
    platform::Array anchors;
    for (const Bytes& anchor : configuration.anchorCertificates) {
        anchors.push_back(Value(anchor));
    }
    platform::Dictionary fields;
    for (const auto& [name, value] : configuration.additionalHeaders.fields()) {
        fields.set(name, Value(value));
    }
    Value coded{{"anchorCertificates", Value(std::move(anchors))},
                {"HTTPAdditionalHeaders", Value(std::move(fields))},
                {"temporaryDirectory", Value(configuration.temporaryDirectory.string())}};
    if (configuration.identifier) {
        coded["identifier"] = Value(*configuration.identifier);
    }
    return coded;
}

std::optional<platform::net::URLSessionConfiguration> HCURLSessionManager::decodeConfiguration(
    const Value& coded) {
    // Anything but a dictionary gives nullopt, which the constructor turns into the default
    // configuration.
    if (!coded.isDictionary()) {
        return std::nullopt;
    }
    platform::net::URLSessionConfiguration configuration;
    // Missing or wrongly typed fields are skipped, as are non-byte anchors and non-string header
    // values.
    if (const std::string* identifier = coded["identifier"].stringIf()) {
        configuration.identifier = *identifier;
    }
    if (const platform::Array* anchors = coded["anchorCertificates"].arrayIf()) {
        for (const Value& anchor : *anchors) {
            if (const Bytes* der = anchor.bytesIf()) {
                configuration.anchorCertificates.push_back(*der);
            }
        }
    }
    if (const platform::Dictionary* fields = coded["HTTPAdditionalHeaders"].dictionaryIf()) {
        for (const auto& [name, value] : *fields) {
            if (const std::string* text = value.stringIf()) {
                configuration.additionalHeaders.set(name, *text);
            }
        }
    }
    if (const std::string* folder = coded["temporaryDirectory"].stringIf()) {
        configuration.temporaryDirectory = *folder;
    }
    return configuration;
}

Value HCURLSessionManager::encode() const {
    return Value{{"sessionConfiguration", encodeConfiguration(session()->configuration())}};
}

std::unique_ptr<HCURLSessionManager> HCURLSessionManager::decode(const Value& coded,
                                                                 platform::net::URLLoader* loader) {
    // A missing or malformed configuration yields a manager with the default configuration.
    return std::make_unique<HCURLSessionManager>(decodeConfiguration(coded["sessionConfiguration"]),
                                                 loader);
}

std::unique_ptr<HCURLSessionManager> HCURLSessionManager::copy() const {
    // Only the configuration and loader carry over; the new manager has its own session, no tasks,
    // no blocks, and default serializer and policy.
    return std::make_unique<HCURLSessionManager>(session()->configuration(), core_->loader);
}

std::vector<HCURLSessionManager::Task> HCURLSessionManager::tasks() const {
    return core_->tasksOf(std::nullopt);
}
std::vector<HCURLSessionManager::Task> HCURLSessionManager::dataTasks() const {
    return core_->tasksOf(URLSessionTask::Kind::data);
}
std::vector<HCURLSessionManager::Task> HCURLSessionManager::uploadTasks() const {
    return core_->tasksOf(URLSessionTask::Kind::upload);
}
std::vector<HCURLSessionManager::Task> HCURLSessionManager::downloadTasks() const {
    return core_->tasksOf(URLSessionTask::Kind::download);
}

void HCURLSessionManager::invalidateSessionCancelingTasks(bool cancelPendingTasks) {
    // Copied so the main-queue work holds the session itself; the call returns before the session
    // is invalidated.
    const auto session = core_->session;
    DispatchQueue::main().async([session, cancelPendingTasks] {
        if (cancelPendingTasks) {
            session->invalidateAndCancel();
        } else {
            session->finishTasksAndInvalidate();
        }
    });
}

// Every setter replaces its block under settingsLock, the lock read takes.
#define HC_SETTER(Setter, Type, Member)             \
    void HCURLSessionManager::Setter(Type block) {  \
        std::lock_guard guard(core_->settingsLock); \
        core_->Member = std::move(block);           \
    }

// Setting any of the five blocks that run in a data or upload task's callbacks moves those
// callbacks off the network thread.
HC_SETTER(setSessionDidBecomeInvalidBlock, InvalidBlock, sessionDidBecomeInvalid)
HC_SETTER(setSessionDidReceiveAuthenticationChallengeBlock, ChallengeBlock,
          sessionDidReceiveChallenge)
HC_SETTER(setTaskDidReceiveAuthenticationChallengeBlock, TaskChallengeBlock,
          taskDidReceiveChallenge)
HC_SETTER(setTaskWillPerformHTTPRedirectionBlock, RedirectBlock, taskWillPerformRedirection)
HC_SETTER(setTaskDidSendBodyDataBlock, ProgressBlock, taskDidSendBodyData)
HC_SETTER(setTaskDidCompleteBlock, CompleteBlock, taskDidComplete)
HC_SETTER(setDataTaskDidReceiveResponseBlock, ResponseBlock, dataTaskDidReceiveResponse)
HC_SETTER(setDataTaskDidReceiveDataBlock, DataBlock, dataTaskDidReceiveData)
HC_SETTER(setDownloadTaskDidFinishDownloadingBlock, FinishDownloadBlock,
          downloadTaskDidFinishDownloading)
HC_SETTER(setDownloadTaskDidWriteDataBlock, ProgressBlock, downloadTaskDidWriteData)
HC_SETTER(setDownloadTaskDidResumeBlock, ResumeBlock, downloadTaskDidResume)

#undef HC_SETTER
