/*
 * Runs one framed connection over a Unix-domain stream socket, with one thread per link, and a
 * gate that caps how many accepted peers may be waiting to greet. connect or accept builds a link,
 * then start makes its eventfd and launches run; for an outgoing link run first retries the socket
 * and queues the greeting, then serve polls the socket and the eventfd. Every frame is a two-byte
 * little-endian length followed by the payload, and the first frame each way must be the
 * kHelloLength greeting. send may run on any thread: it appends frames to output_ under mutex_ and
 * wakes the eventfd, while only the link thread touches the socket. The destructor stops the
 * thread, wakes it, joins it and only then closes the descriptors.
 */
#include "platform/bluetooth/socket/SocketLink.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/bluetooth/AttPdu.h"
#include "platform/foundation/LogSink.h"

namespace platform::bluetooth {

namespace {

// The four bytes every greeting payload starts with; acceptHello compares them byte for byte.
constexpr std::uint8_t kMagic[] = {'K', 'A', 'I', 'R'};
// The greeting byte after the magic; a peer greeting with any other value is refused as a bad
// greeting.
constexpr std::uint8_t kVersion = 1;
// Bytes taken per recv call, in a buffer on the link thread's stack.
constexpr std::size_t kReadChunk = 4096;

// Prefixes the payload with its length, low byte first: a 300-byte payload gets 0x2C then 0x01,
// and parseFrames reads it back the same way.
Bytes frame(std::span<const std::uint8_t> payload) {
    Bytes out;
    out.reserve(payload.size() + 2);
    out.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The system's text for an errno value, used in the errors handed to the callbacks.
std::string systemText(int error) {
    return std::system_category().message(error);
}

// Adds one to the eventfd counter, which makes it readable and returns serve from poll. The write
// result is ignored: a counter that cannot take more is already non-zero, so it is readable
// anyway.
void wake(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
}

}  // namespace

// Shared by the gate and every ticket, so a ticket can still give its place back after the gate is
// gone.
struct GreetingGate::State {
    explicit State(std::size_t capacity) : capacity(capacity) {}
    const std::size_t capacity;
    // Places held now; enter keeps it at or below capacity.
    std::atomic<std::size_t> taken{0};
};

// A moved-from ticket holds a null state_, so each place is given back exactly once, by whichever
// ticket ends up owning it.
GreetingGate::Ticket::~Ticket() {
    if (state_) {
        state_->taken.fetch_sub(1);
    }
}

GreetingGate::GreetingGate(std::size_t capacity) : state_(std::make_shared<State>(capacity)) {}

// Claims a place with a compare-and-swap loop. When another thread changes the count first,
// compare_exchange_weak loads the new value into taken, and the capacity check runs again on that
// value. With capacity 2 and two tickets out, the call returns nothing and the count is left
// unchanged.
std::optional<GreetingGate::Ticket> GreetingGate::enter() {
    std::size_t taken = state_->taken.load();
    do {
        if (taken >= state_->capacity) {
            return std::nullopt;
        }
    } while (!state_->taken.compare_exchange_weak(taken, taken + 1));
    return Ticket(state_);
}

// Private: only connect and accept build links, and both go through start.
SocketLink::SocketLink(Options options, Callbacks callbacks)
    : options_(options), callbacks_(std::move(callbacks)) {}

// Fills the outgoing fields before start launches the thread; the thread sees them because
// creating a thread orders what came before it.
Result<std::unique_ptr<SocketLink>> SocketLink::connect(std::filesystem::path socket,
                                                        const Uuid& peer, Options options,
                                                        Callbacks callbacks) {
    // Plain new because the constructor is private, which make_unique cannot reach.
    std::unique_ptr<SocketLink> link(new SocketLink(options, std::move(callbacks)));
    link->outgoing_ = true;
    link->socketPath_ = std::move(socket);
    link->expectedPeer_ = peer;
    return start(std::move(link));
}

// From here the link owns fd: if start fails, the link is destroyed on return and its destructor
// closes fd_. Only accepted links get greetingDue_, so an outgoing link's poll never times out.
Result<std::unique_ptr<SocketLink>> SocketLink::accept(int fd, GreetingGate::Ticket ticket,
                                                       Options options, Callbacks callbacks) {
    std::unique_ptr<SocketLink> link(new SocketLink(options, std::move(callbacks)));
    link->fd_ = fd;
    link->ticket_.emplace(std::move(ticket));
    // The clock of the link's own waits: poll() and the condition variable's steady clock.
    link->greetingDue_ = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(options.greetingTimeout));
    // The ticket stays held until acceptHello succeeds or run ends.
    return start(std::move(link));
}

// Without descriptors or threads left the link is not made, and what it holds is closed.
Result<std::unique_ptr<SocketLink>> SocketLink::start(std::unique_ptr<SocketLink> link) {
    // Non-blocking, so draining it in serve never blocks the thread. When it fails, the destructor
    // finds no thread and no wake_ to touch, and only closes fd_.
    link->wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (link->wake_ < 0) {
        return makeError(ErrorCode::unknown, "eventfd: " + systemText(errno));
    }
    // The thread keeps a raw pointer; the destructor joins it before any member is destroyed.
    try {
        SocketLink* self = link.get();
        link->thread_ = std::thread([self] { self->run(); });
    } catch (const std::system_error& error) {
        // Returning the error destroys the link, which closes fd_ and wake_; no thread is running
        // to join.
        return makeError(ErrorCode::unknown, std::string("thread: ") + error.what());
    }
    return link;
}

// Sets stop_ while holding mutex_, so waitForStop cannot check the predicate and then miss the
// notify. The eventfd write then ends any poll wait. Descriptors are closed only after the join,
// because the thread may still be using them.
SocketLink::~SocketLink() {
    {
        std::lock_guard lock(mutex_);
        stop_.store(true);
    }
    stopSignal_.notify_all();
    if (wake_ >= 0) {
        wake(wake_);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

// Refuses empty PDUs and PDUs above att::kMaxMtu, and any PDU while the link is not open or has
// overflowed. Flow-controlled PDUs are capped by transmitQueueCapacity and answer queueFull, which
// arms ready(). Other PDUs are capped by answerQueueCapacity, and passing that cap ends the link.
SendResult SocketLink::send(std::span<const std::uint8_t> pdu, bool flowControlled) {
    if (pdu.empty() || pdu.size() > att::kMaxMtu) {
        PLATFORM_LOG_WARN("Bluetooth air: not sending a PDU of ", pdu.size(), " bytes");
        return SendResult::refused;
    }
    SendResult result = SendResult::queued;
    {
        std::lock_guard lock(mutex_);
        if (!open_ || overflowed_) {
            return SendResult::refused;  // closing: the end is on its way to the owner
        }
        // With the default capacity of 32, the 33rd flow-controlled PDU still waiting gets
        // queueFull; readyOwed_ then makes writeAvailable call ready() once one of them has gone
        // out.
        if (flowControlled && flowQueued_ >= options_.transmitQueueCapacity) {
            readyOwed_ = true;
            return SendResult::queueFull;
        }
        // Entries that are not flow-controlled are everything else in output_: answers, and the
        // greeting while it has not left yet.
        if (!flowControlled && output_.size() - flowQueued_ >= options_.answerQueueCapacity) {
            // The link thread ends the link: only it touches the socket.
            overflowed_ = true;
            result = SendResult::refused;
        } else {
            // The frame is built while the lock is held, so frames sent from several threads never
            // interleave.
            output_.push_back({frame(pdu), flowControlled});
            if (flowControlled) {
                ++flowQueued_;
            }
        }
    }
    // Wakes the thread even when refused for overflow, so serve sees overflowed_ and ends the link
    // without waiting for socket traffic.
    wake(wake_);
    return result;
}

// The outgoing side greets first and the accepted side answers in acceptHello. Whatever way serve
// returns, the ticket is released and the socket is closed here on the link thread.
void SocketLink::run() {
    if (outgoing_) {
        if (!connectSocket()) {
            // A failure has already been reported to failed; a stop returns quietly with no
            // callback.
            return;
        }
        queueHello();
    }
    serve();
    // An ended link keeps nothing but its wake-up descriptor until its owner takes it away.
    ticket_.reset();
    // Setting fd_ to -1 keeps the destructor from closing the descriptor a second time.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// The address is zero-initialised and the path must be shorter than sun_path, so the copy always
// ends with a terminating zero. Each attempt uses a fresh socket, because a failed connect leaves
// a socket that cannot be reused.
bool SocketLink::connectSocket() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath_.string();
    if (path.size() >= sizeof address.sun_path) {
        callbacks_.failed(makeError(ErrorCode::connectionFailed, "socket path too long"));
        return false;
    }
    std::copy(path.begin(), path.end(), address.sun_path);
    while (!stopping()) {
        // Non-blocking from the start: a full backlog answers EAGAIN instead of holding the
        // thread where no stop can reach it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            callbacks_.failed(makeError(ErrorCode::connectionFailed, systemText(errno)));
            return false;
        }
        // A non-blocking Unix-domain connect that returns 0 is connected already; anything else
        // counts as a failed attempt.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            fd_ = fd;
            return true;
        }
        // errno is saved before close, which may change it.
        const int error = errno;
        ::close(fd);
        // Nobody listening yet is the normal case of a peer that is out of reach.
        if (error != ENOENT && error != ECONNREFUSED && error != EAGAIN && error != EINTR &&
            error != EINPROGRESS) {
            callbacks_.failed(makeError(ErrorCode::connectionFailed, systemText(error)));
            return false;
        }
        // True means the link is being destroyed, so the attempt ends without a failed callback.
        if (waitForStop(options_.retryInterval)) {
            return false;
        }
    }
    return false;
}

// Waits at most the given number of seconds for the destructor; the predicate covers spurious
// wake-ups and a stop set before the wait began. Returns whether stop was seen.
bool SocketLink::waitForStop(double seconds) {
    std::unique_lock lock(mutex_);
    return stopSignal_.wait_for(lock, std::chrono::duration<double>(seconds),
                                [this] { return stop_.load(); });
}

// Locks because send appends from other threads.
bool SocketLink::hasOutput() {
    std::lock_guard lock(mutex_);
    return !output_.empty();
}

bool SocketLink::overflowed() {
    std::lock_guard lock(mutex_);
    return overflowed_;
}

// Milliseconds left are rounded up, so a remaining 2.3 ms waits 3 ms and the deadline is never
// reported early. A past deadline gives 0, which serve treats as the time-out. Waits are capped at
// 60 s, after which the loop simply works out the time left again.
int SocketLink::pollTimeout() const {
    if (greeted_ || !greetingDue_) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        *greetingDue_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

void SocketLink::serve() {
    while (true) {
        const int timeout = pollTimeout();
        // 0 only comes from a greeting deadline that has passed.
        if (timeout == 0) {
            end(makeError(ErrorCode::connectionTimeout, "no greeting in time"),
                "no greeting in time");
            return;
        }
        // POLLOUT is asked for only while frames are waiting; asking for it always would make poll
        // return at once on a writable socket.
        pollfd fds[2] = {
            {fd_, static_cast<short>(POLLIN | (hasOutput() ? POLLOUT : 0)), 0},
            {wake_, POLLIN, 0},
        };
        if (::poll(fds, 2, timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            end(makeError(ErrorCode::unknown, systemText(errno)), "poll failed");
            return;
        }
        // Reading the eventfd resets its counter, so it stops showing as readable until the next
        // wake.
        if ((fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto drained = ::read(wake_, &count, sizeof count);
        }
        // Checked before any socket event, so a link being destroyed makes no more callbacks
        // except a ready() from the final write.
        if (stopping()) {
            // What was handed over before the end still goes out if the socket takes it now;
            // the greeting of an attempt given up does not, so that nothing opens over there.
            if (greeted_) {
                writeAvailable();
            }
            ::shutdown(fd_, SHUT_RDWR);
            return;
        }
        // Set by send on another thread; ending the link here keeps every socket call on this
        // thread.
        if (overflowed()) {
            end(makeError(ErrorCode::unknown, "the peer reads nothing"),
                "it reads nothing of what it is sent");
            return;
        }
        if ((fds[0].revents & POLLOUT) != 0) {
            writeAvailable();
        }
        // A hang-up or an error goes through readAvailable as well, where recv returns 0 or an
        // error and the end is reported.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !readAvailable()) {
            return;
        }
    }
}

// Sends whole frames from the front while the socket takes them. writtenOfFront_ keeps the offset
// of a partly sent frame between calls: when only 200 of a 302-byte frame go out, the next call
// starts at byte 200. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void SocketLink::writeAvailable() {
    bool notify = false;
    {
        std::lock_guard lock(mutex_);
        while (!output_.empty()) {
            Outgoing& front = output_.front();
            const ssize_t sent =
                ::send(fd_, front.frame.data() + writtenOfFront_,
                       front.frame.size() - writtenOfFront_, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) {
                // A broken socket shows up on the reading side as well; it ends there.
                break;
            }
            writtenOfFront_ += static_cast<std::size_t>(sent);
            if (writtenOfFront_ < front.frame.size()) {
                break;
            }
            // flowQueued_ falls only when the whole frame has gone out, so a half-written PDU
            // still holds its place.
            if (front.flowControlled) {
                --flowQueued_;
            }
            output_.pop_front();
            writtenOfFront_ = 0;
        }
        // ready() fires once per queueFull, and only when there is room again.
        if (readyOwed_ && flowQueued_ < options_.transmitQueueCapacity) {
            readyOwed_ = false;
            notify = true;
        }
    }
    // The callback runs after the lock is released, so it may call send without deadlocking on the
    // non-recursive mutex_.
    if (notify) {
        callbacks_.ready();
    }
}

// Reads until the socket has nothing more, parsing after each chunk, so frames arriving together
// reach received one by one. Returns false after it has reported the end.
bool SocketLink::readAvailable() {
    while (true) {
        std::uint8_t buffer[kReadChunk];
        const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
        if (count > 0) {
            // Bytes are appended to what is left of an incomplete frame from earlier reads.
            input_.insert(input_.end(), buffer, buffer + count);
            if (!parseFrames()) {
                return false;
            }
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A zero count is an orderly close by the peer.
        const std::string why = count == 0 ? "the peer closed the connection" : systemText(errno);
        // Bytes still left over here are an incomplete frame.
        if (!input_.empty()) {
            PLATFORM_LOG_WARN("Bluetooth air: dropping peer ", peer_.toString(),
                              ": truncated frame (", input_.size(), " of its bytes)");
        }
        // Before the greeting the peer never opened, so the error is a failed connection; after
        // it, a disconnection. end logs nothing more, because why is null.
        end(makeError(greeted_ ? ErrorCode::peripheralDisconnected : ErrorCode::connectionFailed,
                      why),
            nullptr);
        return false;
    }
    return true;
}

// Walks every complete frame in input_ and erases the consumed bytes once at the end; a trailing
// partial frame stays for the next read. Returns false after ending the link.
bool SocketLink::parseFrames() {
    std::size_t position = 0;
    while (input_.size() - position >= 2) {
        // Low byte first: the bytes 0x15 0x00 give 21, the greeting length.
        const std::size_t length = input_[position] | input_[position + 1] << 8;
        // Checked as soon as the two length bytes arrive, so a peer that is not greeting is
        // dropped before the rest of its frame is read.
        if (!greeted_ && length != kHelloLength) {
            end(makeError(ErrorCode::connectionFailed, "no greeting"),
                "a first frame that is no greeting");
            return false;
        }
        if (length == 0 || length > att::kMaxMtu) {
            end(makeError(ErrorCode::unknown, "frame length out of bounds"),
                "a frame length out of bounds");
            return false;
        }
        // The frame's body is not all there yet; wait for more bytes.
        if (input_.size() - position - 2 < length) {
            break;
        }
        const std::span<const std::uint8_t> payload(input_.data() + position + 2, length);
        position += 2 + length;
        // acceptHello sets greeted_, so frames that follow the greeting in the same buffer go to
        // received.
        if (!greeted_) {
            if (!acceptHello(payload)) {
                return false;
            }
        } else {
            // Each frame is copied out to its own callback, however it was split across reads.
            callbacks_.received(Bytes(payload.begin(), payload.end()));
        }
    }
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(position));
    return true;
}

// The payload is always kHelloLength bytes: 4 of magic, 1 of version, then 16 of identifier at
// offsets 5 to 20. Only an outgoing link has expectedPeer_, so an accepted link takes any
// identifier.
bool SocketLink::acceptHello(std::span<const std::uint8_t> payload) {
    if (!std::equal(std::begin(kMagic), std::end(kMagic), payload.begin()) ||
        payload[4] != kVersion) {
        end(makeError(ErrorCode::connectionFailed, "bad greeting"), "a bad greeting");
        return false;
    }
    std::array<std::uint8_t, 16> identifier{};
    // Copies exactly the 16 bytes after the version, because parseFrames has already checked the
    // length.
    std::copy(payload.begin() + 5, payload.end(), identifier.begin());
    const Uuid peer = Uuid::fromBytes(identifier);
    if (expectedPeer_ && peer != *expectedPeer_) {
        end(makeError(ErrorCode::connectionFailed, "greeted by another device"),
            "a greeting from another device");
        return false;
    }
    // Only the accepting side checks: a central that has already hung up gets no answer and no
    // opened callback.
    if (!outgoing_ && hungUp()) {
        // The central gave up before this side answered: the link never opened for it.
        end(makeError(ErrorCode::connectionFailed, "gone before the greeting was answered"),
            nullptr);
        return false;
    }
    // greeted_ is set before open_, so frames later in the same buffer are delivered. Resetting
    // the ticket frees its place at the gate for the next stranger.
    peer_ = peer;
    greeted_ = true;
    ticket_.reset();
    if (!outgoing_) {
        queueHello();
    }
    {
        std::lock_guard lock(mutex_);
        // From here send accepts PDUs.
        open_ = true;
    }
    // opened runs after open_ is set, so a send made from inside it is queued rather than refused.
    callbacks_.opened(peer_);
    return true;
}

// A peek returns 0 only at end of stream with no bytes waiting. Waiting data gives 1, and an open
// but idle socket gives an error because of MSG_DONTWAIT; neither counts as a hang-up.
bool SocketLink::hungUp() const {
    std::uint8_t next = 0;
    return ::recv(fd_, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Builds the greeting: magic, version, then this device's identifier bytes, which together must
// make up the kHelloLength bytes the peer checks for. The frame is not flow-controlled, so it
// counts against the answer queue and never against flowQueued_.
void SocketLink::queueHello() {
    Bytes payload(std::begin(kMagic), std::end(kMagic));
    payload.push_back(kVersion);
    payload.insert(payload.end(), options_.self.bytes().begin(), options_.self.bytes().end());
    std::lock_guard lock(mutex_);
    output_.push_back({frame(payload), false});
}

// Runs only on the link thread. The exchange under the lock decides between closed and failed
// once, and from then on send refuses.
void SocketLink::end(const Error& reason, const char* why) {
    if (why != nullptr) {
        PLATFORM_LOG_WARN("Bluetooth air: dropping peer ",
                          greeted_ ? peer_.toString() : "(unknown)", ": ", why);
    }
    ::shutdown(fd_, SHUT_RDWR);
    bool wasOpen = false;
    {
        std::lock_guard lock(mutex_);
        wasOpen = std::exchange(open_, false);
    }
    if (wasOpen) {
        callbacks_.closed(reason);
    } else {
        callbacks_.failed(reason);
    }
}

}  // namespace platform::bluetooth
