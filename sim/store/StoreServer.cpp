#include "sim/store/StoreServer.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/XmlParser.h"
#include "sim/store/StoreFrontPage.h"
#include "sim/store/WebText.h"

namespace kavostore {

namespace {

std::string escaped(std::string_view text) {
    std::string out;
    platform::xml::appendEscapedText(out, text);
    return out;
}

// Produces <name>text</name>; only the text is escaped, and the name is used as given.
void element(std::string& xml, std::string_view name, std::string_view text) {
    xml.append("<").append(name).append(">").append(escaped(text)).append("</").append(name).append(
        ">");
}

// Every back-end XML answer is wrapped in one result element.
std::string document(const std::string& content) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result>" + content + "</result>\n";
}

// "a:b:c" as its parts; an empty text has none.
std::vector<std::string> split(std::string_view text, char separator) {
    // The loop stops as soon as the text is empty, so "a:" gives just "a", while "a::b" gives "a",
    // "", "b".
    std::vector<std::string> parts;
    while (!text.empty()) {
        const auto at = text.find(separator);
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            break;
        }
        text.remove_prefix(at + 1);
    }
    return parts;
}

// The salted hash the phone sends beside its list: Base64 of SHA-1 over the list and the salt.
std::string saltedHash(const std::string& list) {
    // The salt is appended after the list; SHA-1 yields 20 bytes, so the Base64 text is 28
    // characters long.
    const std::string salted = list + "HOLBRIMACENTY";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(salted.data()), salted.size(), digest);
    return platform::base64::encode(std::span<const std::uint8_t>(digest, sizeof digest));
}

// A list whose hash does not match was altered on the way: refused as the back end does.
std::optional<StoreAnswer> refusedHash(const StoreRequest& request) {
    // A request without either parameter is refused, because the hash of the salt alone is never
    // an empty string.
    if (saltedHash(request.parameter("appInfo")) == request.parameter("hashValue")) {
        return std::nullopt;
    }
    // The refusal still has HTTP status 200; the failure is carried only in resultCode 3001.
    return StoreAnswer{200, "text/xml",
                       document("<resultCode>3001</resultCode><resultMsg>hash mismatch"
                                "</resultMsg>")};
}

// A version as the phone sends it ("00100200003": three digits, three, then the rest) in the
// dotted form the catalogue keeps.
std::string dottedVersion(std::string_view formatted) {
    std::string dotted;
    // "00100200003" reads as 1 from "001", 2 from "002" and 3 from "00003", giving "1.2.3"; a
    // shorter "0012" gives "1.2", and an empty text gives "".
    for (std::size_t at = 0; at < formatted.size() && at < 6; at += 3) {
        dotted += std::to_string(platform::stringIntValue(formatted.substr(at, 3))) + ".";
    }
    if (formatted.size() > 6) {
        dotted += std::to_string(platform::stringIntValue(formatted.substr(6))) + ".";
    }
    // Every part added a '.', so the last one is removed.
    if (!dotted.empty()) {
        dotted.pop_back();
    }
    return dotted;
}

constexpr const char* kHtml = "text/html; charset=utf-8";

StoreAnswer notFound() {
    return {404, "text/html", "<html><body>404 Not Found</body></html>\n"};
}

}  // namespace

std::string StoreRequest::parameter(std::string_view name) const {
    // An absent parameter reads the same as an empty one.
    const auto found = query.find(std::string(name));
    return found != query.end() ? found->second : std::string();
}

std::string StoreRequest::header(std::string_view name) const {
    // Header names are compared without regard to ASCII case; the first matching field wins, and
    // none gives an empty string.
    const std::string wanted = platform::asciiLowercased(std::string(name));
    for (const auto& [field, value] : headers) {
        if (platform::asciiLowercased(field) == wanted) {
            return value;
        }
    }
    return {};
}

// Parts compare as numbers, and a missing part counts as 0: "1.10" is newer than "1.9", and "1.2"
// equals "1.2.0". The result is -1, 0 or 1.
int compareVersions(std::string_view a, std::string_view b) {
    const auto left = split(a, '.');
    const auto right = split(b, '.');
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const std::int64_t x = i < left.size() ? platform::stringIntValue(left[i]) : 0;
        const std::int64_t y = i < right.size() ? platform::stringIntValue(right[i]) : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

StoreServer::StoreServer(std::vector<StoreApp> catalogue, std::filesystem::path packages)
    : catalogue_(std::move(catalogue)),
      packages_(std::move(packages)),
      server_(std::make_unique<httplib::Server>()) {
    // The built-in routes capture this; addRoute can replace any of them by registering the same
    // path.
    routes_[kFeaturedPath] = [this](const StoreRequest& request) { return featured(request); };
    routes_[kUpdateCheckPath] = [this](const StoreRequest& request) {
        return updateCheck(request);
    };
    routes_[kDownloadPath] = [this](const StoreRequest& request) { return downloadURL(request); };
    routes_[kDomainLookupPath] = [this](const StoreRequest&) {
        // The store's domain is this server, on its HTTPS side when it has one.
        return StoreAnswer{200, "application/json",
                           "{\"domain\":\"127.0.0.1:" +
                               std::to_string(securePort() != 0 ? securePort() : port_) + "\"}"};
    };
    routes_[kRegistrationPath] = [](const StoreRequest& request) {
        // A registration names the phone; without one there is no id to give.
        const std::string duid = request.parameter("duid");
        // Errors are still status 200, signalled by returnCode "1"; a successful registration gets
        // cID "C-" followed by the duid.
        if (request.method != "POST" || duid.empty()) {
            return StoreAnswer{200, "application/json",
                               "{\"returnCode\":\"1\",\"errorCode\":\"100\"}"};
        }
        return StoreAnswer{200, "application/json",
                           "{\"cID\":\"C-" + duid + "\",\"returnCode\":\"0\",\"errorCode\":\"0\"}"};
    };
    routes_[kMainPagePath] = [this](const StoreRequest& request) { return mainPage(request); };
    routes_[kToldPath] = [this](const StoreRequest& request) { return recordTold(request); };
    routes_[kHelpPath] = [](const StoreRequest&) {
        // Always uses the default page title.
        return StoreAnswer{200, kHtml, helpPageHtml(StoreFrontPage{}.title)};
    };
    routes_[kPermissionReportPath] = [this](const StoreRequest& request) {
        return recordPermissionReport(request);
    };
}

platform::Result<std::unique_ptr<StoreServer>> StoreServer::start(std::vector<StoreApp> catalogue,
                                                                  std::filesystem::path packages,
                                                                  std::uint16_t port) {
    std::error_code error;
    // Uses the error_code overload so that a failure does not throw here.
    std::filesystem::create_directories(packages, error);
    std::unique_ptr<StoreServer> store(new StoreServer(std::move(catalogue), std::move(packages)));
    for (const StoreApp& app : store->catalogue_) {
        // Every package is written before anything listens; on the first failure the unstarted
        // store is destroyed and the error returned.
        if (auto written = writePackage(app, store->packagePath(app)); !written.ok()) {
            return written.error();
        }
    }
    StoreServer* self = store.get();
    // Handlers must be in place before binding, since the listening thread serves as soon as it
    // starts.
    self->serveOn(*self->server_);
    httplib::Server& server = *store->server_;
    // Idle keep-alive connections are closed after one second.
    server.set_keep_alive_timeout(1);
    // Port 0 lets the system pick a free port and returns it; for a fixed port, a failed bind
    // becomes -1.
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                                : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        return platform::Error{"kavostore", 1,
                               "cannot listen on 127.0.0.1:" + std::to_string(port)};
    }
    // Set before the thread starts, so url() is valid as soon as start returns.
    store->port_ = static_cast<std::uint16_t>(bound);
    // When listening ends, the thread sets listenEnded_ under mutex_ and wakes the destructor that
    // waits for it.
    store->thread_ = std::thread([self] {
        self->server_->listen_after_bind();
        std::lock_guard lock(self->mutex_);
        self->listenEnded_ = true;
        self->listenEndedSignal_.notify_all();
    });
    return store;
}

void StoreServer::stopServingSecurely() {
    if (!secureThread_.joinable()) {
        return;
    }
    // stop() only acts once the listening loop runs, which may not have begun yet.
    while (!secureEnded_.load()) {
        secureServer_->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    secureThread_.join();
    // Reset so that serveSecurely can start again; securePort_ 0 makes preferredURL fall back to
    // plain http.
    secureEnded_ = false;
    securePort_ = 0;
}

StoreServer::~StoreServer() {
    // The TLS side is stopped first, then the plain side.
    stopServingSecurely();
    if (!thread_.joinable()) {
        return;
    }
    // stop() only acts once the listening loop runs, which may not have begun yet.
    std::unique_lock lock(mutex_);
    // The lock is dropped while calling stop() and taken again to wait up to 10 ms for the signal;
    // the loop ends once listenEnded_ is set.
    while (!listenEnded_) {
        lock.unlock();
        server_->stop();
        lock.lock();
        listenEndedSignal_.wait_for(lock, std::chrono::milliseconds(10));
    }
    lock.unlock();
    thread_.join();
}

void StoreServer::serveOn(httplib::Server& server) {
    // The same handler serves both sides, so requests_ logs plain and TLS requests together.
    const auto handler = [self = this](const httplib::Request& request, httplib::Response& response) {
        StoreRequest seen{request.method, request.path, request.target,
                          {request.params.begin(), request.params.end()},
                          {request.headers.begin(), request.headers.end()}, request.body};
        StoreAnswer answer = self->answer(seen);
        response.status = answer.status;
        if (answer.chunked) {
            // The provider runs after the handler returns, so it owns the body through a
            // shared_ptr. A 10000-byte body is sent as 4096, 4096 and 1808 bytes, then done.
            auto body = std::make_shared<std::string>(std::move(answer.body));
            response.set_chunked_content_provider(
                answer.contentType, [body](std::size_t offset, httplib::DataSink& sink) {
                    if (offset < body->size()) {
                        const std::size_t piece = std::min<std::size_t>(4096, body->size() - offset);
                        sink.write(body->data() + offset, piece);
                    } else {
                        sink.done();
                    }
                    return true;
                });
        } else {
            response.set_content(std::move(answer.body), answer.contentType);
        }
        // The observer is copied under the lock and called outside it, so it may call store
        // methods that take mutex_.
        std::function<void(const StoreRequest&, int)> observer;
        {
            std::lock_guard lock(self->mutex_);
            // Targets are logged after the answer is built, so a slow route is logged after faster
            // ones that ended earlier.
            self->requests_.push_back(seen.target);
            observer = self->observer_;
        }
        if (observer) {
            observer(seen, answer.status);
        }
    };
    // ".*" matches every path for GET and POST; other methods get no handler here.
    server.Get(".*", handler);
    server.Post(".*", handler);
}

platform::Result<void> StoreServer::serveSecurely(const TlsIdentity& identity) {
    // A new identity replaces the side that serves.
    stopServingSecurely();
    // cpp-httplib calls this setup during construction, which is why capturing identity by
    // reference is enough.
    auto secure = std::make_unique<httplib::SSLServer>([&](SSL_CTX& context) {
        const auto load = [](const std::string& pem) {
            std::unique_ptr<BIO, decltype(&BIO_free)> bio(
                BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
            return bio;
        };
        auto certificateBio = load(identity.certificatePem);
        auto keyBio = load(identity.privateKeyPem);
        X509* certificate = PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr);
        const bool ok = certificate != nullptr && key != nullptr &&
                        SSL_CTX_use_certificate(&context, certificate) == 1 &&
                        SSL_CTX_use_PrivateKey(&context, key) == 1;
        // The context holds its own references after the use calls, so both local objects are
        // freed whatever the outcome.
        X509_free(certificate);
        EVP_PKEY_free(key);
        // Chain certificates are added even when ok is false; unreadable ones are skipped, and
        // add1 keeps its own reference, so each is freed here.
        for (const std::string& pem : identity.chainPem) {
            auto chainBio = load(pem);
            X509* extra = PEM_read_bio_X509(chainBio.get(), nullptr, nullptr, nullptr);
            if (extra != nullptr) {
                SSL_CTX_add1_chain_cert(&context, extra);
                X509_free(extra);
            }
        }
        // Returning false marks the server invalid, which the is_valid check below turns into an
        // error.
        return ok;
    });
    if (!secure->is_valid()) {
        return platform::Error{"kavostore", 2, "the TLS identity does not load"};
    }
    serveOn(*secure);
    secure->set_keep_alive_timeout(1);
    // The TLS side always takes a free port chosen by the system.
    const int bound = secure->bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
        return platform::Error{"kavostore", 1, "cannot listen on 127.0.0.1 for TLS"};
    }
    // The port is published before the thread starts; secureEnded_ is set by the thread when its
    // listening returns, which stopServingSecurely waits for.
    securePort_ = static_cast<std::uint16_t>(bound);
    secureServer_ = std::move(secure);
    secureThread_ = std::thread([this] {
        secureServer_->listen_after_bind();
        secureEnded_ = true;
    });
    return {};
}

std::string StoreServer::secureURL(std::string_view pathAndQuery) const {
    return "https://127.0.0.1:" + std::to_string(securePort()) + std::string(pathAndQuery);
}

std::string StoreServer::url(std::string_view pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(pathAndQuery);
}

std::string StoreServer::preferredURL(std::string_view pathAndQuery) const {
    return securePort() != 0 ? secureURL(pathAndQuery) : url(pathAndQuery);
}

std::string StoreServer::packageURL(const StoreApp& app) const {
    // For example, prefix + "StepCounter.wgt?appId=000000102&bsize=N"; bsize is left out when the
    // file's size cannot be read.
    std::string path = std::string(kPackagesPrefix) + app.fileName() + "?appId=" + app.productId;
    std::error_code error;
    if (const auto size = std::filesystem::file_size(packagePath(app), error); !error) {
        path += "&bsize=" + std::to_string(size);
    }
    return preferredURL(path);
}

std::filesystem::path StoreServer::packagePath(const StoreApp& app) const {
    return packages_ / app.fileName();
}

void StoreServer::addRoute(std::string path, Route route) {
    std::lock_guard lock(mutex_);
    // A route for an existing path, built-in ones included, replaces the old one.
    routes_[std::move(path)] = std::move(route);
}

void StoreServer::setFeatured(std::vector<StoreApp> featured) {
    std::lock_guard lock(mutex_);
    featured_ = std::move(featured);
}

void StoreServer::setManualPage(std::optional<std::string> html) {
    std::lock_guard lock(mutex_);
    manualPage_ = std::move(html);
}

void StoreServer::observe(std::function<void(const StoreRequest&, int)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

std::vector<std::string> StoreServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::pair<std::string, std::string>> StoreServer::told() const {
    std::lock_guard lock(mutex_);
    return told_;
}

std::vector<std::multimap<std::string, std::string>> StoreServer::permissionReports() const {
    std::lock_guard lock(mutex_);
    return permissionReports_;
}

const StoreApp* StoreServer::byPackage(std::string_view packageName) const {
    // Returns the first match; the pointer points into catalogue_, which no shown code changes
    // after construction.
    const auto found = std::find_if(catalogue_.begin(), catalogue_.end(), [&](const StoreApp& app) {
        return app.packageName == packageName;
    });
    return found != catalogue_.end() ? &*found : nullptr;
}

StoreAnswer StoreServer::answer(const StoreRequest& request) const {
    Route route;
    {
        // The route is copied under the lock and called without it, because routes such as
        // recordTold take mutex_ themselves.
        std::lock_guard lock(mutex_);
        if (const auto found = routes_.find(request.path); found != routes_.end()) {
            route = found->second;
        }
    }
    if (route) {
        return route(request);
    }
    const std::string_view path = request.path;
    if (path.starts_with(kManualPrefix)) {
        return manualPage(path.substr(std::string_view(kManualPrefix).size()));
    }
    // Package files are read from disk on every request; icons are drawn at 96 pixels whatever the
    // app's iconSize.
    for (const StoreApp& app : catalogue_) {
        if (path == std::string(kPackagesPrefix) + app.fileName()) {
            return file(packagePath(app), "application/widget");
        }
        if (path == std::string(kIconsPrefix) + app.productId + ".png") {
            const platform::Bytes icon = solidPng(96, app.red, app.green, app.blue);
            return {200, "image/png", std::string(icon.begin(), icon.end())};
        }
    }
    return notFound();
}

StoreAnswer StoreServer::file(const std::filesystem::path& path, std::string contentType) const {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives 404.
    if (!in) {
        return notFound();
    }
    return {200, std::move(contentType),
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

StoreAnswer StoreServer::manualPage(std::string_view path) const {
    // The last "/nuvra" splits model from version, and 6 is its length: "X1/nuvra2.0" gives model
    // "X1" and version "2.0". A match at 0 would leave no model, so it gets 404.
    const std::size_t split = path.rfind("/nuvra");
    if (split == std::string_view::npos || split == 0) {
        return notFound();
    }
    {
        std::lock_guard lock(mutex_);
        // A set page replaces the generated one for any valid path, but only after the path check
        // above.
        if (manualPage_) {
            return {200, kHtml, *manualPage_};
        }
    }
    const std::string model = htmlEscaped(path.substr(0, split));
    const std::string version = htmlEscaped(path.substr(split + 6));
    return {200, kHtml,
            "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>User manual</title></head>\n<body><h1 id=\"manual\">User manual</h1>"
            "<p>Model <span id=\"model\">" +
                model + "</span>, software <span id=\"version\">" + version +
                "</span>.</p></body></html>\n"};
}

StoreAnswer StoreServer::mainPage(const StoreRequest& request) const {
    StoreFrontPage page;
    page.cID = request.parameter("cID");
    page.helpURL = preferredURL(kHelpPath);
    page.chosenProductId = request.parameter("productID");
    // The appID parameter is compared with package names, productID with product ids.
    page.chosenPackage = request.parameter("appID");
    for (const StoreApp& app : catalogue_) {
        std::error_code error;
        // A package whose file cannot be sized is listed with size 0.
        const auto size = std::filesystem::file_size(packagePath(app), error);
        const std::string icon = std::string(kIconsPrefix) + app.productId + ".png";
        page.entries.push_back({.app = app,
                                .packageURL = packageURL(app),
                                .iconURL = preferredURL(icon),
                                .iconPath = icon,
                                .packageSize = error ? 0 : static_cast<std::uint64_t>(size)});
    }
    return {200, kHtml, mainPageHtml(page)};
}

StoreAnswer StoreServer::recordTold(const StoreRequest& request) {
    const std::string call = request.parameter("call");
    // A report without a call is refused and not recorded; a recorded one gets 204 with an empty
    // body.
    if (call.empty()) {
        return {400, "text/plain", "no call\n"};
    }
    std::lock_guard lock(mutex_);
    told_.emplace_back(call, request.parameter("arg"));
    return {204, "text/plain", ""};
}

StoreAnswer StoreServer::recordPermissionReport(const StoreRequest& request) {
    // Non-POST requests get status 200 with returnCode "1" and are not recorded.
    if (request.method != "POST") {
        return {200, "application/json", "{\"returnCode\":\"1\",\"errorCode\":\"100\"}"};
    }
    auto fields = formFields(request.body);
    const auto cID = fields.find("cID");
    // The cID is echoed, JSON-quoted, or an empty string when absent; every form field is then
    // kept for the test.
    const std::string answer = "{\"cID\":" + jsonQuoted(cID != fields.end() ? cID->second : "") +
                               ",\"returnCode\":\"0\",\"errorCode\":\"0\"}";
    std::lock_guard lock(mutex_);
    permissionReports_.push_back(std::move(fields));
    return {200, "application/json", answer};
}

StoreAnswer StoreServer::featured(const StoreRequest& request) const {
    std::vector<StoreApp> list;
    {
        std::lock_guard lock(mutex_);
        // Without a featured list the whole catalogue is used; the list is copied so the lock is
        // not held while building XML.
        list = featured_.value_or(catalogue_);
    }
    std::string names;
    for (const StoreApp& app : list) {
        names += app.productId + ",";
    }
    // Items are numbered from 1; a page names its first and last.
    const std::int64_t first = std::max<std::int64_t>(1, platform::stringIntValue(
                                                             request.parameter("startNum")));
    const std::int64_t last = platform::stringIntValue(request.parameter("endNum"));
    std::string content = "<resultCode>0</resultCode>";
    element(content, "totalCount", std::to_string(list.size()));
    // Derived from the comma-joined ids, so it changes whenever the list or its order changes.
    element(content, "hashValue", "list-" + std::to_string(std::hash<std::string>{}(names)));
    for (std::int64_t number = first;
         number <= last && number <= static_cast<std::int64_t>(list.size()); ++number) {
        const StoreApp& app = list[static_cast<std::size_t>(number - 1)];
        content += "<appInfo>";
        element(content, "productID", app.productId);
        // The featured list names an application as a person reads it.
        element(content, "productName", app.displayName());
        element(content, "kavoAppId", app.packageName);
        element(content, "hostAppId", app.hostAppId);
        // Icon URLs here always use the plain http side.
        element(content, "productIconImgURL", url(std::string(kIconsPrefix) + app.productId +
                                                  ".png"));
        element(content, "listRefreshCycle", "24");
        content += "</appInfo>";
    }
    return {200, "text/xml", document(content)};
}

StoreAnswer StoreServer::updateCheck(const StoreRequest& request) const {
    if (auto refused = refusedHash(request)) {
        return *refused;
    }
    std::string content = "<resultCode>0</resultCode><resultMsg>success</resultMsg>";
    // appInfo is read before preloadAppInfo, but the hash check above covers appInfo only.
    for (const std::string& list : {request.parameter("appInfo"),
                                    request.parameter("preloadAppInfo")}) {
        // Each entry reads "package@version". "com.kavo.steps@00200000000" becomes "2.0.0", which
        // is older than the catalogue's "2.0.1", so resultCode is 2. An entry without '@' has an
        // empty version, which any catalogue version with a non-zero part beats.
        for (const std::string& entry : split(list, ':')) {
            const auto at = entry.find('@');
            const std::string packageName = entry.substr(0, at);
            const std::string version =
                at == std::string::npos ? "" : dottedVersion(entry.substr(at + 1));
            const StoreApp* app = byPackage(packageName);
            const bool newer = app != nullptr && compareVersions(app->version, version) > 0;
            content += "<appInfo>";
            element(content, "appId", packageName);
            element(content, "resultCode", newer ? "2" : "0");
            // Packages not in the catalogue get resultCode 0 and no version element.
            if (app != nullptr) {
                element(content, "version", app->version);
            }
            content += "</appInfo>";
        }
    }
    return {200, "text/xml", document(content)};
}

StoreAnswer StoreServer::downloadURL(const StoreRequest& request) const {
    if (auto refused = refusedHash(request)) {
        return *refused;
    }
    std::string content = "<resultCode>0</resultCode><resultMsg>success</resultMsg>";
    for (const std::string& list : {request.parameter("appInfo"),
                                    request.parameter("preloadAppInfo")}) {
        // Here entries are bare package names; a known one gets resultCode 1, its package URL and
        // its raw productName with '+' kept.
        for (const std::string& id : split(list, ':')) {
            const StoreApp* app = byPackage(id);
            content += "<appInfo>";
            element(content, "appId", id);
            element(content, "resultCode", app != nullptr ? "1" : "0");
            if (app != nullptr) {
                element(content, "downloadURI", packageURL(*app));
                element(content, "productName", app->productName);
            }
            content += "</appInfo>";
        }
    }
    return {200, "text/xml", document(content)};
}

}  // namespace kavostore
