/*
 * Simulates Bluetooth radios with Unix domain sockets and small files in one shared directory:
 * each attached device listens on its own "<uuid>.sock", advertises by writing "<uuid>.adv", and
 * scans by reading the other devices' .adv files every scanInterval. SocketAir hands out one
 * SocketRadio per identifier and keeps a Registry, shared with the radios, through which powerOn
 * and powerOff reach them. The listener and scanner run on Worker threads, and neither they nor
 * the link callbacks call the client directly: post() queues every event on the loop given by
 * start(), behind a weak pointer. Workers and links are moved out from under mutex_ before they
 * are destroyed, since destroying a Worker joins its thread.
 */
#include "platform/bluetooth/socket/SocketAir.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "platform/bluetooth/Advertisement.h"
#include "platform/bluetooth/socket/SocketLink.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/WeakPtr.h"

namespace platform::bluetooth {

namespace fs = std::filesystem;

// Declared ahead so that the Registry can point at radios defined below.
class SocketRadio;

// Radios attached through one SocketAir, by identifier, under mutex. attach adds a radio only once
// its open() succeeded, and each radio erases itself in its destructor, so powerOn and powerOff
// find only radios that still exist.
struct SocketAir::Registry {
    std::mutex mutex;
    std::map<Uuid, SocketRadio*> radios;
};

namespace {

// scan passes this as the read limit; a longer file is skipped like one that vanished.
constexpr std::size_t kMaxAdvertisementFile = 1024;

std::string systemText(int error) {
    return std::system_category().message(error);
}

// A thread that can be told to stop while it waits, in poll() on wakeFd() or in waitForStop().
class Worker {
public:
    // A nonblocking eventfd that the destructor writes to in order to wake a poll; if it cannot be
    // made, the constructor throws std::system_error.
    Worker() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (wake_ < 0) {
            throw std::system_error(errno, std::system_category(), "eventfd");
        }
    }
    // Sets stop_ under the mutex so the waitForStop predicate sees it, and wakes that wait. It
    // then bumps the eventfd, which is never read and so stays readable: every later poll on it
    // returns at once, so the body must check stopping() after each wake in order to leave. Only
    // then is the thread joined and the descriptor closed.
    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(wake_);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Call at most once: assigning over a joinable std::thread ends the program.
    void start(std::function<void(Worker&)> body) {
        thread_ = std::thread([this, body = std::move(body)] { body(*this); });
    }
    int wakeFd() const { return wake_; }
    bool stopping() {
        std::lock_guard lock(mutex_);
        return stop_;
    }
    // Returns true as soon as a stop is asked, at once if it already was, and false when the
    // seconds pass first; scan takes false as the cue for another pass.
    bool waitForStop(double seconds) {
        std::unique_lock lock(mutex_);
        return stopped_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [this] { return stop_; });
    }

private:
    const int wake_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace

// The radio of one attached device: it listens on its own socket in the shared directory, connects
// to peers' sockets, and writes and reads advertisement files there. mutex_ guards every mutable
// field except loop_, which post() reads without it.
class SocketRadio final : public Radio {
public:
    // Does no I/O; open() binds the endpoint. greetings_ gets greetingCapacity, the count the
    // listener reports when it turns connections away.
    SocketRadio(std::shared_ptr<SocketAir::Registry> registry, fs::path directory,
                const Uuid& identifier, SocketAirOptions options)
        : registry_(std::move(registry)),
          directory_(std::move(directory)),
          identifier_(identifier),
          options_(options),
          greetings_(options.greetingCapacity) {}

    // Leaves the registry first. powerOn and powerOff call setPowered with the registry mutex
    // held, so they cannot reach this radio once takeDown starts.
    ~SocketRadio() override {
        {
            std::lock_guard lock(registry_->mutex);
            registry_->radios.erase(identifier_);
        }
        takeDown();
    }

    // Binds the socket; the radio is on once this succeeded.
    Result<void> open() {
        std::lock_guard lock(mutex_);
        return openEndpoint();
    }

    // Powering off acts only from poweredOn, and powering on only from another state, so repeats
    // do nothing. takeDown runs after mutex_ is released because it joins the listener, which
    // takes mutex_ to store accepted links.
    void setPowered(bool on) {
        if (!on) {
            {
                std::lock_guard lock(mutex_);
                if (state_ != ManagerState::poweredOn) {
                    return;
                }
                state_ = ManagerState::poweredOff;
            }
            takeDown();
            postState(ManagerState::poweredOff);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            if (state_ == ManagerState::poweredOn) {
                return;
            }
            // A failed reopen is logged and leaves the state as it was, with no state event.
            if (auto opened = openEndpoint(); !opened) {
                PLATFORM_LOG_ERROR("Bluetooth air: cannot power ", identifier_.toString(),
                                   " on: ", opened.error().message);
                return;
            }
            // Until start() gives a loop, peers wait in the backlog; start() begins listening.
            if (loop_.load() != nullptr) {
                startListener();
            }
            state_ = ManagerState::poweredOn;
        }
        // Posted outside the lock; before start() there is no loop, so the event is dropped.
        postState(ManagerState::poweredOn);
    }

    const Uuid& identifier() const override { return identifier_; }

    void start(RadioClient& client, RunLoop& loop) override {
        std::lock_guard lock(mutex_);
        // Posted tasks read client_ without the lock; it is set here before the loop is published,
        // so any task that runs already sees it.
        client_ = &client;
        // Before the loop is published: whoever sees the loop finds the factory made.
        weak_.emplace(*this, loop);
        loop_.store(&loop);
        // Peers that connected since open() waited in the backlog until events had a loop.
        if (state_ == ManagerState::poweredOn) {
            startListener();
        }
    }

    ManagerState state() const override {
        std::lock_guard lock(mutex_);
        return state_;
    }

    void startAdvertising(const AdvertisementData& data) override {
        std::lock_guard lock(mutex_);
        if (state_ != ManagerState::poweredOn) {
            return;
        }
        // An advertisement is dropped, with a log, while the radio is off or when it cannot be
        // encoded. Each success replaces the file, so scanners read the newest data.
        const auto encoded = encodeAdvertisement(data);
        if (!encoded) {
            PLATFORM_LOG_ERROR("Bluetooth air: cannot advertise: ", encoded.error().message);
            return;
        }
        const std::string text(encoded->begin(), encoded->end());
        // Scanners read it whole or not at all; an advertisement does not outlive the machine.
        if (auto written = platform::fs::writeFileAtomically(advertisementPath(), text,
                                                             platform::fs::Durability::none());
            !written) {
            PLATFORM_LOG_ERROR("Bluetooth air: cannot advertise: ", written.error().message);
        }
    }

    // Takes no lock and checks no state; removing a file that is not there is ignored.
    void stopAdvertising() override {
        std::error_code ignored;
        fs::remove(advertisementPath(), ignored);
    }

    // One scanner at a time. scanner_ being set is also what lets its results reach the client.
    void startScanning() override {
        std::lock_guard lock(mutex_);
        if (state_ != ManagerState::poweredOn || scanner_) {
            return;
        }
        scanner_ = std::make_unique<Worker>();
        scanner_->start([this](Worker& worker) { scan(worker); });
    }

    void stopScanning() override {
        // The Worker is destroyed after the lock is released, since its destructor joins the scan
        // thread; passes already posted then find scanner_ empty and report nothing.
        std::unique_ptr<Worker> scanner;
        {
            std::lock_guard lock(mutex_);
            scanner = std::move(scanner_);
        }
    }

    // A peer is known when its socket or advertisement file exists right now, and this device
    // never is. Only const members are read, so no lock is taken.
    bool knows(const Uuid& peer) const override {
        std::error_code ignored;
        return peer != identifier_ && (fs::exists(socketPath(peer), ignored) ||
                                       fs::exists(advertisementPath(peer), ignored));
    }

    // A second connect to a peer that is still pending, or a connect to this device, is ignored.
    // On success the peer stays in connecting_ until the link opens, fails or is taken.
    void connect(const Uuid& peer) override {
        std::lock_guard lock(mutex_);
        if (state_ != ManagerState::poweredOn || connecting_.contains(peer) ||
            peer == identifier_) {
            return;
        }
        // Ids come from the counter that accepted links also draw from, so central and peripheral
        // links do not share one.
        const LinkId id = nextLink_++;
        auto link = SocketLink::connect(socketPath(peer), peer, linkOptions(),
                                        callbacks(id, LinkRole::central, peer));
        if (!link) {
            PLATFORM_LOG_WARN("Bluetooth air: cannot connect to ", peer.toString(), ": ",
                              link.error().message);
            // A failure to start the connection still reaches the client only through the loop,
            // like every other event.
            post([this, peer, reason = link.error()] { client_->connectFailed(peer, reason); });
            return;
        }
        connecting_[peer] = id;
        links_[id] = std::move(link).value();
    }

    // The client is told nothing: the link leaves links_ here, so its later failed or closed
    // callbacks find nothing to take and stay silent. The link is destroyed when `link` leaves
    // scope, after the lock.
    void cancelConnect(const Uuid& peer) override {
        std::unique_ptr<SocketLink> link;
        {
            std::lock_guard lock(mutex_);
            const auto found = connecting_.find(peer);
            if (found == connecting_.end()) {
                return;
            }
            link = take(found->second);
        }
    }

    void disconnect(LinkId link) override {
        std::unique_ptr<SocketLink> taken;
        {
            std::lock_guard lock(mutex_);
            taken = take(link);
        }
    }

    // Links not in links_ (never made, closed or taken) refuse; for the rest, the link's own send
    // decides, under mutex_.
    SendResult send(LinkId link, Bytes pdu, bool flowControlled) override {
        std::lock_guard lock(mutex_);
        const auto found = links_.find(link);
        return found == links_.end() ? SendResult::refused
                                     : found->second->send(pdu, flowControlled);
    }

private:
    // scan and knows find other devices by this same naming: the long Uuid text followed by
    // ".sock" or ".adv".
    fs::path socketPath(const Uuid& device) const {
        return directory_ / (device.toLongString() + ".sock");
    }
    fs::path advertisementPath(const Uuid& device) const {
        return directory_ / (device.toLongString() + ".adv");
    }
    fs::path advertisementPath() const { return advertisementPath(identifier_); }

    // Positional: this order must follow the members of SocketLink::Options.
    SocketLink::Options linkOptions() const {
        return {identifier_, options_.retryInterval, options_.transmitQueueCapacity,
                options_.greetingTimeout, options_.answerQueueCapacity};
    }

    // With mutex_ held.
    Result<void> openEndpoint() {
        std::error_code error;
        fs::create_directories(directory_, error);
        if (error) {
            return makeError(ErrorCode::unknown,
                             "cannot make " + directory_.string() + ": " + error.message());
        }
        const std::string path = socketPath(identifier_).string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // ">=" keeps room for the terminating zero that address{} already put in sun_path: with
        // Linux's 108-byte sun_path, a 107-character path is the longest accepted.
        if (path.size() >= sizeof address.sun_path) {
            return makeError(ErrorCode::invalidParameters, "socket path too long: " + path);
        }
        std::copy(path.begin(), path.end(), address.sun_path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            return makeError(ErrorCode::unknown, "socket: " + systemText(errno));
        }
        // A socket left by an earlier run of this device would refuse the bind.
        ::unlink(path.c_str());
        // The backlog of 16 holds peers that connect before the listener runs, which until start()
        // is all of them.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 16) != 0) {
            const int failure = errno;
            ::close(fd);
            return makeError(ErrorCode::unknown,
                             "cannot listen on " + path + ": " + systemText(failure));
        }
        listenFd_ = fd;
        return {};
    }

    // With mutex_ held. One listener at a time: replacing a running one would join its
    // thread under the lock it may be waiting for.
    void startListener() {
        if (listener_) {
            return;
        }
        listener_ = std::make_unique<Worker>();
        // The descriptor is copied into the thread; takeDown closes it only after this worker is
        // joined.
        listener_->start([this, fd = listenFd_](Worker& worker) { listen(worker, fd); });
    }

    // Closes the endpoint, the scan and every link, joining their threads outside the lock.
    void takeDown() {
        std::unique_ptr<Worker> listener;
        std::unique_ptr<Worker> scanner;
        std::map<LinkId, std::unique_ptr<SocketLink>> links;
        int listenFd = -1;
        {
            std::lock_guard lock(mutex_);
            std::error_code ignored;
            // The files go first, under the lock, so peers stop finding this device through knows
            // and scan.
            fs::remove(socketPath(identifier_), ignored);
            fs::remove(advertisementPath(), ignored);
            listener = std::move(listener_);
            scanner = std::move(scanner_);
            links.swap(links_);
            connecting_.clear();
            listenFd = std::exchange(listenFd_, -1);
        }
        // The workers are joined before the links go and before the descriptor is closed, so the
        // listener never polls a descriptor that has been closed.
        listener.reset();
        scanner.reset();
        links.clear();
        if (listenFd >= 0) {
            ::close(listenFd);
        }
    }

    // With mutex_ held. Returns null for an id not in links_, yet clears connecting_ either way;
    // connecting_ is keyed by peer, so the entry is found by its id. The caller destroys the
    // returned link after releasing the lock.
    std::unique_ptr<SocketLink> take(LinkId id) {
        std::unique_ptr<SocketLink> link;
        const auto found = links_.find(id);
        if (found != links_.end()) {
            link = std::move(found->second);
            links_.erase(found);
        }
        std::erase_if(connecting_, [id](const auto& entry) { return entry.second == id; });
        return link;
    }

    // Runs on the listener thread until it is stopped or poll fails.
    void listen(Worker& worker, int fd) {
        // Refusals come in floods: the first is logged, the rest counted.
        std::size_t refused = 0;
        while (!worker.stopping()) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {worker.wakeFd(), POLLIN, 0}};
            // poll waits with no timeout on the socket and on the wake eventfd; EINTR just loops.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                const int failure = errno;
                PLATFORM_LOG_ERROR("Bluetooth air: listener stopped: ", systemText(failure));
                return;
            }
            // After a wake the eventfd stays readable, so the stop must be seen here, or poll
            // would return at once forever.
            if (worker.stopping()) {
                return;
            }
            if ((fds[0].revents & POLLIN) == 0) {
                continue;
            }
            const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (accepted < 0) {
                // EAGAIN and EINTR mean there is nothing to take now, and ECONNABORTED means a
                // peer left before accept: all of these are retried at once.
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR &&
                    errno != ECONNABORTED) {
                    // Out of descriptors, say: let the peers wait rather than spin.
                    const int failure = errno;
                    PLATFORM_LOG_WARN("Bluetooth air: accept failed: ", systemText(failure));
                    worker.waitForStop(options_.retryInterval);
                }
                continue;
            }
            auto ticket = greetings_.enter();
            if (!ticket) {
                ::close(accepted);
                // Three refusals followed by an accept give two warnings: the first refusal logs
                // (refused goes from 0 to 1), the next two only count up to 3, and the accept
                // reports "refused 3" and resets the count.
                if (refused++ == 0) {
                    PLATFORM_LOG_WARN("Bluetooth air: refusing connections: ",
                                      options_.greetingCapacity, " peers have not greeted yet");
                }
                continue;
            }
            if (refused > 0) {
                PLATFORM_LOG_WARN("Bluetooth air: refused ", refused,
                                  " connections while peers had not greeted");
                refused = 0;
            }
            // The lock is held from taking the id to the insertion, so tasks posted by the new
            // link's callbacks wait for it and then find the link in links_.
            std::lock_guard lock(mutex_);
            const LinkId id = nextLink_++;
            auto link = SocketLink::accept(accepted, std::move(*ticket), linkOptions(),
                                           callbacks(id, LinkRole::peripheral, std::nullopt));
            if (!link) {
                PLATFORM_LOG_WARN("Bluetooth air: cannot serve a connection: ",
                                  link.error().message);
                continue;
            }
            links_[id] = std::move(link).value();
        }
    }

    // The first pass runs at once, then one runs every scanInterval until the worker is stopped.
    void scan(Worker& worker) {
        std::set<fs::path> unreadable;
        do {
            std::vector<std::pair<Uuid, AdvertisementData>> found;
            std::error_code error;
            for (fs::directory_iterator it(directory_, error), end; !error && it != end;
                 it.increment(error)) {
                const fs::path& path = it->path();
                const auto advertiser = Uuid::parse(path.stem().string());
                // Anything but another device's .adv file is skipped, including this device's own.
                if (path.extension() != ".adv" || !advertiser || *advertiser == identifier_) {
                    continue;
                }
                const auto bytes = platform::fs::readFile(path, kMaxAdvertisementFile);
                if (!bytes) {
                    continue;  // gone meanwhile, or too long to be an advertisement
                }
                const auto data = decodeAdvertisement(
                    std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
                if (!data) {
                    // Each undecodable file is logged once. A good read clears it, so a file that
                    // breaks again is logged again.
                    if (unreadable.insert(path).second) {
                        PLATFORM_LOG_WARN("Bluetooth air: ignoring ", path.string(), ": ",
                                          data.error().message);
                    }
                    continue;
                }
                unreadable.erase(path);
                found.emplace_back(*advertiser, *data);
            }
            // One task is posted per pass, and only when something was found. Every pass reports
            // each advertisement still there, so the client hears the same advertiser on each
            // pass, always with the fixed options_.rssi.
            if (!found.empty()) {
                post([this, found = std::move(found)] {
                    RadioClient* client = nullptr;
                    {
                        std::lock_guard lock(mutex_);
                        // Passes posted before stopScanning or takeDown are dropped here.
                        if (!scanner_) {
                            return;
                        }
                        client = client_;
                    }
                    for (const auto& [advertiser, data] : found) {
                        client->advertisementReceived(advertiser, data, options_.rssi);
                    }
                });
            }
        } while (!worker.waitForStop(options_.scanInterval));
    }

    // Every callback only posts. Each task checks that the link is still in links_ (through take
    // or isOpen), so a link taken by disconnect, cancelConnect or takeDown reports nothing more.
    // expected holds the peer of an outgoing connect and is empty for an accepted link, so only
    // outgoing links turn a failure into connectFailed.
    SocketLink::Callbacks callbacks(LinkId id, LinkRole role, std::optional<Uuid> expected) {
        SocketLink::Callbacks callbacks;
        callbacks.opened = [this, id, role](const Uuid& peer) {
            post([this, id, role, peer] {
                {
                    std::lock_guard lock(mutex_);
                    if (!links_.contains(id)) {
                        return;
                    }
                    // Once the link is open, its peer leaves connecting_, so a later connect to
                    // that peer is not ignored and cancelConnect no longer finds it.
                    std::erase_if(connecting_,
                                  [id](const auto& entry) { return entry.second == id; });
                }
                client_->linkOpened(id, peer, role);
            });
        };
        callbacks.failed = [this, id, expected](const Error& reason) {
            post([this, id, expected, reason] {
                std::unique_ptr<SocketLink> link;
                {
                    std::lock_guard lock(mutex_);
                    link = take(id);
                }
                if (link && expected) {
                    client_->connectFailed(*expected, reason);
                }
            });
        };
        callbacks.closed = [this, id](const Error& reason) {
            post([this, id, reason] {
                std::unique_ptr<SocketLink> link;
                {
                    std::lock_guard lock(mutex_);
                    link = take(id);
                }
                if (link) {
                    client_->linkClosed(id, reason);
                }
            });
        };
        callbacks.received = [this, id](Bytes pdu) {
            post([this, id, pdu = std::move(pdu)]() mutable {
                if (isOpen(id)) {
                    client_->pdusReceived(id, {std::move(pdu)});
                }
            });
        };
        callbacks.ready = [this, id] {
            post([this, id] {
                if (isOpen(id)) {
                    client_->linkReady(id);
                }
            });
        };
        return callbacks;
    }

    bool isOpen(LinkId id) {
        std::lock_guard lock(mutex_);
        return links_.contains(id);
    }

    void postState(ManagerState state) {
        post([this, state] { client_->radioStateChanged(state); });
    }

    // Every event reaches the client on its loop, and none after this radio is gone.
    void post(std::function<void()> task) {
        RunLoop* loop = loop_.load();
        if (loop == nullptr) {
            return;
        }
        loop->post([weak = weak_->weakPtr(), task = std::move(task)] {
            if (weak) {
                task();
            }
        });
    }

    std::shared_ptr<SocketAir::Registry> registry_;
    const fs::path directory_;
    const Uuid identifier_;
    const SocketAirOptions options_;

    mutable std::mutex mutex_;
    RadioClient* client_ = nullptr;
    std::atomic<RunLoop*> loop_{nullptr};
    // attach hands out only radios whose open() succeeded, so every radio starts powered on.
    ManagerState state_ = ManagerState::poweredOn;
    int listenFd_ = -1;
    std::unique_ptr<Worker> listener_;
    std::unique_ptr<Worker> scanner_;
    std::map<LinkId, std::unique_ptr<SocketLink>> links_;
    // The peer of each outgoing connection not yet open, with its link id.
    std::map<Uuid, LinkId> connecting_;
    LinkId nextLink_ = 1;
    GreetingGate greetings_;
    // Made by start(), once the loop is known; the workers are joined before it goes.
    std::optional<WeakPtrFactory<SocketRadio>> weak_;
};

SocketAir::SocketAir(fs::path directory, SocketAirOptions options)
    : directory_(std::move(directory)),
      options_(options),
      registry_(std::make_shared<Registry>()) {}

SocketAir::~SocketAir() = default;

// A non-empty KAVO_AIR wins, then XDG_RUNTIME_DIR/kavo-air, then "air" under the container root;
// processes meet only when they pick the same directory.
fs::path SocketAir::defaultDirectory() {
    if (const char* air = std::getenv("KAVO_AIR"); air != nullptr && *air != '\0') {
        return air;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && *runtime != '\0') {
        return fs::path(runtime) / "kavo-air";
    }
    return Container::current().root() / "air";
}

// failed is declared before the lock_guard, so it is destroyed after the lock is released. A
// duplicate identifier is refused before any socket is touched.
Result<std::unique_ptr<Radio>> SocketAir::attach(const Uuid& identifier) {
    // A radio that failed to open goes after the lock is released: its destructor takes it.
    std::unique_ptr<SocketRadio> failed;
    std::lock_guard lock(registry_->mutex);
    if (registry_->radios.contains(identifier)) {
        return makeError(ErrorCode::invalidParameters,
                         "device " + identifier.toString() + " is already attached");
    }
    auto radio = std::make_unique<SocketRadio>(registry_, directory_, identifier, options_);
    if (auto opened = radio->open(); !opened) {
        failed = std::move(radio);
        return opened.error();
    }
    // The raw pointer stays valid until the radio's destructor erases it.
    registry_->radios[identifier] = radio.get();
    return std::unique_ptr<Radio>(std::move(radio));
}

// The registry mutex is held through setPowered so the radio cannot be destroyed meanwhile;
// unknown devices are ignored.
void SocketAir::powerOff(const Uuid& device) {
    std::lock_guard lock(registry_->mutex);
    if (const auto found = registry_->radios.find(device); found != registry_->radios.end()) {
        found->second->setPowered(false);
    }
}

void SocketAir::powerOn(const Uuid& device) {
    std::lock_guard lock(registry_->mutex);
    if (const auto found = registry_->radios.find(device); found != registry_->radios.end()) {
        found->second->setPowered(true);
    }
}

}  // namespace platform::bluetooth
