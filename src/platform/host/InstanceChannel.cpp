/*
 * Implements the single-instance channel over a Unix stream socket. listen() checks the path,
 * makes the parent folder and binds, removing a socket left by a program that died. It then hands
 * the socket to a ListeningChannel, whose own thread accepts one peer at a time, reads a framed
 * text until the peer ends its stream, posts the text to the run loop and answers with one byte.
 * send() connects, writes the frame, shuts down its writing side so the listener sees the end, and
 * waits for that byte. Each wait on a peer is bounded by kTimeout on both ends.
 */
#include "platform/host/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/foundation/Descriptor.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

constexpr const char* kDomain = "kavo.instance";
using enum InstanceChannel::Code;

// A message is this byte, then the text, then the end of the stream: a bare connection (a
// start probing for a live listener) carries nothing and is no message.
constexpr char kMessage = 'M';
// The one-byte answers: the listener sends kAccepted after posting a text, and kRefusedByte for an
// oversized or malformed one; send() treats any other outcome, including a stream closed with no
// byte, as a refusal.
constexpr char kAccepted = 0x06;
constexpr char kRefusedByte = 0x15;

// One byte of sun_path is kept for the terminating NUL, so a path of exactly kMaxPath bytes still
// ends in a zero.
constexpr std::size_t kMaxPath = sizeof(sockaddr_un{}.sun_path) - 1;

// Reads errno when called, so it must come straight after the failing call, before anything else
// can change errno.
Error systemError(long code, const std::string& what) {
    return Error{kDomain, code, what + ": " + std::strerror(errno)};
}

// Callers pass only paths that checkPath accepted, so the copy fits and the zero-initialised tail
// terminates the name.
sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    std::memcpy(address.sun_path, text.data(), text.size());
    return address;
}

Result<void> checkPath(const std::filesystem::path& path) {
    // An empty path is what pathFor returns when no folder fits, so it gets the same kNoPath code
    // as a path that is too long.
    if (path.empty()) {
        return Error{kDomain, kNoPath, "no folder gives the instance channel a short enough path"};
    }
    if (path.string().size() > kMaxPath) {
        return Error{kDomain, kNoPath,
                     "the instance channel's path is longer than a socket address: " +
                         path.string()};
    }
    return {};
}

int connectTo(const std::filesystem::path& path) {
    // Non-blocking, so connect never waits on the listener; errno is restored after close so
    // callers can tell ENOENT or ECONNREFUSED (nobody listens) from other failures.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    const sockaddr_un address = addressOf(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, at least 0.
int msLeft(Clock::time_point deadline) {
    // Example: a deadline 1.5 s ahead gives 1500; a deadline already passed gives 0, which makes
    // poll return at once.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point deadlineIn(double seconds) {
    // Example: 2.0 seconds becomes 2,000,000 microseconds from now.
    return Clock::now() + std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6));
}

// Whether fd is ready for events before deadline.
bool readyBefore(int fd, short events, Clock::time_point deadline) {
    // On EINTR the poll is repeated with only the time still left, so interruptions never stretch
    // the wait past deadline; a timeout or any other error reads as not ready.
    for (;;) {
        pollfd ready{fd, events, 0};
        const int polled = ::poll(&ready, 1, msLeft(deadline));
        if (polled >= 0 || errno != EINTR) {
            return polled > 0;
        }
    }
}

// 64-bit FNV-1a: stable across builds and runs, unlike std::hash.
std::uint64_t stableHash(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The listening end: a socket, the thread that serves it, and a pipe that wakes the thread to
// end.
class ListeningChannel final : public InstanceChannel {
public:
    // Takes ownership of the bound, listening socket and both ends of the pipe; the thread starts
    // last, once every member it reads is set.
    ListeningChannel(Descriptor socket, std::filesystem::path path, ino_t inode, RunLoop& loop,
                     Received received, Descriptor wakeRead, Descriptor wakeWrite)
        : socket_(std::move(socket)),
          path_(std::move(path)),
          inode_(inode),
          loop_(loop),
          received_(std::make_shared<Received>(std::move(received))),
          wakeRead_(std::move(wakeRead)),
          wakeWrite_(std::move(wakeWrite)) {
        thread_ = std::thread([this] { serve(); });
    }

    ~ListeningChannel() override {
        *alive_ = false;
        const char stop = 0;
        [[maybe_unused]] const auto written = ::write(wakeWrite_.get(), &stop, 1);
        thread_.join();
        // Only the socket this channel made: a later program may have replaced it.
        struct stat now {};
        if (::lstat(path_.c_str(), &now) == 0 && now.st_ino == inode_) {
            ::unlink(path_.c_str());
        }
    }

    ListeningChannel(const ListeningChannel&) = delete;
    ListeningChannel& operator=(const ListeningChannel&) = delete;

private:
    // Waits with no timeout on the socket and the wake pipe; any readiness of the pipe ends the
    // thread, and it is checked before accepting, so a stop wins over a waiting peer.
    void serve() {
        for (;;) {
            pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                PLATFORM_LOG_WARN("InstanceChannel: stops listening: ", std::strerror(errno));
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            if ((fds[0].revents & POLLIN) != 0) {
                Descriptor peer(
                    ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                // A failed accept (the peer may already be gone) is ignored and the loop polls
                // again; peers are served one after another, so a slow peer delays the next by at
                // most kTimeout.
                if (peer.get() >= 0 && !servePeer(peer.get())) {
                    return;
                }
            }
        }
    }

    // One peer, at most kTimeout; false when the channel is ending.
    bool servePeer(int peer) {
        // Only a peer running as this process's effective user is served; another user's
        // connection is closed with no answer, which its send reads as a refusal.
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
            credentials.uid != ::geteuid()) {
            PLATFORM_LOG_WARN("InstanceChannel: refused a peer of another user");
            return true;
        }
        std::string frame;
        // One deadline for the whole text, so a peer that trickles bytes still gets at most
        // kTimeout in all.
        const auto deadline = deadlineIn(kTimeout);
        char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{peer, POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
            const int ready = ::poll(fds, 2, msLeft(deadline));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            // The wake pipe is checked first, so the channel can end even in the middle of a peer.
            if (fds[1].revents != 0) {
                return false;
            }
            if (ready <= 0) {
                PLATFORM_LOG_WARN("InstanceChannel: a peer sent no whole text in time");
                return true;
            }
            const ssize_t got = ::read(peer, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            // A read of 0 means the peer shut down its writing side, as send does after the frame,
            // so the text is whole; a read error also ends the text with what has arrived.
            if (got <= 0) {
                break;
            }
            // Bounded by what this text may be, not by what the peer sends.
            if (frame.size() + static_cast<std::size_t>(got) > kMaxText + 1) {
                PLATFORM_LOG_WARN("InstanceChannel: refused a text of more than ", kMaxText,
                                  " bytes");
                // Example: the frame may hold kMaxText + 1 bytes, the marker plus 8192 bytes of
                // text; one byte more is answered with kRefusedByte.
                answer(peer, kRefusedByte);
                return true;
            }
            frame.append(buffer, static_cast<std::size_t>(got));
        }
        // A bare connection, such as the check in bindReplacingStale makes for a live listener,
        // closes with nothing sent and gets no answer.
        if (frame.empty()) {
            return true;  // a probe
        }
        // The text must start with kMessage and hold no NUL, the same rules send applies before
        // connecting.
        if (frame.front() != kMessage || frame.find('\0') != std::string::npos) {
            PLATFORM_LOG_WARN("InstanceChannel: refused a malformed text");
            answer(peer, kRefusedByte);
            return true;
        }
        // The task holds its own references to alive_ and received_, so it may run after the
        // channel is destroyed, and then it skips the callback; the marker byte is cut from the
        // text.
        loop_.post([alive = alive_, received = received_, text = frame.substr(1)]() mutable {
            if (*alive && *received) {
                (*received)(std::move(text));
            }
        });
        // The answer follows the post, so a text that was acknowledged is already queued for the
        // loop.
        answer(peer, kAccepted);
        return true;
    }

    static void answer(int peer, char byte) {
        // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE here; a failed
        // answer is ignored.
        [[maybe_unused]] const auto sent = ::send(peer, &byte, 1, MSG_NOSIGNAL);
    }

    Descriptor socket_;
    const std::filesystem::path path_;
    const ino_t inode_;
    RunLoop& loop_;
    // Read on the loop's thread by the tasks this channel posts, which may outlive it.
    const std::shared_ptr<Received> received_;
    // Shared with the posted tasks, which check it before calling received_.
    const std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    Descriptor wakeRead_;
    Descriptor wakeWrite_;
    std::thread thread_;
};

// Binds socket to path, replacing a socket nobody listens on any more.
Result<void> bindReplacingStale(int socket, const std::filesystem::path& path) {
    const sockaddr_un address = addressOf(path);
    const auto bindOnce = [&] {
        return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    };
    if (bindOnce()) {
        return {};
    }
    // Only EADDRINUSE leads on to finding out what lies at the path; any other bind failure is a
    // system error.
    if (errno != EADDRINUSE) {
        return systemError(kSystem, "cannot bind the instance channel at " + path.string());
    }
    struct stat existing {};
    // lstat, not stat, so a symbolic link at the path is not followed and counts as something that
    // is no socket.
    if (::lstat(path.c_str(), &existing) != 0 || !S_ISSOCK(existing.st_mode)) {
        return Error{kDomain, kTaken,
                     "something that is no socket lies at the instance channel's place " +
                         path.string()};
    }
    const int probe = connectTo(path);
    // A successful connect means a live listener. ECONNREFUSED means a socket file with nobody
    // behind it, and that is the only case that is removed and bound again.
    if (probe >= 0) {
        ::close(probe);
        return Error{kDomain, kTaken, "another program listens at " + path.string()};
    }
    if (errno != ECONNREFUSED) {
        return systemError(kTaken, "cannot tell whether a program listens at " + path.string());
    }
    // Left by a program that died.
    ::unlink(path.c_str());
    if (!bindOnce()) {
        return systemError(kSystem, "cannot bind the instance channel at " + path.string());
    }
    return {};
}

}  // namespace

std::filesystem::path InstanceChannel::pathFor(const std::filesystem::path& home) {
    // One home, one name, however it is spelt ("/home/a/." or "/home/a/").
    std::string spelt = home.lexically_normal().string();
    // Stops at one character, so the root "/" keeps its slash.
    while (spelt.size() > 1 && spelt.back() == '/') {
        spelt.pop_back();
    }
    // Sixteen hex digits and ".sock" make 21 characters plus the NUL, within the 32 bytes.
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.sock",
                  static_cast<unsigned long long>(stableHash(spelt)));
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative or missing $XDG_RUNTIME_DIR is ignored, and a runtime path too long for a socket
    // address falls back to the home.
    if (runtime != nullptr && std::filesystem::path(runtime).is_absolute()) {
        auto path = std::filesystem::path(runtime) / "kavomanager" / name;
        if (path.string().size() <= kMaxPath) {
            return path;
        }
    }
    // The fallback name is fixed, not hashed, because the home itself already tells homes apart;
    // the result is empty when even this is too long.
    auto path = home / ".kavomanager.sock";
    return path.string().size() <= kMaxPath ? path : std::filesystem::path();
}

Result<std::unique_ptr<InstanceChannel>> InstanceChannel::listen(
    const std::filesystem::path& path, RunLoop& loop, Received received) {
    if (auto checked = checkPath(path); !checked) {
        return checked.error();
    }
    // A folder of our own is made private; an existing one (the home) is the user's business.
    if (::mkdir(path.parent_path().c_str(), 0700) != 0 && errno != EEXIST) {
        return systemError(kSystem, "cannot make the folder of " + path.string());
    }
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) {
        return systemError(kSystem, "no socket for the instance channel");
    }
    if (auto bound = bindReplacingStale(socket.get(), path); !bound) {
        return bound.error();
    }
    // The inode of the socket just bound is kept so that the destructor removes only this socket,
    // not one a later program put at the same path.
    struct stat made {};
    ::lstat(path.c_str(), &made);
    // On this failure and the next, the socket file just bound is removed; the descriptors close
    // with their owners.
    if (::listen(socket.get(), 8) != 0) {
        ::unlink(path.c_str());
        return systemError(kSystem, "cannot listen at " + path.string());
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        ::unlink(path.c_str());
        return systemError(kSystem, "no pipe for the instance channel");
    }
    // The constructor starts the serving thread, so the channel listens from here on.
    return std::unique_ptr<InstanceChannel>(std::make_unique<ListeningChannel>(
        std::move(socket), path, made.st_ino, loop, std::move(received), Descriptor(wake[0]),
        Descriptor(wake[1])));
}

Result<void> InstanceChannel::send(const std::filesystem::path& path, std::string_view text) {
    if (auto checked = checkPath(path); !checked) {
        return checked.error();
    }
    // Checked before connecting, with the bounds the listener enforces, so such a text fails with
    // kBadText rather than reaching the listener and coming back as kRefused.
    if (text.size() > kMaxText) {
        return Error{kDomain, kBadText,
                     "a text of " + std::to_string(text.size()) + " bytes is more than the " +
                         std::to_string(kMaxText) + " the running program takes"};
    }
    if (text.find('\0') != std::string_view::npos) {
        return Error{kDomain, kBadText, "a text with a NUL byte cannot be handed over"};
    }
    Descriptor peer(connectTo(path));
    if (peer.get() < 0) {
        // ENOENT (no socket file) and ECONNREFUSED (a file with nobody listening) both give
        // kNoListener, the one send error that InstanceHandOver waits on and retries.
        if (errno == ENOENT || errno == ECONNREFUSED) {
            return Error{kDomain, kNoListener, "no program listens at " + path.string()};
        }
        return systemError(kNoListener, "cannot reach the program at " + path.string());
    }
    // One deadline covers both writing the frame and waiting for the answer.
    const auto deadline = deadlineIn(kTimeout);
    std::string frame(1, kMessage);
    frame.append(text);
    std::size_t written = 0;
    while (written < frame.size()) {
        if (!readyBefore(peer.get(), POLLOUT, deadline)) {
            return Error{kDomain, kNoAnswer, "the running program took no text in time"};
        }
        const ssize_t sent =
            ::send(peer.get(), frame.data() + written, frame.size() - written, MSG_NOSIGNAL);
        if (sent < 0) {
            // EAGAIN comes from the full non-blocking socket; the loop polls again until the
            // deadline.
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return systemError(kRefused, "the running program took no text");
        }
        written += static_cast<std::size_t>(sent);
    }
    ::shutdown(peer.get(), SHUT_WR);
    for (;;) {
        if (!readyBefore(peer.get(), POLLIN, deadline)) {
            return Error{kDomain, kNoAnswer, "the running program did not answer in time"};
        }
        char reply = 0;
        const ssize_t got = ::read(peer.get(), &reply, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // Anything but kAccepted, including an end of stream with no byte, is a refusal.
        if (got == 1 && reply == kAccepted) {
            return {};
        }
        return Error{kDomain, kRefused, "the running program refused the text"};
    }
}

}  // namespace platform
