/*
 * Runs URLSession end to end against a LoopbackServer. The fixture builds a virtual-time RunLoop
 * installed as the main loop, a notification center, a temporary folder, the server and one
 * URLLoader. Sessions made through session() report to a single Recorder on a serial
 * OperationQueue. Tests make tasks, resume them and drive the loop with runLoopUntil until the
 * Recorder sees didComplete, then inspect events, body, response and files. Download tests get
 * resume data from interruptedDownload(), and the last test uses its own queues and a QueueNoting
 * delegate to see which thread runs the events.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLSession.h"
#include "support/LoopWait.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace platform::net {
namespace {

using testing_support::LoopbackServer;
using testing_support::runLoopUntil;

// Builds a minimal request; tests add body, headers or limits afterwards.
URLRequest req(std::string url, std::string method = "GET") {
    URLRequest request;
    request.url = std::move(url);
    request.method = std::move(method);
    return request;
}

// Records what the session tells, on the test's loop.
class Recorder final : public URLSessionDelegate {
public:
    // Delegate calls as text in the order they came, such as "redirect 302", "response 200",
    // "downloaded", "complete" or "failed " with the code, so tests can check the first and last.
    std::vector<std::string> events;
    Bytes body;
    std::optional<URLResponse> response;
    std::optional<URLError> error;
    bool completed = false;
    std::int64_t sent = 0;
    std::int64_t written = 0;
    Bytes downloaded;
    // One entry per didResumeDownload call: the offset the download goes on from, and the total it
    // expects.
    std::vector<std::pair<std::int64_t, std::int64_t>> resumedAt;
    // Optional hooks. redirect may rewrite or stop a proposed redirect, trust judges a server's
    // chain, and onData runs after each piece of body. Unset hooks mean follow, default handling
    // and nothing.
    std::function<std::optional<URLRequest>(const URLResponse&, URLRequest)> redirect;
    std::function<ChallengeDisposition(ServerTrust&, const std::string&)> trust;
    std::function<void(URLSessionTask&)> onData;
    // Set: redirect decisions wait here until the test gives them.
    bool holdRedirects = false;
    // Set: the body comes whole, once, instead of piece by piece.
    bool wholeBody = false;
    // The completion of a held redirect: calling it with nullopt stops the redirect, and calling
    // it with a request follows it.
    std::function<void(std::optional<URLRequest>)> heldRedirect;

    ChallengeDisposition didReceiveServerTrustChallenge(URLSessionTask&, ServerTrust& serverTrust,
                                                        const std::string& host) override {
        return trust ? trust(serverTrust, host) : ChallengeDisposition::performDefaultHandling;
    }
    void willPerformRedirect(URLSessionTask&, const URLResponse& redirectResponse,
                             URLRequest proposed,
                             std::function<void(std::optional<URLRequest>)> completion) override {
        events.push_back("redirect " + std::to_string(redirectResponse.statusCode));
        // Keeping the completion uncalled leaves the transfer waiting for a decision, which the
        // active-transfer test relies on.
        if (holdRedirects) {
            heldRedirect = std::move(completion);
            return;
        }
        // Without a hook the proposed request goes back unchanged, so the redirect is followed as
        // the session proposed it.
        completion(redirect ? redirect(redirectResponse, std::move(proposed))
                            : std::optional(std::move(proposed)));
    }
    ResponseDisposition didReceiveResponse(URLSessionTask&, const URLResponse& received) override {
        events.push_back("response " + std::to_string(received.statusCode));
        response = received;
        return ResponseDisposition::allow;
    }
    bool gathersWholeBody(URLSessionTask&) override { return wholeBody; }
    void didReceiveData(URLSessionTask& task, const Bytes& data) override {
        // Pieces are appended in order, so body ends up as the whole content whether it came in
        // pieces or at once.
        body.insert(body.end(), data.begin(), data.end());
        if (onData) {
            onData(task);
        }
    }
    void didSendBodyData(URLSessionTask&, std::int64_t, std::int64_t totalSent,
                         std::int64_t) override {
        // Only the running totals are kept; the per-call and expected values are ignored.
        sent = totalSent;
    }
    void didWriteData(URLSessionTask&, std::int64_t, std::int64_t totalWritten,
                      std::int64_t) override {
        written = totalWritten;
    }
    void didResumeDownload(URLSessionTask&, std::int64_t offset, std::int64_t total) override {
        resumedAt.emplace_back(offset, total);
    }
    void didFinishDownloading(URLSessionTask&, const std::filesystem::path& location) override {
        events.push_back("downloaded");
        std::ifstream in(location, std::ios::binary);
        // The file is read here because the tests find the temporary folder empty once the task
        // has completed.
        downloaded.assign(std::istreambuf_iterator<char>(in), {});
    }
    void didComplete(URLSessionTask&, const std::optional<URLError>& failure) override {
        // completed is set last, so when runUntilComplete returns, error and events are already
        // filled in.
        events.push_back(failure ? "failed " + std::to_string(failure->code) : "complete");
        error = failure;
        completed = true;
    }
};

class URLSessionTest : public ::testing::Test {
protected:
    URLSessionTest()
        : loop_(RunLoop::Clock::virtualTime), installedLoop_(loop_), installedCenter_(&center_) {
        // A maximum of one concurrent operation makes the queue serial, so delegate calls reach
        // the shared Recorder one at a time and in order.
        queue_ = std::make_shared<OperationQueue>(loop_);
        queue_->setMaxConcurrentOperationCount(1);
    }

    // The session lives as long as the test: dropping a session cancels its tasks.
    std::shared_ptr<URLSession> session(URLSessionConfiguration configuration = {}) {
        // Sessions trust the shared test CA unless a test gives its own anchors. Every session
        // writes its temporary files into the fixture's folder, so the emptiness checks see them.
        if (configuration.anchorCertificates.empty()) {
            configuration.anchorCertificates = {
                testing_support::TestCertificates::shared().ca.certificateDer};
        }
        configuration.temporaryDirectory = temp_.path();
        // All sessions share one recorder, queue and loader, so a test that reuses the recorder
        // resets it between tasks.
        sessions_.push_back(
            URLSession::make(std::move(configuration), recorder_, queue_, &loader_));
        return sessions_.back();
    }

    bool runUntilComplete() {
        // Drives the virtual-time loop until didComplete has run; callers assert on the result so
        // the checks never read a half-filled recorder.
        return runLoopUntil(loop_, [&] { return recorder_->completed; });
    }

    static std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

    // True only when the bytes have exactly `size` length and each byte equals the server's
    // patternByte for its offset, so missing, extra or shifted bytes all fail.
    static bool isPattern(const Bytes& bytes, std::size_t size) {
        if (bytes.size() != size) {
            return false;
        }
        for (std::size_t i = 0; i < size; ++i) {
            if (bytes[i] != LoopbackServer::patternByte(i)) {
                return false;
            }
        }
        return true;
    }

    // A download of /bytes that the server stops after `stall` bytes, cancelled there for its
    // resume data; the server then lets bodies go on.
    Bytes interruptedDownload(URLSession& made, std::size_t size, std::size_t stall) {
        // The server sends `stall` bytes of a `size`-byte body and then holds the rest, so written
        // stops at exactly stall; for 300000 and 100000, written waits at 100000.
        auto task = made.downloadTask(req(server_.url("/bytes?size=" + std::to_string(size) +
                                                      "&stall=" + std::to_string(stall))))
                        .value();
        task->resume();
        EXPECT_TRUE(runLoopUntil(
            loop_, [&] { return recorder_->written == static_cast<std::int64_t>(stall); }));
        std::optional<Bytes> resumeData;
        // Cancelling this way ends the task as cancelled and hands the resume data to the
        // callback, which keeps it for the caller.
        task->cancelByProducingResumeData(
            [&](std::optional<Bytes> data) { resumeData = std::move(data); });
        EXPECT_TRUE(runUntilComplete());
        EXPECT_EQ(recorder_->error->code, urlerror::cancelled);
        // Releasing held bodies lets later /bytes requests run through, and replacing the Recorder
        // gives the resumed task clean records.
        server_.releaseSlowBodies();
        *recorder_ = Recorder{};
        // Without resume data the caller gets empty bytes and its own checks fail.
        return resumeData.value_or(Bytes{});
    }

    // Parses resume data as a property list, replaces one key and writes it back, so a test can
    // change a single field of real resume data.
    static Bytes rewritten(const Bytes& resumeData, const std::string& key, Value value) {
        Value resume = plist::parse(text(resumeData)).value();
        resume[key] = std::move(value);
        const std::string written = plist::write(resume).value();
        return Bytes(written.begin(), written.end());
    }
    static Value json(const Bytes& bytes) { return json::parse(text(bytes)).value(); }

    RunLoop loop_;
    // Each installer follows the object it installs, so it is built after that object and
    // destroyed before it.
    ScopedMainRunLoop installedLoop_;
    NotificationCenter center_;
    ScopedInstall<NotificationCenter> installedCenter_;
    testing_support::TempDir temp_;
    // Before the loader, so that the loader's kept-alive connections close first.
    LoopbackServer server_;
    URLLoader loader_;
    std::shared_ptr<OperationQueue> queue_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    std::vector<std::shared_ptr<URLSession>> sessions_;
};

// A new task starts suspended and runs only after resume(). /chunked sends no Content-Length, so
// expectedContentLength is -1. Every 997th byte is sampled against the server's pattern.
TEST_F(URLSessionTest, DataTaskGathersTheBody) {
    auto task = session()->dataTask(req(server_.url("/chunked?size=100000"))).value();
    EXPECT_EQ(task->state(), URLSessionTask::State::suspended);
    task->resume();
    ASSERT_TRUE(runUntilComplete());
    EXPECT_FALSE(recorder_->error);
    EXPECT_EQ(recorder_->response->statusCode, 200);
    EXPECT_EQ(recorder_->response->expectedContentLength, -1);
    ASSERT_EQ(recorder_->body.size(), 100000u);
    for (std::size_t i = 0; i < recorder_->body.size(); i += 997) {
        ASSERT_EQ(recorder_->body[i], LoopbackServer::patternByte(i));
    }
    EXPECT_EQ(task->state(), URLSessionTask::State::completed);
    EXPECT_EQ(recorder_->events.front(), "response 200");
    EXPECT_EQ(recorder_->events.back(), "complete");
}

// Large enough for its pages to be faulted in ahead of the bytes.
TEST_F(URLSessionTest, ALargeAnnouncedBodyArrivesAsSentWholeOrInPieces) {
    // 12 shifted left by 20 is 12 MiB, that is 12,582,912 bytes.
    constexpr std::size_t kSize = std::size_t{12} << 20;
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole" : "in pieces");
        *recorder_ = Recorder{};
        // The recorder is reset for each mode before wholeBody is set, so the second pass starts
        // with an empty body.
        recorder_->wholeBody = whole;
        auto task =
            session()->dataTask(req(server_.url("/bytes?size=" + std::to_string(kSize)))).value();
        task->resume();
        ASSERT_TRUE(runUntilComplete());
        EXPECT_FALSE(recorder_->error);
        EXPECT_TRUE(isPattern(recorder_->body, kSize));
    }
}

TEST_F(URLSessionTest, UploadsFromBytesFileAndStreamWithTheLengthTheServerSaw) {
    // The same 70000 bytes go up three ways, so the echo must report the same method and length
    // each time.
    const std::string content(70000, 'u');
    const auto file = temp_.path() / "body.bin";
    std::ofstream(file, std::ios::binary) << content;
    auto made = session();
    const Bytes bytes(content.begin(), content.end());
    struct Case {
        const char* name;
        std::function<Result<std::shared_ptr<URLSessionTask>>()> make;
        bool chunked;
    };
    URLRequest request = req(server_.url("/echo"), "PUT");
    // Uploads from bytes and from a file send Content-Length 70000; the streamed upload goes
    // chunked with no Content-Length, as the expected values in the loop show.
    const Case cases[] = {
        {"bytes", [&] { return made->uploadTask(request, bytes); }, false},
        {"file", [&] { return made->uploadTask(request, file); }, false},
        {"stream",
         [&] {
             URLRequest streamed = request;
             // bodyStream is a factory that returns a new stream on each call, and it captures
             // bytes by copy.
             streamed.bodyStream = [bytes] { return std::make_unique<BytesBodyStream>(bytes); };
             return made->uploadTaskWithStreamedRequest(streamed);
         },
         true},
    };
    for (const Case& c : cases) {
        *recorder_ = Recorder{};
        c.make().value()->resume();
        ASSERT_TRUE(runUntilComplete()) << c.name;
        ASSERT_FALSE(recorder_->error) << c.name;
        const Value echo = json(recorder_->body);
        EXPECT_EQ(echo["method"].stringValue(), "PUT") << c.name;
        EXPECT_EQ(echo["bodyLength"].intValue(), 70000) << c.name;
        EXPECT_EQ(echo["chunked"].boolValue(), c.chunked) << c.name;
        EXPECT_EQ(echo["contentLength"].stringValue(),
                  c.chunked ? std::nullopt : std::optional<std::string>("70000"))
            << c.name;
        EXPECT_EQ(recorder_->sent, 70000) << c.name;
        // server_.last() is the most recent request, so this compares the exact bytes the server
        // received for the current row.
        EXPECT_EQ(server_.last()->body, content) << c.name;
    }
}

TEST_F(URLSessionTest, OnlyTasksThatMaySuspendOrRunLongDropTheCallDeadline) {
    const auto file = temp_.path() / "body.bin";
    std::ofstream(file, std::ios::binary) << "body";
    auto made = session();
    URLRequest call = req(server_.url("/echo"), "PUT");
    // A call-limited request has a deadline and a minimum transfer rate. Tasks that may suspend or
    // run long keep the rate floor but have their deadline set to 0.
    call.limits = TransferLimits::call();
    struct Case {
        const char* name;
        std::function<Result<std::shared_ptr<URLSessionTask>>()> make;
        bool keepsDeadline;
    };
    // Data tasks and in-memory uploads keep the deadline; file uploads, streamed uploads and
    // downloads drop it.
    const Case cases[] = {
        {"data", [&] { return made->dataTask(call); }, true},
        {"upload of bytes",
         [&] {
             return made->uploadTask(call, Bytes{1, 2});
         },
         true},
        {"upload of a file", [&] { return made->uploadTask(call, file); }, false},
        {"streamed upload",
         [&] {
             URLRequest streamed = call;
             streamed.bodyStream = [] { return std::make_unique<BytesBodyStream>(Bytes{1}); };
             return made->uploadTaskWithStreamedRequest(streamed);
         },
         false},
        {"download", [&] { return made->downloadTask(call); }, false},
    };
    for (const Case& c : cases) {
        const auto task = c.make().value();
        const TransferLimits& limits = task->originalRequest().limits;
        EXPECT_EQ(limits.deadline, c.keepsDeadline ? call.limits.deadline : 0) << c.name;
        EXPECT_EQ(limits.floorBytesPerSecond, call.limits.floorBytesPerSecond) << c.name;
        EXPECT_EQ(limits.floorWindow, call.limits.floorWindow) << c.name;
        // Each task is only inspected, then cancelled without having run.
        task->cancel();
    }
}

TEST_F(URLSessionTest, DownloadTaskHandsOverAFileThenRemovesIt) {
    auto task = session()->downloadTask(req(server_.url("/bytes?size=300000"))).value();
    task->resume();
    ASSERT_TRUE(runUntilComplete());
    EXPECT_FALSE(recorder_->error);
    EXPECT_EQ(recorder_->events.back(), "complete");
    EXPECT_EQ(recorder_->downloaded.size(), 300000u);
    EXPECT_EQ(recorder_->written, 300000);
    EXPECT_EQ(recorder_->downloaded[1000], LoopbackServer::patternByte(1000));
    // The downloaded file has been removed after being handed over, leaving the temporary folder
    // empty.
    EXPECT_TRUE(std::filesystem::is_empty(temp_.path()));
}

TEST_F(URLSessionTest, RedirectsAreOfferedAndCanBeRewrittenOrStopped) {
    auto made = session();
    // Followed as proposed, relative Location resolved.
    made->dataTask(req(server_.url("/redirect?to=/echo/followed"))).value()->resume();
    ASSERT_TRUE(runUntilComplete());
    // The relative Location /echo/followed was resolved against the server, and the redirect event
    // came before anything else.
    EXPECT_EQ(json(recorder_->body)["path"].stringValue(), "/echo/followed");
    EXPECT_EQ(recorder_->events.front(), "redirect 302");

    // Rewritten by the delegate.
    *recorder_ = Recorder{};
    // The hook changes both the URL and a header; the server's record of the request shows the
    // rewritten one is what went out.
    recorder_->redirect = [&](const URLResponse&, URLRequest proposed) {
        proposed.url = server_.url("/echo/rewritten");
        proposed.headers.set("X-Rewritten", "yes");
        return std::optional(proposed);
    };
    made->dataTask(req(server_.url("/redirect?to=/echo/followed"))).value()->resume();
    ASSERT_TRUE(runUntilComplete());
    EXPECT_EQ(json(recorder_->body)["path"].stringValue(), "/echo/rewritten");
    EXPECT_EQ(server_.last()->header("X-Rewritten"), "yes");

    // Stopped: the 3xx is the answer, with its body.
    *recorder_ = Recorder{};
    // Returning no request refuses the redirect, so the 307 and its own body end the task without
    // error.
    recorder_->redirect = [](const URLResponse&, URLRequest) {
        return std::optional<URLRequest>();
    };
    made->dataTask(req(server_.url("/redirect?to=/echo/followed&status=307"))).value()->resume();
    ASSERT_TRUE(runUntilComplete());
    EXPECT_FALSE(recorder_->error);
    EXPECT_EQ(recorder_->response->statusCode, 307);
    EXPECT_EQ(text(recorder_->body), "redirecting");
}

TEST_F(URLSessionTest, PostRedirectedBy303GoesOnAsGetWithoutBody) {
    // A 303 turns the POST into a GET with no body, so the echo must report GET and zero body
    // bytes.
    URLRequest request = req(server_.url("/redirect?to=/echo/after&status=303"), "POST");
    request.body = Bytes{'a', '=', '1'};
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    session()->dataTask(request).value()->resume();
    ASSERT_TRUE(runUntilComplete());
    const Value echo = json(recorder_->body);
    EXPECT_EQ(echo["method"].stringValue(), "GET");
    EXPECT_EQ(echo["bodyLength"].intValue(), 0);
}

TEST_F(URLSessionTest, CancelMidBodyFailsWithCancelledAndTheURL) {
    const std::string url = server_.url("/slow?size=20000");
    // The task cancels itself inside the first data callback, so some body has arrived before the
    // cancellation.
    recorder_->onData = [](URLSessionTask& task) { task.cancel(); };
    auto task = session()->dataTask(req(url)).value();
    task->resume();
    ASSERT_TRUE(runUntilComplete());
    ASSERT_TRUE(recorder_->error);
    EXPECT_EQ(recorder_->error->domain, kURLErrorDomain);
    EXPECT_EQ(recorder_->error->code, urlerror::cancelled);
    // The error carries the task's URL in failingURL.
    EXPECT_EQ(recorder_->error->failingURL, url);
    EXPECT_GT(recorder_->body.size(), 0u);
    EXPECT_EQ(task->state(), URLSessionTask::State::completed);
}

TEST_F(URLSessionTest, CancelBeforeResumeStillCompletesOnce) {
    // The task is cancelled twice and never resumed; it must still complete exactly once.
    auto task = session()->dataTask(req("http://127.0.0.1:9/never")).value();
    task->cancel();
    task->cancel();
    ASSERT_TRUE(runUntilComplete());
    EXPECT_EQ(recorder_->error->code, urlerror::cancelled);
    // Running to idle gives any second completion the chance to arrive before the failure events
    // are counted.
    loop_.runUntilIdle();
    EXPECT_EQ(std::count(recorder_->events.begin(), recorder_->events.end(), "failed -999"), 1);
}

TEST_F(URLSessionTest, RequestsThatCannotBeMadeGiveNoTask) {
    auto made = session();
    // A space in the host and a relative path are bad URLs, and ftp is an unsupported scheme; none
    // of them yields a task, and the session's task list stays empty.
    const std::pair<const char*, long> cases[] = {
        {"http://exa mple.com/", urlerror::badURL},
        {"relative/path", urlerror::badURL},
        {"ftp://127.0.0.1/file", urlerror::unsupportedURL},
    };
    for (const auto& [url, code] : cases) {
        const auto task = made->dataTask(req(url));
        ASSERT_FALSE(task) << url;
        EXPECT_EQ(task.error().code, code) << url;
    }
    EXPECT_TRUE(made->tasks().empty());
}

TEST_F(URLSessionTest, TransportFailuresMapToTheirCodes) {
    // A port nobody listens on: take one from a server that is gone again.
    int closedPort = 0;
    {
        // The server ends with the block and its port is freed, so connecting there is refused and
        // maps to cannotConnectToHost.
        LoopbackServer gone;
        closedPort = gone.port();
    }
    session()
        ->dataTask(req("http://127.0.0.1:" + std::to_string(closedPort) + "/"))
        .value()
        ->resume();
    ASSERT_TRUE(runUntilComplete());
    EXPECT_EQ(recorder_->error->code, urlerror::cannotConnectToHost);
}

TEST_F(URLSessionTest, ResumeAndSuspendAnnounceStateChangesOnly) {
    std::vector<std::string> seen;
    // Observes every notification but keeps only those under the task prefix, tagged with the
    // description from the notification's object.
    center_.addObserver("", [&](const Notification& note) {
        if (note.name.rfind("platform.net.task.", 0) == 0) {
            seen.push_back(note.name + " " +
                           note.object["taskDescription"].stringValue().value_or(""));
        }
    });
    auto task = session()->dataTask(req(server_.url("/echo"))).value();
    task->setTaskDescription("mine");
    task->suspend();  // already suspended: nothing
    task->resume();
    task->resume();  // already running: nothing
    task->suspend();
    task->resume();
    ASSERT_TRUE(runUntilComplete());
    // Only real state changes are posted, three in all, and each carries the description set
    // earlier.
    EXPECT_EQ(seen, (std::vector<std::string>{"platform.net.task.resume mine",
                                              "platform.net.task.suspend mine",
                                              "platform.net.task.resume mine"}));
}

TEST_F(URLSessionTest, KeyValueObserversHearTheStateAndTheCountsUntilRemoved) {
    // The observer may run off the test thread, so what it hears is guarded by a mutex and held by
    // a shared_ptr that outlives the task.
    struct Heard {
        std::mutex mutex;
        std::vector<std::string> keys;
        std::int64_t received = 0;
    };
    auto heard = std::make_shared<Heard>();
    auto task = session()->dataTask(req(server_.url("/bytes?size=3000"))).value();
    // Repeats of the same key collapse into one entry, and each call records the bytes received so
    // far. The raw pointer is captured rather than the shared_ptr, so the observer does not hold
    // the task alive.
    const auto token = task->addObserver([heard, raw = task.get()](std::string_view key) {
        std::lock_guard lock(heard->mutex);
        if (heard->keys.empty() || heard->keys.back() != key) {
            heard->keys.emplace_back(key);
        }
        heard->received = raw->countOfBytesReceived();
    });
    task->resume();
    task->suspend();
    task->resume();
    ASSERT_TRUE(runUntilComplete());
    {
        std::lock_guard lock(heard->mutex);
        // The first and last keys are state changes, a byte count appears between them, and the
        // last count heard is the full 3000 bytes.
        ASSERT_GE(heard->keys.size(), 3u);
        EXPECT_EQ(heard->keys.front(), "state");
        EXPECT_EQ(heard->keys.back(), "state");
        EXPECT_NE(std::find(heard->keys.begin(), heard->keys.end(), "countOfBytesReceived"),
                  heard->keys.end());
        EXPECT_EQ(heard->received, 3000);
    }
    // Removing the same token twice must do nothing more; after removal, cancelling the task adds
    // no keys.
    task->removeObserver(token);
    task->removeObserver(token);
    const auto before = heard->keys.size();
    task->cancel();
    EXPECT_EQ(heard->keys.size(), before);
}

TEST_F(URLSessionTest, HttpsTrustsTheTestCaAndRefusesOtherwise) {
    const auto& pki = testing_support::TestCertificates::shared();
    // Each row sets the server's leaf, whether the intermediate is sent with it, an optional
    // delegate judge, and the expected error code.
    struct Case {
        const char* name;
        const testing_support::TestIdentity* leaf;
        bool withIntermediate;
        std::function<ChallengeDisposition(ServerTrust&, const std::string&)> judge;
        long code;  // 0: success
    };
    // Without a judge, default handling trusts only the test CA's chain for this host. A judge
    // answering useCredential accepts even a self-signed leaf, and one answering cancel rejects a
    // good chain with the same untrusted code.
    const Case cases[] = {
        {"the test CA's chain", &pki.localhost, true, nullptr, 0},
        {"another name", &pki.otherName, true, nullptr, urlerror::serverCertificateUntrusted},
        {"expired", &pki.expired, true, nullptr, urlerror::serverCertificateUntrusted},
        {"self-signed", &pki.selfSigned, false, nullptr, urlerror::serverCertificateUntrusted},
        {"self-signed, accepted by the delegate", &pki.selfSigned, false,
         [](ServerTrust&, const std::string&) { return ChallengeDisposition::useCredential; }, 0},
        {"good chain, refused by the delegate", &pki.localhost, true,
         [](ServerTrust&, const std::string&) { return ChallengeDisposition::cancel; },
         urlerror::serverCertificateUntrusted},
    };
    for (const Case& c : cases) {
        // A fresh https server per row presents the chosen leaf and, when asked, the intermediate.
        LoopbackServer server(
            *c.leaf, c.withIntermediate
                         ? std::vector<const testing_support::TestIdentity*>{&pki.intermediate}
                         : std::vector<const testing_support::TestIdentity*>{});
        *recorder_ = Recorder{};
        recorder_->trust = c.judge;
        session()->dataTask(req(server.url("/echo"))).value()->resume();
        ASSERT_TRUE(runUntilComplete()) << c.name;
        if (c.code == 0) {
            EXPECT_FALSE(recorder_->error) << c.name;
            EXPECT_EQ(recorder_->response->statusCode, 200) << c.name;
        } else {
            ASSERT_TRUE(recorder_->error) << c.name;
            EXPECT_EQ(recorder_->error->code, c.code) << c.name;
        }
    }
}

TEST_F(URLSessionTest, InvalidationWaitsForRunningTasks) {
    auto made = session();
    made->dataTask(req(server_.url("/echo"))).value()->resume();
    // Invalidation lets the running task finish but refuses new tasks at once.
    made->finishTasksAndInvalidate();
    EXPECT_FALSE(made->dataTask(req(server_.url("/echo"))));
    ASSERT_TRUE(runUntilComplete());
    EXPECT_FALSE(recorder_->error);
}

TEST_F(URLSessionTest, ACancelledDownloadResumesWithRangeToTheSameBytes) {
    auto made = session();
    // A 300000-byte download stopped at 100000: the resume data records 100000 bytes received and
    // the entity tag the server gave this body.
    const Bytes resumeData = interruptedDownload(*made, 300000, 100000);
    const Value resume = plist::parse(text(resumeData)).value();
    EXPECT_EQ(resume["bytesReceived"].intValue(), 100000);
    EXPECT_EQ(resume["entityTag"].stringValue(), "\"bytes-300000\"");

    // A task made from resume data already counts the 100000 bytes on disk before it runs.
    auto task = made->downloadTaskWithResumeData(resumeData).value();
    EXPECT_EQ(task->countOfBytesReceived(), 100000);
    task->resume();
    ASSERT_TRUE(runUntilComplete());
    ASSERT_FALSE(recorder_->error);
    // The resumed request asks for bytes from 100000 on, guarded by If-Range with the saved tag.
    // The server answers 206, didResumeDownload reports offset 100000 of 300000, and the joined
    // file matches the full pattern.
    EXPECT_EQ(server_.last()->header("Range"), "bytes=100000-");
    EXPECT_EQ(server_.last()->header("If-Range"), "\"bytes-300000\"");
    EXPECT_EQ(recorder_->response->statusCode, 206);
    EXPECT_EQ(recorder_->resumedAt,
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{100000, 300000}}));
    EXPECT_EQ(recorder_->written, 300000);
    EXPECT_TRUE(isPattern(recorder_->downloaded, 300000));
    EXPECT_TRUE(std::filesystem::is_empty(temp_.path()));
}

TEST_F(URLSessionTest, AResourceChangedSinceTheCancelComesWholeAgain) {
    auto made = session();
    // The resume data now carries a tag the server does not match, so If-Range fails and the
    // server sends 200 with the whole body. The download restarts at offset 0 and still ends with
    // the full pattern.
    const Bytes resumeData =
        rewritten(interruptedDownload(*made, 300000, 100000), "entityTag", Value("\"older\""));
    made->downloadTaskWithResumeData(resumeData).value()->resume();
    ASSERT_TRUE(runUntilComplete());
    ASSERT_FALSE(recorder_->error);
    EXPECT_EQ(recorder_->response->statusCode, 200);
    EXPECT_EQ(recorder_->resumedAt,
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 300000}}));
    EXPECT_TRUE(isPattern(recorder_->downloaded, 300000));
}

TEST_F(URLSessionTest, ResumeDataThatDoesNotFitGivesAnErrorAndNoFile) {
    auto made = session();
    const Bytes good = interruptedDownload(*made, 300000, 100000);
    const std::string partial =
        plist::parse(text(good)).value()["temporaryFile"].stringValue().value();
    // Same file name under a subfolder, so the path lies outside the session's folder even though
    // the name fits.
    const auto elsewhere = temp_.path() / "sub" / std::filesystem::path(partial).filename();
    struct Case {
        const char* name;
        Bytes resumeData;
        long code;
    };
    // Undecodable data, an empty tag, a count that is not a number and a foreign path are refused
    // as undecodable. A count of 99999 that disagrees with the file's 100000 bytes is refused as
    // cannotOpenFile.
    const Case cases[] = {
        {"not a property list", Bytes{'n', 'o'}, urlerror::cannotDecodeRawData},
        {"no validator", rewritten(good, "entityTag", Value(Bytes{})),
         urlerror::cannotDecodeRawData},
        {"no byte count", rewritten(good, "bytesReceived", Value("many")),
         urlerror::cannotDecodeRawData},
        {"a file outside the session's folder",
         rewritten(good, "temporaryFile", Value(elsewhere.string())),
         urlerror::cannotDecodeRawData},
        {"a file of another size", rewritten(good, "bytesReceived", Value(99999)),
         urlerror::cannotOpenFile},
    };
    for (const Case& c : cases) {
        const auto attempt = made->downloadTaskWithResumeData(c.resumeData);
        ASSERT_FALSE(attempt) << c.name;
        EXPECT_EQ(attempt.error().code, c.code) << c.name;
    }

    // The file changes between making the task and starting it: the task fails, leaving none.
    auto task = made->downloadTaskWithResumeData(good).value();
    // Appending one byte makes the partial file 100001 bytes, which no longer matches the resume
    // data, so the task fails when started and the file is gone afterwards.
    std::ofstream(partial, std::ios::binary | std::ios::app) << "x";
    task->resume();
    ASSERT_TRUE(runUntilComplete());
    ASSERT_TRUE(recorder_->error);
    EXPECT_EQ(recorder_->error->code, urlerror::cannotOpenFile);
    EXPECT_TRUE(recorder_->downloaded.empty());
    EXPECT_TRUE(std::filesystem::is_empty(temp_.path()));
    // With the partial file deleted, the same resume data can no longer make a task.
    EXPECT_FALSE(made->downloadTaskWithResumeData(good));
}

TEST_F(URLSessionTest, NothingToResumeGivesNoResumeData) {
    auto made = session();
    struct Case {
        const char* name;
        std::shared_ptr<URLSessionTask> task;
    };
    // A data task, and a download not yet started.
    const Case cases[] = {
        {"data task", made->dataTask(req(server_.url("/slow?size=1000"))).value()},
        {"download never started", made->downloadTask(req(server_.url("/bytes"))).value()},
    };
    // Only the data task is resumed and the download never starts; both must hand back no resume
    // data.
    cases[0].task->resume();
    for (const Case& c : cases) {
        // The flag is cleared per row because the recorder is shared. heard is doubly optional, so
        // "callback ran with no data" differs from "callback has not run yet".
        recorder_->completed = false;
        std::optional<std::optional<Bytes>> heard;
        c.task->cancelByProducingResumeData([&](std::optional<Bytes> data) { heard = data; });
        ASSERT_TRUE(runLoopUntil(loop_, [&] { return heard && recorder_->completed; })) << c.name;
        EXPECT_FALSE(*heard) << c.name;
        EXPECT_EQ(recorder_->error->code, urlerror::cancelled) << c.name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(temp_.path()));
}

TEST_F(URLSessionTest, ATransferWaitingForARedirectDecisionIsActive) {
    // The recorder keeps the redirect completion, leaving the transfer paused at the redirect.
    recorder_->holdRedirects = true;
    session()->dataTask(req(server_.url("/redirect?to=/echo"))).value()->resume();
    ASSERT_TRUE(runLoopUntil(loop_, [&] { return bool(recorder_->heldRedirect); }));
    // While the decision is pending the loader still counts the transfer as active. Answering with
    // nullopt stops the redirect, and the count is 0 once the task completes.
    EXPECT_EQ(loader_.activeTransfers(), 1u);
    recorder_->heldRedirect(std::nullopt);
    ASSERT_TRUE(runUntilComplete());
    EXPECT_EQ(loader_.activeTransfers(), 0u);
}

// Notes on which queue's thread each event ran ("" for one that runs no queue's task, as the
// network thread).
class QueueNoting final : public URLSessionDelegate {
public:
    explicit QueueNoting(bool takesEvents) : takesEvents_(takesEvents) {}

    // Reports to the session whether this delegate takes its events on the network thread; per the
    // cases below, that only happens when its queue is idle.
    bool takesEventsOnNetworkThread(URLSessionTask&) override { return takesEvents_; }
    ResponseDisposition didReceiveResponse(URLSessionTask&, const URLResponse&) override {
        note();
        return ResponseDisposition::allow;
    }
    void didComplete(URLSessionTask&, const std::optional<URLError>&) override {
        note();
        // The promise lets the test thread block until completion without driving the fixture's
        // loop. Each delegate serves one task, since the promise can be set only once.
        completed_.set_value();
    }

    std::vector<std::string> labels() {
        std::lock_guard lock(mutex_);
        return labels_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    void waitForCompletion() { completed_.get_future().wait(); }

private:
    void note() {
        std::lock_guard lock(mutex_);
        // The label of the queue whose task is running, which is empty on the network thread, as
        // the cases below expect.
        labels_.push_back(DispatchQueue::currentLabel());
        threads_.push_back(std::this_thread::get_id());
    }

    const bool takesEvents_;
    std::mutex mutex_;
    std::vector<std::string> labels_;
    std::vector<std::thread::id> threads_;
    std::promise<void> completed_;
};

TEST_F(URLSessionTest, OnlyAnIdleDelegateQueueLetsTheNetworkThreadRunTheEvents) {
    struct Case {
        const char* name;
        bool takesEvents;
        bool busyQueue;
        bool cancelFirst;
        // Where the events ran: "" on the network thread, the pool's label on a worker.
        const char* expected;
    };
    // Events reach the network thread only when the delegate takes them, its queue is idle, and
    // the task actually started. A busy queue or a task cancelled before starting routes them
    // through a worker labelled global.normal.
    const Case cases[] = {
        {"idle, taken", true, false, false, ""},
        {"idle, not taken", false, false, false, "global.normal"},
        {"busy, taken: it waits its turn", true, true, false, "global.normal"},
        {"cancelled by the caller before it started", true, false, true, "global.normal"},
    };
    for (const Case& c : cases) {
        // Each row builds its own serial queue, delegate and session on the fixture's loader and
        // folder, so no queue state carries over.
        auto queue = std::make_shared<OperationQueue>();
        queue->setMaxConcurrentOperationCount(1);
        auto delegate = std::make_shared<QueueNoting>(c.takesEvents);
        URLSessionConfiguration configuration;
        configuration.temporaryDirectory = temp_.path();
        auto made = URLSession::make(configuration, delegate, queue, &loader_);
        std::promise<void> release;
        if (c.busyQueue) {
            // The blocking operation keeps the serial queue busy until release is set; a shared
            // future is used because it can be copied into the lambda.
            queue->addOperation([released = release.get_future().share()] { released.wait(); });
        }
        auto task = made->dataTask(req(server_.url("/bytes?size=64"))).value();
        if (c.cancelFirst) {
            task->cancel();
        } else {
            task->resume();
        }
        if (c.busyQueue) {
            // The events are queued behind the holder, not run beside it.
            while (queue->operationCount() < 2) {
                std::this_thread::yield();
            }
            EXPECT_TRUE(delegate->labels().empty()) << c.name;
            release.set_value();
        }
        // Blocks on the delegate's promise, since these events do not run on the fixture's loop.
        delegate->waitForCompletion();
        const auto labels = delegate->labels();
        ASSERT_FALSE(labels.empty()) << c.name;
        EXPECT_EQ(labels.front(), c.expected) << c.name;
        // Once the holder is gone, a later hand-over of a busy case may find the queue idle.
        for (const std::string& label : labels) {
            EXPECT_TRUE(c.busyQueue || label == c.expected) << c.name;
        }
        // No event ran on the test thread itself.
        for (const std::thread::id thread : delegate->threads()) {
            EXPECT_NE(thread, std::this_thread::get_id()) << c.name;
        }
        // Waits for every queued operation, so nothing from this row is still running when the
        // next row begins.
        queue->waitUntilAllOperationsAreFinished();
    }
}

}  // namespace
}  // namespace platform::net
