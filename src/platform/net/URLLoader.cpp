/*
 * Runs HTTP and HTTPS transfers on one network thread over libcurl's multi interface. Callers on
 * any thread reach that thread through a Channel: each call posts a command under a mutex and
 * writes an eventfd, and run() swaps the queue out, runs each command against the Engine, then
 * pumps libcurl and waits on its poll together with the eventfd. The Engine owns each Transfer by
 * id, and libcurl callbacks reach a Transfer through the pointer set as callback data, then report
 * to its TransferClient. libcurl does not follow redirects: a 3xx with Location is held and
 * offered to the client, and a chosen next request begins again under the same id. Transfers in
 * one connection group share a libcurl share handle for connections and DNS, and keep a few
 * finished easy handles for reuse.
 */
#include "platform/net/URLLoader.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <unordered_map>

#include "platform/foundation/Entropy.h"
#include "platform/foundation/LogSink.h"
#include "platform/net/CertificateDer.h"
#include "platform/net/CurlLibrary.h"
#include "platform/net/SslLibrary.h"
#include "platform/net/URL.h"

namespace platform::net {

namespace {

// At most 1 MiB (1 << 20 = 1048576 bytes) of a held redirect's body is kept, for when the client
// declines the redirect; bytes past that are read and dropped.
constexpr std::size_t kMaxHeldRedirectBody = std::size_t{1} << 20;
// Passed as CURLOPT_BUFFERSIZE, so one onBody call carries at most 262144 bytes.
constexpr long kReceiveBufferSize = 256 * 1024;
// Finished easy handles kept per connection group for the group's next transfers.
constexpr std::size_t kIdleHandlesPerGroup = 8;

// Only these statuses are held back by onHeader; another 3xx, such as 300 or 304, reaches the
// client as an ordinary answer.
bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The name is 16 hex digits from a 64-bit generator. The caller opens it with "wbx", so a name
// that already exists fails instead of being overwritten.
std::filesystem::path freshFileIn(const std::filesystem::path& folder) {
    // thread_local gives each thread its own generator without a lock, seeded once on that
    // thread's first call.
    static thread_local std::mt19937_64 random{platform::randomWord()};
    char name[64];
    std::snprintf(name, sizeof name, "download-%016llx.tmp",
                  static_cast<unsigned long long>(random()));
    return folder / name;
}

}  // namespace

TlsBackend TlsBackend::ofLibcurl() {
    TlsBackend backend;
    const auto& curl = CurlLibrary::initialised();
    // With no library loaded, the name stays empty, and unavailableReason reports that as no TLS
    // backend.
    if (!curl) {
        return backend;
    }
    const curl_version_info_data* info = curl->version_info(CURLVERSION_NOW);
    if (info != nullptr && info->ssl_version != nullptr) {
        // Backends built in but not chosen follow in parentheses.
        const std::string_view text(info->ssl_version);
        // Only the first word is used: a text "A/1 (B/2)" gives "A/1", and a text that starts with
        // "(" names no chosen backend.
        const std::string_view chosen = text.substr(0, text.find(' '));
        if (!chosen.starts_with('(')) {
            backend.name = chosen;
        }
    }
    return backend;
}

// An empty name fails first, then any backend other than OpenSSL. Only a name starting "OpenSSL/"
// returns nothing, which means usable.
std::optional<std::string> TlsBackend::unavailableReason() const {
    if (name.empty()) {
        return "URL loading is unavailable: libcurl has no TLS backend";
    }
    // onSslContext installs its check on an OpenSSL SSL_CTX, so under another backend the judge
    // would never be called.
    if (!name.starts_with("OpenSSL/")) {
        return "URL loading is unavailable: libcurl's TLS backend " + name +
               " does not run the server-trust judge (only OpenSSL does)";
    }
    return std::nullopt;
}

bool TransferClient::judgeServerTrust(ServerTrust& trust, const std::string& host) {
    // The policy is set again for this host before evaluating, and only a trusted result accepts
    // the server.
    trust.setPolicy(TrustPolicy::ssl(host));
    return isTrusted(trust.evaluate());
}

void TransferClient::willRedirect(const URLResponse& /*response*/, URLRequest proposed,
                                  std::function<void(std::optional<URLRequest>)> decide) {
    // The default follows every proposed redirect at once. A decide call can come later and from
    // any thread, because offerRedirect posts it back to the network thread.
    decide(std::move(proposed));
}

// ---- the network thread's state ----

struct URLLoader::Engine {
    // Holds one transfer's state across all of its attempts. A redirect keeps the Transfer and its
    // id, resets the response fields and begins again.
    struct Transfer {
        TransferId id = 0;
        URLRequest request;
        TransferOptions options;
        std::shared_ptr<TransferClient> client;
        // The handle is held only while the attempt is attached. detach either returns it to the
        // group's idle list or frees it.
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        // Set only for https, with IPv6 brackets removed; onVerify hands it to the trust judge.
        std::string host;

        // Request body.
        std::unique_ptr<BodyStream> stream;
        std::ifstream file;
        std::size_t bodyOffset = 0;
        // -1 when a stream's length is unknown, and 0 when there is no body.
        std::int64_t uploadTotal = -1;
        // The body bytes already reported through didSendBodyData; onProgress reports only growth
        // past this value.
        std::int64_t uploadReported = 0;
        // The bytes readBody has handed to libcurl. They cap upload progress so that it counts
        // body bytes only.
        std::int64_t bodyRead = 0;
        bool bodyFailed = false;
        // Pauses: the owner's (both ways) and the body's own wait before its next bytes.
        bool pausedByOwner = false;
        // Set when the stream was not ready, which pauses sending until releaseBody clears it.
        bool bodyHeld = false;
        // Lets callbacks that outlive the engine post back without keeping the channel alive.
        std::weak_ptr<Channel> channel;

        // Response.
        URLResponse response;
        bool statusSeen = false;
        // True while a 3xx with Location is arriving. Its body goes to heldBody, and the client
        // hears nothing until decideRedirect.
        bool holdingRedirect = false;
        Bytes heldBody;
        std::FILE* download = nullptr;
        std::filesystem::path downloadPath;
        // Bytes in the download file, including the offset of a resumed file.
        std::int64_t written = 0;
        // The whole body's length when known: what a resumed download already had counts.
        std::int64_t expectedTotal = -1;
        bool writeFailed = false;
        // Set when a resumed download's answer cannot continue the file; onHeader then returns 0,
        // which aborts the transfer.
        bool resumeRefused = false;

        // Set by onVerify when the judge refused, so the error code can name a trust failure.
        bool trustRefused = false;
        // True from the moment a redirect is offered until its decision arrives; any other
        // decision for this transfer is ignored.
        bool awaitingRedirect = false;
        int redirects = 0;
    };

    // A copy of the library's functions: none when it did not load, and then nothing here
    // calls one (every transfer fails at its start).
    const CurlLibrary curl;
    // Null while unavailable; running() tests exactly this.
    CURLM* multi = nullptr;
    std::unordered_map<TransferId, std::unique_ptr<Transfer>> transfers;
    // One share handle per nonzero group, made on first use by share().
    std::map<std::uint64_t, CURLSH*> groups;
    std::map<std::uint64_t, std::vector<CURL*>> idleHandles;
    // Groups that the owner let go of but that a live transfer still names. collectGroups frees
    // each one once no transfer uses it.
    std::vector<std::uint64_t> releasedGroups;
    // Points at the loader's counter, stored after each change to transfers so other threads can
    // read the count without posting.
    std::atomic<std::size_t>* active = nullptr;
    std::shared_ptr<Channel> channel;

    TlsBackend tls;
    std::optional<std::string> unavailable;

    // Members initialise in declaration order, so channel and tls are set before unavailable calls
    // whyUnavailable, which reads both.
    Engine(std::shared_ptr<Channel> owner, const Result<CurlLibrary>& library, TlsBackend backend,
           std::atomic<std::size_t>& activeCount)
        : curl(library ? *library : CurlLibrary{}),
          active(&activeCount),
          channel(std::move(owner)),
          tls(std::move(backend)),
          unavailable(whyUnavailable(library)) {
        // The multi handle is made only when everything else is usable; if multi_init fails, the
        // engine becomes unavailable too.
        if (!unavailable) {
            multi = curl.multi_init();
            if (multi == nullptr) {
                unavailable = "URL loading is unavailable: libcurl cannot make a multi handle";
            }
        }
    }
    ~Engine() {
        // detach tells no client. It only frees each attempt's resources, so the idle lists it may
        // fill are emptied next.
        for (auto& [id, transfer] : transfers) {
            detach(*transfer);
        }
        for (auto& [group, handles] : idleHandles) {
            std::for_each(handles.begin(), handles.end(), curl.easy_cleanup);
        }
        // Shares go only after every easy handle that could point at them has been freed.
        for (auto& [id, share] : groups) {
            curl.share_cleanup(share);
        }
        // Last: detaching a transfer still takes its handle out of the multi handle.
        if (multi != nullptr) {
            curl.multi_cleanup(multi);
        }
    }

    // Checks run in order: the library load, the eventfd, then the TLS backend. The first failure
    // gives the message.
    std::optional<std::string> whyUnavailable(const Result<CurlLibrary>& library) const {
        if (!library) {
            return "URL loading is unavailable: " + library.error().message;
        }
        // Without the eventfd, a posted command could not cut libcurl's poll short.
        if (channel->wakeFd_ < 0) {
            return std::string("URL loading is unavailable: the network thread cannot be woken");
        }
        return tls.unavailableReason();
    }

    // Whether transfers run: the network thread waits in libcurl's poll only then.
    [[nodiscard]] bool running() const { return multi != nullptr; }

    CURLSH* share(std::uint64_t group) {
        auto found = groups.find(group);
        if (found != groups.end()) {
            return found->second;
        }
        CURLSH* made = curl.share_init();
        // Each handle in the group shares the connection cache and the DNS cache.
        curl.share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl.share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        groups.emplace(group, made);
        return made;
    }

    void releaseGroup(std::uint64_t group) {
        // The group is queued rather than freed, because a running transfer may still use the
        // share.
        releasedGroups.push_back(group);
        collectGroups();
    }

    // A share can only go once no handle uses it.
    void collectGroups() {
        // A group still named by a live transfer stays queued. It is retried after the next
        // finishAttempt, decideRedirect or cancel.
        std::erase_if(releasedGroups, [&](std::uint64_t group) {
            const bool used = std::any_of(
                transfers.begin(), transfers.end(),
                [&](const auto& entry) { return entry.second->options.connectionGroup == group; });
            if (used) {
                return false;
            }
            // Idle handles are freed before the share they point at.
            if (auto idle = idleHandles.find(group); idle != idleHandles.end()) {
                std::for_each(idle->second.begin(), idle->second.end(), curl.easy_cleanup);
                idleHandles.erase(idle);
            }
            if (auto found = groups.find(group); found != groups.end()) {
                curl.share_cleanup(found->second);
                groups.erase(found);
            }
            return true;
        });
    }

    // ---- libcurl callbacks ----

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
        // Called for each header line, including the lines of 1xx blocks and of every redirect.
        // context is the Transfer set as HEADERDATA.
        auto& transfer = *static_cast<Transfer*>(context);
        const std::size_t length = size * count;
        std::string_view line(data, length);
        // CR and LF are stripped, so the blank line that ends a block becomes empty.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        // A status line starts a new block and drops the previous block's headers, such as those
        // of a 100 Continue.
        if (line.rfind("HTTP/", 0) == 0) {
            transfer.response = URLResponse{};
            transfer.statusSeen = true;
            const auto space = line.find(' ');
            if (space != std::string_view::npos) {
                // Reads three characters after the first space: "HTTP/1.1 404 Not Found" gives
                // 404, and atoi gives 0 on non-digits.
                transfer.response.statusCode =
                    std::atoi(std::string(line.substr(space + 1, 3)).c_str());
            }
            return length;
        }
        if (!line.empty()) {
            const auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                std::string_view value = line.substr(colon + 1);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                    value.remove_prefix(1);
                }
                // A line without a colon is skipped.
                transfer.response.headers.add(line.substr(0, colon), value);
            }
            return length;
        }
        // The blank line: the header block is complete. An interim 1xx block is not the answer.
        if (transfer.response.statusCode >= 100 && transfer.response.statusCode < 200) {
            // Reading goes on; the final status line will reset the response.
            return length;
        }
        // Reports the URL of this attempt, which after a redirect is the one followed.
        transfer.response.url = transfer.request.url;
        deriveContentFields(transfer.response);
        if (transfer.options.resumeFile && transfer.download != nullptr &&
            !isRedirectStatus(transfer.response.statusCode) && !acceptResumedAnswer(transfer)) {
            transfer.resumeRefused = true;
            // Returning fewer bytes than given makes libcurl abort; finishAttempt then reports
            // resumeRefused rather than libcurl's code.
            return 0;
        }
        const std::int64_t announced = transfer.response.expectedContentLength;
        // Resuming at 1000 with a Content-Length of 500 gives an expectedTotal of 1500; an unknown
        // length gives -1.
        transfer.expectedTotal = announced < 0 ? -1 : transfer.written + announced;
        // A 3xx without Location is an ordinary answer and goes to the client.
        if (isRedirectStatus(transfer.response.statusCode) &&
            transfer.response.headers.contains("Location")) {
            transfer.holdingRedirect = true;
            return length;
        }
        transfer.client->didReceiveResponse(transfer.response);
        return length;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
        auto& transfer = *static_cast<Transfer*>(context);
        const std::size_t length = size * count;
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data),
                                                  length);
        if (transfer.holdingRedirect) {
            const std::size_t room =
                kMaxHeldRedirectBody - std::min(kMaxHeldRedirectBody, transfer.heldBody.size());
            transfer.heldBody.insert(transfer.heldBody.end(), bytes.begin(),
                                     bytes.begin() + static_cast<long>(std::min(room, length)));
            // The whole length is claimed, so libcurl reads the held body to its end.
            return length;
        }
        deliverBody(transfer, bytes);
        // Returning 0 aborts the transfer; finishAttempt then reports writeFailed.
        return transfer.writeFailed ? 0 : length;
    }

    // Without a download folder, bytes go straight to the client. With one, they are appended to
    // the file, and progress is reported as the chunk, the running total and the expected total.
    static void deliverBody(Transfer& transfer, std::span<const std::uint8_t> bytes) {
        if (!transfer.options.downloadFolder) {
            transfer.client->didReceiveData(bytes);
            return;
        }
        if (transfer.download == nullptr ||
            std::fwrite(bytes.data(), 1, bytes.size(), transfer.download) != bytes.size()) {
            transfer.writeFailed = true;
            return;
        }
        transfer.written += static_cast<std::int64_t>(bytes.size());
        transfer.client->didWriteData(static_cast<std::int64_t>(bytes.size()), transfer.written,
                                      transfer.expectedTotal);
    }

    // A resumed download's answer: the rest from where the file ends, or the whole body anew.
    static bool acceptResumedAnswer(Transfer& transfer) {
        // A 200 means the server sent the whole body again, so the partial file is truncated and
        // counting restarts at 0.
        if (transfer.response.statusCode == 200) {
            std::fclose(transfer.download);
            transfer.download = std::fopen(transfer.downloadPath.c_str(), "wb");
            transfer.written = 0;
            return transfer.download != nullptr;
        }
        if (transfer.response.statusCode != 206) {
            return false;
        }
        // "bytes <first>-<last>/<length>"
        const std::string range = transfer.response.headers.get("Content-Range").value_or("");
        long long first = -1;
        char unit[8] = {};
        // "bytes 1000-1999/2000" passes when 1000 bytes were written. Another start or another
        // unit refuses, and %7s keeps the unit within its 8 chars.
        return std::sscanf(range.c_str(), "%7s %lld-", unit, &first) == 2 &&
               std::string_view(unit) == "bytes" && first == transfer.written;
    }

    static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* context) {
        auto& transfer = *static_cast<Transfer*>(context);
        // A stream that is not ready receives the release callback, and sending pauses until that
        // callback runs.
        if (transfer.stream && !transfer.bodyHeld &&
            !transfer.stream->readyToRead(bodyReady(transfer))) {
            transfer.bodyHeld = true;
            // CURL_READFUNC_PAUSE pauses sending. applyPauses keeps it paused while bodyHeld is
            // set.
            return CURL_READFUNC_PAUSE;
        }
        const std::size_t given = readBody(transfer, buffer, size * count);
        // An abort is not counted as bytes read.
        if (given != CURL_READFUNC_ABORT) {
            transfer.bodyRead += static_cast<std::int64_t>(given);
        }
        return given;
    }

    // What a held body calls when its next bytes may go; the transfer may have ended by then.
    static std::function<void()> bodyReady(const Transfer& transfer) {
        // Captures only the weak channel and the id, never the Transfer, so a late call for a
        // transfer that has ended finds nothing in releaseBody.
        return [weak = transfer.channel, id = transfer.id] {
            if (const auto channel = weak.lock()) {
                channel->post([id](Engine& engine) { engine.releaseBody(id); });
            }
        };
    }

    // Sources are tried in order: the in-memory body, then the file, then the stream. With no
    // source, 0 ends the body at once.
    static std::size_t readBody(Transfer& transfer, char* buffer, std::size_t room) {
        const URLRequest& request = transfer.request;
        if (request.body) {
            // Copies what remains, at most room bytes; it returns 0 once everything has been sent,
            // which ends the body.
            const std::size_t n = std::min(room, request.body->size() - transfer.bodyOffset);
            std::memcpy(buffer, request.body->data() + transfer.bodyOffset, n);
            transfer.bodyOffset += n;
            return n;
        }
        if (transfer.file.is_open()) {
            transfer.file.read(buffer, static_cast<std::streamsize>(room));
            // Only a hard error aborts. A short read at end of file returns its count, and 0 ends
            // the body.
            if (transfer.file.bad()) {
                transfer.bodyFailed = true;
                return CURL_READFUNC_ABORT;
            }
            return static_cast<std::size_t>(transfer.file.gcount());
        }
        if (transfer.stream) {
            // No value means the stream failed; a count of 0 ends the body.
            auto read = transfer.stream->read(
                std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer), room));
            if (!read) {
                transfer.bodyFailed = true;
                return CURL_READFUNC_ABORT;
            }
            return *read;
        }
        return 0;
    }

    static int onProgress(void* context, curl_off_t /*dltotal*/, curl_off_t /*dlnow*/,
                          curl_off_t /*ultotal*/, curl_off_t ulnow) {
        // Runs only when NOPROGRESS is off, which configure sets only for requests with a body.
        auto& transfer = *static_cast<Transfer*>(context);
        // Body bytes, not wire bytes: a chunked body's framing does not count.
        const std::int64_t body = std::min<std::int64_t>(ulnow, transfer.bodyRead);
        // Only growth is reported, so a repeated or smaller ulnow reports nothing.
        if (body > transfer.uploadReported) {
            const std::int64_t sent = body - transfer.uploadReported;
            transfer.uploadReported = body;
            transfer.client->didSendBodyData(sent, body, transfer.uploadTotal);
        }
        // A nonzero return would abort the transfer.
        return 0;
    }

    static CURLcode onSslContext(CURL* /*easy*/, void* sslContext, void* context) {
        // Without our verification the client's judge would be passed over: no connection.
        const auto& ssl = SslLibrary::shared();
        if (!ssl || !crypto::CryptoLibrary::initialised()) {
            // Without OpenSSL or the crypto library, the handshake fails with a certificate error
            // instead of going on unjudged.
            return CURLE_SSL_CERTPROBLEM;
        }
        ssl->setVerifyCallback(static_cast<SSL_CTX*>(sslContext), onVerify, context);
        return CURLE_OK;
    }

    // Replaces OpenSSL's own verification: the chain the server sent goes to the client.
    static int onVerify(X509_STORE_CTX* store, void* context) {
        auto& transfer = *static_cast<Transfer*>(context);
        const crypto::CryptoLibrary& crypto = *crypto::CryptoLibrary::initialised();
        std::vector<Bytes> chain;
        // The chain the server sent, turned into DER, is the judge's input.
        const STACK_OF(X509)* sent = crypto.storeContextUntrusted(store);
        for (int i = 0; i < crypto.count(sent); ++i) {
            chain.push_back(derOfCertificate(crypto, crypto.at(sent, i)));
        }
        // When no untrusted chain came, only the leaf is judged.
        if (chain.empty()) {
            if (X509* leaf = crypto.storeContextCertificate(store)) {
                chain.push_back(derOfCertificate(crypto, leaf));
            }
        }
        // The transfer's own anchors replace the system's; an empty list means the system's
        // anchors are used.
        ServerTrust trust(std::move(chain),
                          transfer.options.anchorCertificates.empty()
                              ? systemAnchorCertificates()
                              : transfer.options.anchorCertificates,
                          TrustPolicy::ssl(transfer.host));
        if (transfer.client->judgeServerTrust(trust, transfer.host)) {
            return 1;
        }
        transfer.trustRefused = true;
        // Marking the store with this error makes the handshake fail.
        crypto.storeContextSetError(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }

    // ---- transfers ----

    void fail(std::unique_ptr<Transfer> transfer, long code, std::string message) {
        // The transfer was never placed in the map, so nothing needs taking out; the client gets
        // the error and no file.
        URLError error{kURLErrorDomain, code, std::move(message), transfer->request.url};
        transfer->client->didComplete(error, std::nullopt);
    }

    // Each attempt checks the URL, prepares the body and the file, takes a handle, sets trust,
    // then the other options. Only then is it added to the multi handle and to the map. A redirect
    // re-enters here with the same id.
    void begin(std::unique_ptr<Transfer> transfer) {
        if (unavailable) {
            fail(std::move(transfer), urlerror::cannotLoadFromNetwork, *unavailable);
            return;
        }
        // Parsing also gives the normal form that libcurl is sent.
        const auto url = URL::parse(transfer->request.url);
        if (!url) {
            fail(std::move(transfer), urlerror::badURL, "bad URL");
            return;
        }
        const std::string scheme = url->scheme();
        if (scheme != "http" && scheme != "https") {
            fail(std::move(transfer), urlerror::unsupportedURL, "unsupported URL");
            return;
        }
        // Only the trust judge of a handshake reads the host: plain HTTP skips a second parse.
        if (scheme == "https") {
            transfer->host = url->host();
            // "[::1]" becomes "::1"; the size test leaves "[]" as it is.
            if (transfer->host.size() > 2 && transfer->host.front() == '[') {
                transfer->host = transfer->host.substr(1, transfer->host.size() - 2);
            }
        }
        transfer->channel = channel;
        // prepareBody resets all body state, so a redirected attempt reads its body from the
        // start.
        if (!prepareBody(*transfer)) {
            fail(std::move(transfer), urlerror::fileDoesNotExist, "the body file cannot be read");
            return;
        }
        // A resume appends to the named partial file, a plain download gets a fresh file, and with
        // no folder the body goes to the client in memory.
        if (transfer->options.downloadFolder && transfer->options.resumeFile) {
            if (!openResumedFile(*transfer)) {
                fail(std::move(transfer), urlerror::cannotOpenFile,
                     "the partial download is gone or changed");
                return;
            }
        } else if (transfer->options.downloadFolder) {
            transfer->downloadPath = freshFileIn(*transfer->options.downloadFolder);
            // The "x" mode makes fopen fail if the name exists, instead of truncating the file.
            transfer->download = std::fopen(transfer->downloadPath.c_str(), "wbx");
            if (transfer->download == nullptr) {
                fail(std::move(transfer), urlerror::cannotCreateFile,
                     "the download file cannot be made");
                return;
            }
        }
        // A reused handle has been reset, so every option below is set anew.
        CURL* easy = idleHandle(transfer->options.connectionGroup);
        transfer->easy = easy;
        // Trust options are set first. A refusal discards the handle and removes the download file
        // before anything touches the network.
        if (const auto refused = configureTrust(*transfer)) {
            // A handle that refused an option is not kept for another transfer.
            transfer->easy = nullptr;
            curl.easy_cleanup(easy);
            if (transfer->download != nullptr) {
                std::fclose(transfer->download);
                transfer->download = nullptr;
                std::error_code ignored;
                std::filesystem::remove(transfer->downloadPath, ignored);
            }
            fail(std::move(transfer), urlerror::secureConnectionFailed, *refused);
            return;
        }
        // Callbacks get &transfer. Moving the unique_ptr into the map next leaves the Transfer at
        // the same address.
        configure(*transfer, url->absoluteString());
        curl.multi_add_handle(multi, easy);
        const TransferId id = transfer->id;
        transfers.emplace(id, std::move(transfer));
        // The count is stored after each change to the map.
        active->store(transfers.size());
    }

    // Only a file of exactly the size the resume was made for goes on; another is removed.
    static bool openResumedFile(Transfer& transfer) {
        // A resumeOffset of 1000 with a 1000-byte file appends from there; a file of 999 bytes
        // fails and is removed.
        transfer.downloadPath = *transfer.options.resumeFile;
        std::error_code error;
        const auto size = std::filesystem::file_size(transfer.downloadPath, error);
        if (error || static_cast<std::int64_t>(size) != transfer.options.resumeOffset) {
            std::filesystem::remove(transfer.downloadPath, error);
            return false;
        }
        transfer.download = std::fopen(transfer.downloadPath.c_str(), "ab");
        // Counting starts at the offset, so didWriteData totals cover the whole body.
        transfer.written = transfer.options.resumeOffset;
        return transfer.download != nullptr;
    }

    // A handle the group used before keeps nothing but its connections' cache, which is the
    // group's own; a fresh one otherwise.
    CURL* idleHandle(std::uint64_t group) {
        auto idle = idleHandles.find(group);
        // Group 0, or a group with no idle handle, gets a fresh handle.
        if (idle == idleHandles.end() || idle->second.empty()) {
            return curl.easy_init();
        }
        CURL* easy = idle->second.back();
        idle->second.pop_back();
        // easy_reset clears the last transfer's options and keeps its caches.
        curl.easy_reset(easy);
        return easy;
    }

    void keepIdle(std::uint64_t group, CURL* easy) {
        // Handles of group 0, of a group that is unknown or already freed, and any beyond
        // kIdleHandlesPerGroup are freed.
        if (group == 0 || !groups.contains(group) ||
            idleHandles[group].size() >= kIdleHandlesPerGroup) {
            curl.easy_cleanup(easy);
            return;
        }
        idleHandles[group].push_back(easy);
    }

    // Resets every body field for a new attempt. It returns false only when a body file or stream
    // cannot be had.
    static bool prepareBody(Transfer& transfer) {
        const URLRequest& request = transfer.request;
        transfer.bodyOffset = 0;
        transfer.uploadReported = 0;
        transfer.bodyRead = 0;
        transfer.bodyHeld = false;
        transfer.stream.reset();
        if (transfer.file.is_open()) {
            transfer.file.close();
        }
        if (request.body) {
            transfer.uploadTotal = static_cast<std::int64_t>(request.body->size());
        } else if (request.bodyFile) {
            std::error_code error;
            // Both the size and the open must succeed.
            const auto size = std::filesystem::file_size(*request.bodyFile, error);
            transfer.file.open(*request.bodyFile, std::ios::binary);
            if (error || !transfer.file.is_open()) {
                return false;
            }
            transfer.uploadTotal = static_cast<std::int64_t>(size);
        } else if (request.bodyStream) {
            // Each attempt gets a new stream from the request's factory; an empty pointer fails.
            transfer.stream = request.bodyStream();
            if (!transfer.stream) {
                return false;
            }
            transfer.uploadTotal = transfer.stream->length().value_or(-1);
        } else {
            transfer.uploadTotal = 0;
        }
        return true;
    }

    // Our judge decides on every new connection: no resumed TLS sessions that skip it. An
    // option libcurl refuses would let a server through unjudged, so it ends the transfer:
    // the refusal, or nothing when every option is set.
    std::optional<std::string> configureTrust(Transfer& transfer) {
        CURL* easy = transfer.easy;
        const auto set = [&](const char* name, CURLoption option, auto value) {
            // An option whose name equals tls.refusedOption counts as CURLE_NOT_BUILT_IN, and
            // libcurl is not asked.
            const CURLcode code = name == tls.refusedOption ? CURLE_NOT_BUILT_IN
                                                            : curl.easy_setopt(easy, option, value);
            return code == CURLE_OK
                       ? std::nullopt
                       : std::optional<std::string>(std::string("libcurl refused the TLS option ") +
                                                    name + ": " + curl.easy_strerror(code));
        };
        const curl_ssl_ctx_callback onContext = onSslContext;
        // The braced list sets every option in order before the loop runs; the first refusal in
        // list order is returned.
        for (auto refused :
             {set("CURLOPT_SSL_VERIFYPEER", CURLOPT_SSL_VERIFYPEER, 1L),
              set("CURLOPT_SSL_VERIFYHOST", CURLOPT_SSL_VERIFYHOST, 0L),
              set("CURLOPT_SSL_SESSIONID_CACHE", CURLOPT_SSL_SESSIONID_CACHE, 0L),
              set("CURLOPT_SSL_CTX_FUNCTION", CURLOPT_SSL_CTX_FUNCTION, onContext),
              set("CURLOPT_SSL_CTX_DATA", CURLOPT_SSL_CTX_DATA, static_cast<void*>(&transfer))}) {
            if (refused) {
                return refused;
            }
        }
        return std::nullopt;
    }

    void configure(Transfer& transfer, const std::string& url) {
        CURL* easy = transfer.easy;
        const URLRequest& request = transfer.request;
        // libcurl copies string options, so url may go after this call.
        curl.easy_setopt(easy, CURLOPT_URL, url.c_str());
        // pump reads this back through CURLINFO_PRIVATE to find the Transfer.
        curl.easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
        // libcurl raises no signals, which matters on a thread that is not the main one.
        curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // A 3xx comes back to onHeader and goes through offerRedirect.
        curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl.easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
        curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
        curl.easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
        curl.easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl.easy_setopt(easy, CURLOPT_READFUNCTION, onRead);
        curl.easy_setopt(easy, CURLOPT_READDATA, &transfer);
        curl.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl.easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
        // Only a body sent is reported: without one the library need not call back per read.
        curl.easy_setopt(easy, CURLOPT_NOPROGRESS, request.hasBody() ? 0L : 1L);
        // Group 0 shares nothing: it opens a new connection each time and closes it afterwards.
        if (transfer.options.connectionGroup != 0) {
            curl.easy_setopt(easy, CURLOPT_SHARE, share(transfer.options.connectionGroup));
        } else {
            curl.easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
            curl.easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        }
        const TransferTimeouts timeouts = transferTimeouts(request);
        curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeouts.connectMilliseconds);
        curl.easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeouts.totalMilliseconds);
        curl.easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, timeouts.floorBytesPerSecond);
        curl.easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, timeouts.floorSeconds);

        const std::string& method = request.method;
        // HEAD sends no body. Any body, or POST, is sent as a POST of the stated size, renamed to
        // the method when it is not POST. A GET without a body is a plain GET, and any other
        // method is sent by name.
        if (method == "HEAD") {
            curl.easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (request.hasBody() || method == "POST") {
            curl.easy_setopt(easy, CURLOPT_POST, 1L);
            curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(transfer.uploadTotal));
            if (method != "POST") {
                curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            }
        } else if (method == "GET") {
            curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
            curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        // A request header wins over an additional header of the same name.
        HTTPHeaders headers = request.headers;
        for (const auto& [name, value] : transfer.options.additionalHeaders.fields()) {
            if (!headers.contains(name)) {
                headers.set(name, value);
            }
        }
        if (!headers.contains("Accept-Encoding")) {
            // "" offers every encoding libcurl supports and decodes the answer; a caller's own
            // Accept-Encoding leaves decoding to the caller.
            curl.easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        }
        curl_slist* list = nullptr;
        for (const auto& [name, value] : headers.fields()) {
            // "Name;" sends a field with an empty value; "Name:" would remove it.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            list = curl.slist_append(list, line.c_str());
        }
        // No 100-continue pause, and no form type the caller did not ask for; the library adds
        // neither to a request without a body.
        const bool sends = request.hasBody() || method == "POST";
        // "Expect:" without a value removes the header that libcurl would add.
        if (sends && !headers.contains("Expect")) {
            list = curl.slist_append(list, "Expect:");
        }
        if (sends && !headers.contains("Content-Type")) {
            list = curl.slist_append(list, "Content-Type:");
        }
        // The list is kept so detach can free it, because libcurl reads it until the handle leaves
        // the multi handle.
        transfer.headerList = list;
        curl.easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    }

    // Takes the handle out of the multi handle and frees what the attempt held.
    void detach(Transfer& transfer) {
        // The handle leaves the multi handle before it is kept idle or freed.
        if (transfer.easy != nullptr) {
            curl.multi_remove_handle(multi, transfer.easy);
            keepIdle(transfer.options.connectionGroup, transfer.easy);
            transfer.easy = nullptr;
        }
        curl.slist_free_all(transfer.headerList);
        transfer.headerList = nullptr;
        if (transfer.download != nullptr) {
            std::fclose(transfer.download);
            transfer.download = nullptr;
        }
    }

    // A finished 3xx being held goes to offerRedirect and stays in the map. Anything else is taken
    // out, detached and completed with one error, chosen in order: write failure, refused resume,
    // body read failure, then libcurl's code.
    void finishAttempt(Transfer& transfer, CURLcode result) {
        if (result == CURLE_OK && transfer.holdingRedirect) {
            offerRedirect(transfer);
            return;
        }
        std::unique_ptr<Transfer> owned = take(transfer.id);
        detach(*owned);
        std::optional<URLError> error;
        // These flags come first because libcurl reports each of them as a generic abort.
        if (owned->writeFailed) {
            error = URLError{kURLErrorDomain, urlerror::cannotWriteToFile,
                             "the download file cannot be written", owned->request.url};
        } else if (owned->resumeRefused) {
            error = URLError{kURLErrorDomain, urlerror::badServerResponse,
                             "the server cannot resume the download", owned->request.url};
        } else if (owned->bodyFailed) {
            error = URLError{kURLErrorDomain, urlerror::requestBodyStreamExhausted,
                             "the request body cannot be read", owned->request.url};
        } else if (result != CURLE_OK) {
            error =
                URLError{kURLErrorDomain, urlErrorCodeForCurlResult(result, owned->trustRefused),
                         curl.easy_strerror(result), owned->request.url};
        }
        std::optional<std::filesystem::path> file;
        if (owned->options.downloadFolder) {
            // A failed download's file is removed; a finished one is handed to the client.
            if (error) {
                std::error_code ignored;
                std::filesystem::remove(owned->downloadPath, ignored);
            } else {
                file = owned->downloadPath;
            }
        }
        owned->client->didComplete(error, file);
        // The transfer has left the map, so a released group it used can now go.
        collectGroups();
    }

    std::unique_ptr<Transfer> take(TransferId id) {
        auto found = transfers.find(id);
        // The id is not checked here; each caller has already found it or knows it is present.
        std::unique_ptr<Transfer> owned = std::move(found->second);
        transfers.erase(found);
        active->store(transfers.size());
        return owned;
    }

    // Built while the handle is still attached, because CURLINFO_REDIRECT_URL reads it.
    URLRequest proposedRedirect(Transfer& transfer) {
        URLRequest next = transfer.request;
        char* location = nullptr;
        curl.easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &location);
        // libcurl's resolved Location comes first; otherwise Location is resolved against the
        // request URL, and if that fails the URL stays the same.
        if (location != nullptr) {
            next.url = location;
        } else if (const auto base = URL::parse(transfer.request.url)) {
            if (const auto resolved =
                    URL::resolve(*transfer.response.headers.get("Location"), *base)) {
                next.url = resolved->absoluteString();
            }
        }
        const int status = transfer.response.statusCode;
        // As browsers do: 303 always, and 301/302 after a POST, go on as a GET without body.
        if (status == 303 || ((status == 301 || status == 302) && next.method == "POST")) {
            // A HEAD answered by 303 stays HEAD.
            next.method = next.method == "HEAD" ? "HEAD" : "GET";
            next.body.reset();
            next.bodyFile.reset();
            next.bodyStream = nullptr;
            next.headers.remove("Content-Type");
            next.headers.remove("Content-Length");
        }
        return next;
    }

    // The handle is freed before the client is asked. The Transfer stays in the map, marked as
    // waiting, so that a later decision can find it by id.
    void offerRedirect(Transfer& transfer) {
        URLRequest proposed = proposedRedirect(transfer);
        detach(transfer);
        transfer.awaitingRedirect = true;
        const TransferId id = transfer.id;
        std::weak_ptr<Channel> weak = channel;
        transfer.client->willRedirect(
            transfer.response, std::move(proposed), [weak, id](std::optional<URLRequest> decision) {
                // A decision that arrives after the loader's channel is gone is dropped.
                const auto channel = weak.lock();
                if (!channel) {
                    return;
                }
                channel->post([id, decision = std::move(decision)](Engine& engine) mutable {
                    engine.decideRedirect(id, std::move(decision));
                });
            });
    }

    void decideRedirect(TransferId id, std::optional<URLRequest> decision) {
        auto found = transfers.find(id);
        // A decision for a transfer that was cancelled, finished or already decided is ignored.
        if (found == transfers.end() || !found->second->awaitingRedirect) {
            return;
        }
        Transfer& transfer = *found->second;
        transfer.awaitingRedirect = false;
        if (!decision) {
            // The 3xx is the answer, with the body it came with.
            std::unique_ptr<Transfer> owned = take(id);
            if (owned->options.downloadFolder) {
                // The download file is written anew from the held body; "wb" truncates whatever
                // the attempt left.
                owned->download = std::fopen(owned->downloadPath.c_str(), "wb");
            }
            owned->holdingRedirect = false;
            owned->client->didReceiveResponse(owned->response);
            deliverBody(*owned, owned->heldBody);
            if (owned->download != nullptr) {
                std::fclose(owned->download);
                owned->download = nullptr;
            }
            owned->client->didComplete(std::nullopt, owned->options.downloadFolder
                                                         ? std::optional(owned->downloadPath)
                                                         : std::nullopt);
            collectGroups();
            return;
        }
        std::unique_ptr<Transfer> owned = take(id);
        // The request after kMaxRedirects followed redirects fails instead of starting.
        if (++owned->redirects > kMaxRedirects) {
            fail(std::move(owned), urlerror::httpTooManyRedirects, "too many redirects");
            return;
        }
        // The client's decision replaces the whole request, including its method, headers and
        // body.
        owned->request = std::move(*decision);
        owned->response = URLResponse{};
        owned->statusSeen = false;
        owned->holdingRedirect = false;
        owned->heldBody.clear();
        owned->trustRefused = false;
        if (owned->download != nullptr) {
            std::fclose(owned->download);
            owned->download = nullptr;
        }
        // A fresh download gets a new file in the next begin, so this one is removed. A resumed
        // download keeps its partial file for openResumedFile to check again.
        if (owned->options.downloadFolder && !owned->options.resumeFile) {
            std::error_code ignored;
            std::filesystem::remove(owned->downloadPath, ignored);
        }
        // Same id and same client; if begin fails, it reports completion through fail.
        begin(std::move(owned));
    }

    // An unknown id, such as one that has finished, is ignored. A transfer waiting on a redirect
    // is cancelled too, and detach then finds no handle.
    void cancel(TransferId id, bool keepDownload = false) {
        auto found = transfers.find(id);
        if (found == transfers.end()) {
            return;
        }
        std::unique_ptr<Transfer> owned = take(id);
        detach(*owned);
        std::optional<std::filesystem::path> kept;
        // keepDownload hands the partial file to the client instead of removing it.
        if (owned->options.downloadFolder && keepDownload) {
            kept = owned->downloadPath;
        } else if (owned->options.downloadFolder) {
            std::error_code ignored;
            std::filesystem::remove(owned->downloadPath, ignored);
        }
        owned->client->didComplete(
            URLError{kURLErrorDomain, urlerror::cancelled, "cancelled", owned->request.url}, kept);
        collectGroups();
    }

    void pause(TransferId id, bool paused) {
        auto found = transfers.find(id);
        if (found != transfers.end()) {
            found->second->pausedByOwner = paused;
            applyPauses(*found->second);
        }
    }

    void releaseBody(TransferId id) {
        auto found = transfers.find(id);
        if (found != transfers.end() && found->second->bodyHeld) {
            found->second->bodyHeld = false;
            applyPauses(*found->second);
        }
    }

    // One pause must not lift another: the owner's pause outlasts a body's wait, and a
    // body's wait outlasts the owner's unpause.
    void applyPauses(Transfer& transfer) const {
        if (transfer.easy == nullptr) {
            return;
        }
        // Owner paused: both directions stop. Body held with the owner unpaused: only sending
        // stops, and receiving goes on. Neither: both run.
        const int directions = transfer.pausedByOwner ? CURLPAUSE_ALL
                               : transfer.bodyHeld    ? CURLPAUSE_SEND
                                                      : CURLPAUSE_CONT;
        curl.easy_pause(transfer.easy, directions);
    }

    // Lets libcurl work without waiting, completes each finished attempt, then gives every
    // remaining client the end of its turn.
    void pump() {
        int running = 0;
        curl.multi_perform(multi, &running);
        int left = 0;
        // finishAttempt may take the transfer out of the map; each DONE message is read once.
        while (CURLMsg* message = curl.multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            Transfer* transfer = nullptr;
            curl.easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            const CURLcode result = message->data.result;
            if (transfer != nullptr) {
                finishAttempt(*transfer, result);
            }
        }
        // Every transfer still in the map gets the call, including one waiting on a redirect.
        for (const auto& [id, transfer] : transfers) {
            transfer->client->didEndTurn();
        }
    }
};

// ---- the channel ----

URLLoader::Channel::Channel() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

URLLoader::Channel::~Channel() {
    // The fd is -1 when eventfd failed, and whyUnavailable then stops all transfers.
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

// Adds 1 to the eventfd counter, which keeps it readable until drained.
void URLLoader::Channel::wake() {
    const std::uint64_t one = 1;
    // A full counter already wakes the thread: nothing is lost when the write fails.
    if (wakeFd_ >= 0) {
        (void)!write(wakeFd_, &one, sizeof one);
    }
}

// One read resets the whole counter, so many wakes collapse into one.
void URLLoader::Channel::drainWake() {
    std::uint64_t count = 0;
    if (wakeFd_ >= 0) {
        (void)!read(wakeFd_, &count, sizeof count);
    }
}

// Once stopping is set, commands are dropped silently. needsEngine tells run() whether to make the
// engine for this command.
void URLLoader::Channel::post(std::function<void(Engine&)> work, bool needsEngine) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        commands_.push_back({std::move(work), needsEngine});
    }
    wake();
}

std::uint64_t URLLoader::Channel::makeConnectionGroup() {
    // fetch_add gives each call a distinct number across threads.
    return nextGroup_.fetch_add(1);
}

void URLLoader::Channel::releaseConnectionGroup(std::uint64_t group) {
    // Before the first transfer no group holds anything to free.
    post([group](Engine& engine) { engine.releaseGroup(group); }, false);
}

// The id is returned at once. The transfer begins only when the network thread runs the command,
// and commands run in the order they were posted.
URLLoader::TransferId URLLoader::Channel::start(URLRequest request, TransferOptions options,
                                                std::shared_ptr<TransferClient> client) {
    const TransferId id = nextId_.fetch_add(1);
    auto transfer = std::make_unique<Engine::Transfer>();
    transfer->id = id;
    transfer->request = std::move(request);
    transfer->options = std::move(options);
    transfer->client = std::move(client);
    // A posted command is copyable; the transfer it hands over is made once.
    post([transfer = std::make_shared<std::unique_ptr<Engine::Transfer>>(std::move(transfer))](
             Engine& engine) { engine.begin(std::move(*transfer)); });
    return id;
}

void URLLoader::Channel::cancel(TransferId id) {
    // Posted after start, so it finds the transfer begun or already finished.
    post([id](Engine& engine) { engine.cancel(id); });
}

void URLLoader::Channel::cancelKeepingDownload(TransferId id) {
    post([id](Engine& engine) { engine.cancel(id, true); });
}

void URLLoader::Channel::pause(TransferId id) {
    // The owner's pause; applyPauses combines it with the body's own wait.
    post([id](Engine& engine) { engine.pause(id, true); });
}

void URLLoader::Channel::unpause(TransferId id) {
    post([id](Engine& engine) { engine.pause(id, false); });
}

// ---- URLLoader ----

URLLoader::URLLoader() : URLLoader(std::optional<TlsBackend>()) {}

URLLoader::URLLoader(TlsBackend backend)
    : URLLoader(std::optional<TlsBackend>(std::move(backend))) {}

URLLoader::URLLoader(std::optional<TlsBackend> backend)
    : channel_(std::make_shared<Channel>()), backend_(std::move(backend)) {
    // The thread starts in the body, after every member has been initialised, since run reads
    // them.
    thread_ = std::thread([this] { run(); });
}

URLLoader::~URLLoader() {
    {
        // Setting stopping_ under the mutex stops later posts; the join waits for run to cancel
        // everything and return.
        std::lock_guard lock(channel_->mutex_);
        channel_->stopping_ = true;
    }
    channel_->wake();
    thread_.join();
}

URLLoader& URLLoader::shared() {
    return installedOr([]() -> URLLoader& {
        // The local static is built once, on first use.
        static URLLoader made;
        return made;
    });
}

std::optional<std::string> URLLoader::unavailableReason() const {
    std::promise<std::optional<std::string>> told;
    auto reason = told.get_future();
    // Blocks the caller until the network thread answers, making the engine if needed; told lives
    // on this stack while get() waits.
    channel_->post([&told](Engine& engine) { told.set_value(engine.unavailable); }, true);
    return reason.get();
}

// On the network thread, when the first command needs it: only then is libcurl loaded.
void URLLoader::makeEngine() {
    const auto& library = CurlLibrary::initialised();
    // A backend given to the constructor replaces the one libcurl reports.
    TlsBackend backend = backend_ ? *backend_ : TlsBackend::ofLibcurl();
    engine_ = std::make_unique<Engine>(channel_, library, std::move(backend), active_);
    if (engine_->unavailable) {
        logLine(LogLevel::error, {__FILE__, __func__, __LINE__}, *engine_->unavailable);
    }
}

// Each turn takes every command, runs them, stops if asked, and otherwise pumps libcurl and waits
// up to 1000 ms for sockets or a wake.
void URLLoader::run() {
    Channel& channel = *channel_;
    for (;;) {
        std::vector<Channel::Command> commands;
        bool stopping = false;
        {
            std::lock_guard lock(channel.mutex_);
            // The swap leaves the queue empty, so commands posted during this turn wait for the
            // next.
            commands.swap(channel.commands_);
            stopping = channel.stopping_;
        }
        for (auto& command : commands) {
            // A command that does not need the engine, such as releasing a group, is dropped when
            // no engine exists.
            if (!engine_ && command.needsEngine) {
                makeEngine();
            }
            if (engine_) {
                command.work(*engine_);
            }
        }
        // Commands taken this turn run before stopping, so none posted before the stop are lost.
        if (stopping) {
            cancelEverything();
            return;
        }
        bool woken = false;
        if (engine_ && engine_->running()) {
            engine_->pump();
            curl_waitfd wakeWait{channel.wakeFd_, CURL_WAIT_POLLIN, 0};
            // The eventfd joins libcurl's wait, so a post ends the wait early.
            engine_->curl.multi_poll(engine_->multi, &wakeWait, 1, 1000, nullptr);
            woken = wakeWait.revents != 0;
        } else {
            pollfd wakeWait{channel.wakeFd_, POLLIN, 0};
            // With no eventfd, poll waits on zero descriptors and sleeps the whole second.
            woken = ::poll(&wakeWait, channel.wakeFd_ >= 0 ? 1 : 0, 1000) > 0;
        }
        if (woken) {
            // Draining resets the counter, so the next wait can sleep.
            channel.drainWake();
        }
    }
}

// Whatever still runs ends as cancelled; later posts are refused by the channel.
void URLLoader::cancelEverything() {
    if (!engine_) {
        return;
    }
    // Ids are copied first, because cancel erases from the map being walked.
    std::vector<TransferId> ids;
    for (const auto& [id, transfer] : engine_->transfers) {
        ids.push_back(id);
    }
    for (const TransferId id : ids) {
        engine_->cancel(id);
    }
}

std::size_t URLLoader::activeTransfers() const {
    // Read without posting; the count includes transfers waiting on a redirect decision.
    return active_.load();
}

}  // namespace platform::net
