/*
 * Simulates the watch's side of application management: it keeps the application and face lists,
 * the application order, and the three XML documents in the shared WatchState that mirror them,
 * rewriting those documents through publish after each change. An install request records a
 * pending entry and asks the phone for the package data. When a received file matches that entry,
 * a posted task reads the package: it writes the bytes to scratch, reads the zip entries and
 * checks config.xml. The task then updates a list and sends the result. Uninstalls, order
 * documents and icon requests are answered from the same lists, and fault switches can force, hold
 * or withhold any of these answers.
 */
#include "sim/WatchApps.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <system_error>
#include <utility>

#include "logging/LGLog.h"
#include "platform/archive/Zip.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/XmlParser.h"
#include "sim/CommandRequests.h"
#include "sim/Png.h"

namespace kavowatch {

using platform::Value;

namespace {

// Root element names of the applications list, faces list and order documents; readItems gives
// nothing for a document under any other root.
constexpr const char* kAppsRoot = "Wapp";
constexpr const char* kFacesRoot = "Clock";
constexpr const char* kOrderRoot = "data";
// 4 MiB per archive entry, checked against the size the entry declares before it is opened.
constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{4} << 20;
constexpr std::uint64_t kMaxEntries = 4096;
// Far above any real list, yet a hostile document cannot make the watch hold more.
constexpr std::size_t kMaxDocumentBytes = std::size_t{1} << 20;
// Items past this count in one document are skipped, along with everything under them.
constexpr std::size_t kMaxItems = 4096;
// A text chunk that would take an element's text past 4096 bytes is dropped whole, though a later,
// shorter chunk may still be added.
constexpr std::size_t kMaxItemText = 4096;

// Used when the state's applications list does not parse or has another root; fields run name,
// package, class, version, preload, removable.
std::vector<InstalledApp> defaultApps() {
    return {{"Weather", "com.kavo.weather", "WeatherApp", "1.4.2", true, false},
            {"Heart Rate", "com.kavo.heartrate", "HeartRateApp", "2.0.7", true, false},
            {"Timer", "com.kavo.timer", "TimerApp", "1.1.0", false, true}};
}

std::vector<InstalledApp> defaultFaces() {
    return {{"Classic", "com.kavo.face.classic", "ClassicFace", "1.0.3", true, false},
            {"Digital", "com.kavo.face.digital", "DigitalFace", "1.2.0", true, false}};
}

// Writes "<AppName>\nWeather</AppName>\n": the text follows a newline, which is why textOf trims
// what it reads back.
void element(std::string& xml, std::string_view name, std::string_view text) {
    xml.append("<").append(name).append(">\n");
    platform::xml::appendEscapedText(xml, text);
    xml.append("</").append(name).append(">\n");
}

using Item = std::map<std::string, std::string, std::less<>>;

// Trimmed, as the phone reads it: the list documents put each text on a line of its own.
std::string textOf(const Item& item, std::string_view key) {
    // A missing element reads as an empty string, so readList gives empty fields and false flags
    // for it.
    const auto found = item.find(key);
    return found != item.end() ? std::string(platform::trimmedAsciiSpace(found->second))
                               : std::string();
}

// The items of a document in the watch's list form: a root, "item" elements under it, and
// under each item elements holding text. Nothing for a document with another root.
class ItemReader final : public platform::xml::Handler {
public:
    // Keeps only a view of root, so the caller's string must outlive the reader; readItems'
    // argument does.
    explicit ItemReader(std::string_view root) : root_(root) {}

    // Depth counts open elements before this one: 0 is the root, 1 a child of the root. A non-item
    // child, or any item past kMaxItems, leaves inItem_ false so its children are ignored.
    void startElement(std::string_view name, std::span<const platform::xml::Attribute>) override {
        if (depth_ == 0) {
            rootSeen_ = name == root_;
        } else if (depth_ == 1) {
            inItem_ = name == "item" && items_.size() < kMaxItems;
            if (inItem_) {
                items_.emplace_back();
            }
        }
        ++depth_;
        // Cleared at every start, so a leaf element's text holds only its own content.
        text_.clear();
    }
    void endElement(std::string_view name) override {
        --depth_;
        // After the decrement, 2 means a child of an item is closing (it opened at depth 2 and
        // raised it to 3). A repeated child name keeps the last text, and deeper elements store
        // nothing.
        if (depth_ == 2 && inItem_) {
            items_.back()[std::string(name)] = text_;
        } else if (depth_ == 1) {
            inItem_ = false;
        }
        text_.clear();
    }
    void characters(std::string_view text) override {
        if (text_.size() + text.size() <= kMaxItemText) {
            text_ += text;
        }
    }

    // Moves the items out, so it is meant to be called once; a matching root with no items gives
    // an empty vector, not nothing.
    [[nodiscard]] std::optional<std::vector<Item>> take() {
        if (!rootSeen_) {
            return std::nullopt;
        }
        return std::move(items_);
    }

private:
    std::string_view root_;
    int depth_ = 0;
    bool rootSeen_ = false;
    bool inItem_ = false;
    std::string text_;
    std::vector<Item> items_;
};

std::optional<std::vector<Item>> readItems(std::string_view xml, std::string_view root) {
    // The size is checked before parsing, and a parse failure also gives nothing, so the
    // constructor falls back to the defaults.
    if (xml.size() > kMaxDocumentBytes) {
        return std::nullopt;
    }
    ItemReader reader(root);
    if (!platform::xml::parse(xml, reader)) {
        return std::nullopt;
    }
    return reader.take();
}

std::optional<std::vector<InstalledApp>> readList(std::string_view xml, std::string_view root) {
    const auto items = readItems(xml, root);
    if (!items) {
        return std::nullopt;
    }
    std::vector<InstalledApp> apps;
    for (const Item& item : *items) {
        apps.push_back({textOf(item, "AppName"), textOf(item, "PackageName"),
                        textOf(item, "ClassName"), textOf(item, "Version"),
                        textOf(item, "PreLoad") == "true", textOf(item, "IsRemovable") == "true"});
    }
    return apps;
}

// The package names an order document lists, in order; nothing when it lists none.
std::optional<std::vector<std::string>> readOrder(std::string_view xml) {
    const auto items = readItems(xml, kOrderRoot);
    if (!items) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const Item& item : *items) {
        // Order documents use a lower-case "packageName" element, unlike the list documents'
        // "PackageName".
        std::string name = textOf(item, "packageName");
        if (!name.empty()) {
            names.push_back(std::move(name));
        }
    }
    if (names.empty()) {
        return std::nullopt;
    }
    return names;
}

// The reply to an uninstall request: "result" carries the package name and "reason" one of the
// kRemoved, kNotInstalled or kNotRemovable codes.
Value uninstallAnswer(std::string_view packageName, int reason) {
    return Value{{"msgId", "mgr_wapps_uninstall_res"},
                 {"result", std::string(packageName)},
                 {"reason", reason}};
}

std::vector<std::string> packageNames(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> names;
    names.reserve(apps.size());
    for (const InstalledApp& app : apps) {
        names.push_back(app.packageName);
    }
    return names;
}

// {"a", "b", "c"} gives "a, b, c"; used only for log lines.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// What the watch reads of config.xml.
class ConfigReader final : public platform::xml::Handler {
public:
    void startElement(std::string_view name,
                      std::span<const platform::xml::Attribute> attributes) override {
        // Unlike ItemReader, depth is raised first, so the root is seen at depth 1 and its
        // children at depth 2.
        ++depth_;
        text_.clear();
        // Returns the first attribute with that exact name, or nothing when none has it.
        const auto attribute = [&](std::string_view key) -> std::optional<std::string> {
            for (const auto& item : attributes) {
                if (item.name == key) {
                    return std::string(item.value);
                }
            }
            return std::nullopt;
        };
        if (depth_ == 1) {
            // Each root start sets these, so the flag and version come from the root element
            // alone.
            widget = name == "widget";
            version = attribute("version").value_or("");
        } else if (depth_ == 2 && name == "kavo:application") {
            packageName = attribute("package").value_or("");
            className = attribute("class").value_or("");
            // Comparing the optional to "clock" is false when the type attribute is absent.
            isClock = attribute("type") == "clock";
        } else if (depth_ == 2 && name == "icon") {
            // Stays empty when the icon has no src; a later icon element overwrites an earlier
            // one.
            icon = attribute("src");
        }
    }
    void endElement(std::string_view name) override {
        // Untrimmed, unlike list text; text_ is cleared only at starts, so a name with child
        // elements keeps only the text after its last child began.
        if (depth_ == 2 && name == "name") {
            appName = text_;
        }
        --depth_;
    }
    void characters(std::string_view text) override { text_ += text; }

    bool widget = false;
    std::string version;
    std::string packageName;
    std::string className;
    bool isClock = false;
    std::string appName;
    std::optional<std::string> icon;

private:
    int depth_ = 0;
    std::string text_;
};

// Every package refusal shares this domain and code 1; only the message tells them apart.
platform::Error packageError(std::string message) {
    return platform::Error{"kavowatch.package", 1, std::move(message)};
}

// The archive's entries by name, each read whole within the bound.
platform::Result<std::map<std::string, std::string>> entriesOf(const std::filesystem::path& path) {
    // The reader opens a file on disk, which is why readPackage first writes the bytes to scratch.
    auto reader = platform::archive::ZipReader::open(path);
    if (!reader.ok()) {
        return reader.error();
    }
    auto& zip = reader.value();
    // Checked before any entry is read.
    if (zip.info().entryCount > kMaxEntries) {
        return packageError("too many entries");
    }
    std::map<std::string, std::string> entries;
    // An empty archive gives an empty map, which readPackage then refuses for lacking config.xml.
    if (zip.info().entryCount == 0) {
        return entries;
    }
    if (auto first = zip.goToFirstEntry(); !first.ok()) {
        return first.error();
    }
    while (true) {
        auto entry = zip.currentEntry();
        if (!entry.ok()) {
            return entry.error();
        }
        if (entry.value().info.uncompressedSize > kMaxEntryBytes) {
            return packageError("entry " + entry.value().name + " too large");
        }
        if (auto opened = zip.openEntry(); !opened.ok()) {
            return opened.error();
        }
        std::string data;
        // One 8 KiB buffer is reused for every entry; data grows by each read's count.
        std::uint8_t buffer[8192];
        while (true) {
            auto read = zip.read(buffer);
            if (!read.ok()) {
                return read.error();
            }
            // A read of zero bytes ends the current entry.
            if (read.value() == 0) {
                break;
            }
            data.append(reinterpret_cast<const char*>(buffer), read.value());
        }
        if (auto closed = zip.closeEntry(); !closed.ok()) {
            return closed.error();
        }
        // Entries are keyed by their full path in the archive; a repeated name keeps the later
        // entry's data.
        entries[entry.value().name] = std::move(data);
        auto next = zip.goToNextEntry();
        if (!next.ok()) {
            return next.error();
        }
        // A false value means the last entry has been read.
        if (!next.value()) {
            break;
        }
    }
    return entries;
}

}  // namespace

// Writes the package to a scratch file, reads all its entries, and removes the file. Then it
// parses config.xml and checks for a widget root, a non-empty package and an icon path the archive
// holds.
platform::Result<PackageInfo> readPackage(std::span<const std::uint8_t> package,
                                          const std::filesystem::path& scratch) {
    // A random number in the name keeps reads in the same scratch folder from sharing a path in
    // most cases.
    const auto path =
        scratch / ("kavowatch-package-" + std::to_string(std::random_device()()) + ".wgt");
    if (auto written = platform::fs::writeFileAtomically(
            path, std::string_view(reinterpret_cast<const char*>(package.data()), package.size()));
        !written.ok()) {
        return written.error();
    }
    auto entries = entriesOf(path);
    std::error_code ignored;
    // The scratch file is removed whether or not reading succeeded; a removal error is ignored.
    std::filesystem::remove(path, ignored);
    if (!entries.ok()) {
        return entries.error();
    }
    // Only an entry named exactly "config.xml", at the archive's top level, counts.
    const auto config = entries.value().find("config.xml");
    if (config == entries.value().end()) {
        return packageError("no config.xml");
    }
    ConfigReader reader;
    if (auto parsed = platform::xml::parse(config->second, reader); !parsed.ok()) {
        return packageError("config.xml: " + parsed.error().message);
    }
    // The icon's src must match an entry name exactly as written, so "./icon.png" does not match
    // "icon.png".
    if (!reader.widget || reader.packageName.empty() || !reader.icon ||
        !entries.value().contains(*reader.icon)) {
        return packageError("config.xml names no package or no icon the package holds");
    }
    // A package that names no version is reported as "0.0.0".
    return PackageInfo{reader.packageName, reader.appName, reader.className,
                       reader.version.empty() ? "0.0.0" : reader.version, reader.isClock};
}

// Face lists get an extra IsShown element, always "true"; readList ignores it when reading back.
std::string WatchApps::listXml(const char* root, const std::vector<InstalledApp>& items,
                               bool faces) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    xml.append("<").append(root).append(">\n");
    for (const InstalledApp& app : items) {
        xml += "<item>\n";
        element(xml, "AppName", app.appName);
        element(xml, "PackageName", app.packageName);
        element(xml, "ClassName", app.className);
        element(xml, "PreLoad", app.preload ? "true" : "false");
        element(xml, "IsRemovable", app.removable ? "true" : "false");
        element(xml, "Version", app.version);
        if (faces) {
            element(xml, "IsShown", "true");
        }
        xml += "</item>\n";
    }
    xml.append("</").append(root).append(">\n");
    return xml;
}

// Written without newlines and with a fixed itemperPage of 8; readOrder reads back only the
// packageName of each item.
std::string WatchApps::orderXml(const std::vector<InstalledApp>& apps) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    xml.append("<").append(kOrderRoot).append("><itemperPage>8</itemperPage>");
    for (const InstalledApp& app : apps) {
        xml += "<item><packageName>";
        platform::xml::appendEscapedText(xml, app.packageName);
        xml += "</packageName><className>";
        platform::xml::appendEscapedText(xml, app.className);
        xml += "</className></item>";
    }
    xml.append("</").append(kOrderRoot).append(">");
    return xml;
}

// A list under the right root with no items stays empty rather than taking the defaults. weak_ is
// initialised last, after the lists.
WatchApps::WatchApps(Watch& watch, WatchState& state, std::filesystem::path scratch)
    : watch_(watch),
      state_(state),
      scratch_(std::move(scratch)),
      apps_(readList(state.appsListXml, kAppsRoot).value_or(defaultApps())),
      faces_(readList(state.facesListXml, kFacesRoot).value_or(defaultFaces())),
      weak_(*this, watch.loop()) {
    // An order naming no application leaves the list order as it was read.
    if (const auto names = readOrder(state.appsOrderXml)) {
        reorder(*names);
    }
    // Rewrites all three state documents, so malformed or foreign ones are replaced by the watch's
    // own form.
    publish();
    watch_.answerAll("mgr_wapps_install_req",
                     [this](const ReceivedMessage& request) { return install(request); });
    watch_.answerAll("mgr_wapps_uninstall_req",
                     [this](const ReceivedMessage& request) { return uninstall(request); });
    watch_.answerAll("mgr_apps_order_res",
                     [this](const ReceivedMessage& message) { return takeOrder(message); });
    watch_.answerAll("mgr_wappsicon_req",
                     [this](const ReceivedMessage& request) { return icons(request); });
    // Received files are matched against pending installs by name in onFile.
    watch_.files().observeReceived([this](const ReceivedFile& file) { onFile(file); });
}

std::vector<std::string> WatchApps::order() const {
    return packageNames(apps_);
}

const InstalledApp* WatchApps::find(std::string_view packageName) const {
    // Applications are searched before faces. The pointer refers into a vector and is invalidated
    // by any later install, uninstall or reorder.
    for (const auto* list : {&apps_, &faces_}) {
        const auto found = std::find_if(list->begin(), list->end(), [&](const InstalledApp& app) {
            return app.packageName == packageName;
        });
        if (found != list->end()) {
            return &*found;
        }
    }
    return nullptr;
}

void WatchApps::publish() {
    state_.appsListXml = listXml(kAppsRoot, apps_, false);
    state_.facesListXml = listXml(kFacesRoot, faces_, true);
    state_.appsOrderXml = orderXml(apps_);
}

// Example: apps [A, B, C] and names [C, X, A, C] give C, then A; X and the second C match nothing,
// and B follows as it was.
void WatchApps::reorder(const std::vector<std::string>& names) {
    std::vector<InstalledApp> rest = std::move(apps_);
    // Gives the moved-from vector a known empty state before it is refilled.
    apps_.clear();
    for (const std::string& name : names) {
        // Erased once taken: a name that comes again finds nothing.
        const auto found = std::find_if(rest.begin(), rest.end(), [&](const InstalledApp& app) {
            return app.packageName == name;
        });
        if (found != rest.end()) {
            apps_.push_back(std::move(*found));
            rest.erase(found);
        }
    }
    std::move(rest.begin(), rest.end(), std::back_inserter(apps_));
}

Watch::Replies WatchApps::takeOrder(const ReceivedMessage& message) {
    // Nothing is done when the message has no JSON or its "data" is not a string.
    const std::string* data = message.json ? (*message.json)["data"].stringIf() : nullptr;
    if (data == nullptr) {
        LG_WARN("kavowatch: an application order without a document; order kept");
        return {};
    }
    // Recorded before parsing, so orders that name nothing still appear in ordersReceived.
    ordersReceived_.push_back(*data);
    const auto names = readOrder(*data);
    if (!names) {
        LG_WARN("kavowatch: the phone's application order names no application; order kept");
        return {};
    }
    reorder(*names);
    publish();
    LG_INFO("kavowatch: applications now in the order %s", joined(order()));
    return {};
}

Watch::Replies WatchApps::icons(const ReceivedMessage& /*request*/) {
    ++iconRequests_;
    if (!answerIcons_) {
        LG_INFO("kavowatch: keeping icon request %u unanswered", iconRequests_);
        return {};
    }
    std::vector<std::string> images;
    // Images follow apps_, the same order order() gives, so package i and image i belong together.
    for (const InstalledApp& app : apps_) {
        images.push_back(platform::base64::encode(appIconPng(app.packageName)));
    }
    // Kept in a named vector because the string views passed on point into it.
    const std::vector<std::string> packages = order();
    auto answer =
        requests::watchAppIcons(std::vector<std::string_view>(packages.begin(), packages.end()),
                                std::vector<std::string_view>(images.begin(), images.end()));
    Watch::Replies replies;
    replies.push_back({std::move(answer.body), answer.appId, std::nullopt});
    return replies;
}

Watch::Replies WatchApps::install(const ReceivedMessage& request) {
    if (!request.json) {
        return {};
    }
    // Missing fields become empty strings rather than refusing the request.
    const std::string requestId = (*request.json)["reqID"].stringValue().value_or("");
    const std::string path = (*request.json)["filePath"].stringValue().value_or("");
    // Only the last path segment is kept, so "a/b/app.wgt" is matched against received files named
    // "app.wgt".
    const auto slash = path.find_last_of('/');
    Pending pending{requestId, slash == std::string::npos ? path : path.substr(slash + 1)};
    // A repeated request id replaces the older pending entry instead of adding a second.
    std::erase_if(pending_, [&](const Pending& old) { return old.requestId == requestId; });
    pending_.push_back(pending);
    LG_INFO("kavowatch: install request %s for %s", requestId, pending.fileName);
    Watch::Replies replies;
    // The immediate reply asks the phone for the package data under the same request id.
    replies.push_back({Value{{"msgId", "mgr_wapps_install_data_req"}, {"result", requestId}},
                       std::nullopt, std::nullopt});
    return replies;
}

void WatchApps::onFile(const ReceivedFile& file) {
    // The phone names the file as it named the package in its request.
    const auto found = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& pending) {
        return pending.fileName == file.name;
    });
    // A file that no pending install names is left alone.
    if (found == pending_.end()) {
        return;
    }
    // Copied before erase, which invalidates the iterator.
    const Pending pending = *found;
    pending_.erase(found);
    if (!answerInstalls_) {
        LG_INFO("kavowatch: keeping the install of %s unanswered", file.name);
        // Keeps a copy of the file; answerHeldInstall finishes it later, oldest first.
        held_.emplace_back(pending, file);
        return;
    }
    // Answered after the file's own handling is over.
    watch_.loop().post([weak = weak_.weakPtr(), pending, file] {
        if (weak) {
            weak->finishInstall(pending, file);
        }
    });
}

bool WatchApps::answerHeldInstall() {
    if (held_.empty()) {
        return false;
    }
    const auto [pending, file] = held_.front();
    held_.erase(held_.begin());
    // Runs at once rather than being posted, unlike the path in onFile.
    finishInstall(pending, file);
    return true;
}

void WatchApps::finishInstall(const Pending& pending, const ReceivedFile& file) {
    const auto package = readPackage(file.data, scratch_);
    int code = kInstalled;
    // Stays empty when the package is refused, so the result then carries empty names and a false
    // isClock.
    PackageInfo info;
    if (!package.ok()) {
        LG_WARN("kavowatch: package %s refused: %s", file.name, package.error().message);
        code = kBadPackage;
    } else {
        info = package.value();
    }
    if (failNext_) {
        // Used once: the forced code replaces the package's own outcome and is then cleared. A
        // forced refusal of a good package still reports that package's fields but installs
        // nothing.
        code = *std::exchange(failNext_, std::nullopt);
    }
    if (code == kInstalled) {
        auto& list = info.isClock ? faces_ : apps_;
        // An entry with the same package name is replaced, and the new one goes to the end of its
        // list as removable and not preloaded.
        std::erase_if(list,
                      [&](const InstalledApp& app) { return app.packageName == info.packageName; });
        list.push_back({info.appName, info.packageName, info.className, info.version, false, true});
        publish();
        LG_INFO("kavowatch: installed %s (%s %s); %s now: %s", info.packageName, info.appName,
                info.version, info.isClock ? "faces" : "applications", joined(packageNames(list)));
    }
    Value result{{"msgId", "mgr_wapps_install_res"},
                 {"returncode", code},
                 {"packagename", info.packageName},
                 {"isclock", info.isClock},
                 {"appname", info.appName},
                 {"classname", info.className},
                 {"apptype", "wgt"},
                 {"from_where", 1},
                 {"ismultifavourite", false},
                 {"settingfilename", ""},
                 {"appcategory", info.isClock ? "clock" : "app"},
                 {"settingfiledata", ""},
                 {"version", info.version},
                 {"reqId", pending.requestId}};
    // Recorded even when sending fails.
    results_.push_back(result);
    // Sent as a message of its own, since it follows the file transfer rather than answering a
    // request.
    if (auto sent = watch_.sendJson(result); !sent.ok()) {
        LG_WARN("kavowatch: install result not sent: %s", sent.error().message);
    }
}

Watch::Replies WatchApps::uninstall(const ReceivedMessage& request) {
    if (!request.json) {
        return {};
    }
    std::string packageName = (*request.json)["packageName"].stringValue().value_or("");
    // Recorded before any hold or forced reason applies, so held requests appear too.
    uninstallRequests_.push_back(packageName);
    // The forced reason is used up by this request whether or not it is held, and travels with it
    // when held.
    const std::optional<int> forced = std::exchange(nextUninstall_, std::nullopt);
    if (holdUninstalls_) {
        LG_INFO("kavowatch: keeping the uninstall of %s unanswered", packageName);
        heldUninstalls_.push_back({std::move(packageName), forced});
        return {};
    }
    const int reason = removePackage(packageName, forced);
    Watch::Replies replies;
    replies.push_back({uninstallAnswer(packageName, reason), std::nullopt, std::nullopt});
    return replies;
}

bool WatchApps::answerHeldUninstall() {
    if (heldUninstalls_.empty()) {
        return false;
    }
    // Moved out before erase, which would otherwise destroy it.
    const HeldUninstall held = std::move(heldUninstalls_.front());
    heldUninstalls_.erase(heldUninstalls_.begin());
    const int reason = removePackage(held.packageName, held.forced);
    // Sent as a message of its own, since the request's reply was already withheld.
    if (auto sent = watch_.sendJson(uninstallAnswer(held.packageName, reason)); !sent.ok()) {
        LG_WARN("kavowatch: uninstall answer not sent: %s", sent.error().message);
    }
    return true;
}

int WatchApps::removePackage(std::string_view packageName, std::optional<int> forced) {
    // Applications are searched before faces, and only the first match is considered.
    for (auto* list : {&apps_, &faces_}) {
        const auto found = std::find_if(list->begin(), list->end(), [&](const InstalledApp& app) {
            return app.packageName == packageName;
        });
        if (found == list->end()) {
            continue;
        }
        // A forced reason wins: forced kRemoved on a non-removable package answers 1 yet removes
        // nothing, and forced kNotRemovable on a removable one keeps it.
        const int reason = forced.value_or(found->removable ? kRemoved : kNotRemovable);
        if (reason == kRemoved && found->removable) {
            list->erase(found);
            publish();
            LG_INFO("kavowatch: uninstalled %s", packageName);
        }
        return reason;
    }
    // A package on neither list answers the forced reason if there is one, else kNotInstalled.
    return forced.value_or(kNotInstalled);
}

}  // namespace kavowatch
