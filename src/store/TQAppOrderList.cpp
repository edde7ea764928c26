/*
 * Reads the current watch's application order from Documents/<model>/apporderlist.xml and writes
 * entries back as the document the watch takes. On reading, an item is kept only when its package
 * is a safe path component and names an application of the given list. The model number must pass
 * TQUtils::isSafePathComponent before it names any folder, and each package name must pass before
 * it names an icon file or an item written out. moved and TQAppPages work only on indices and
 * sizes, for the layout's reordering and paging.
 */
#include "store/TQAppOrderList.h"

#include <cerrno>
#include <utility>

#include "link/TQXMLParser.h"
#include "logging/LGLog.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Utf8.h"
#include "platform/foundation/XmlParser.h"
#include "store/TQAppManager.h"
#include "utils/TQUtils.h"

using platform::Value;

namespace {

// Both the order document's names and the application list's names are trimmed this way before
// join compares them.
std::string trimmed(std::string_view text) {
    return std::string(TQUtils::trimmedWhiteSpaceAndNewlines(text));
}

// The trimmed "text" of an element of the parser's form; "" when it has none.
std::string textOf(const Value& element, std::string_view name) {
    // A missing child, or text that is no string, gives "" rather than failing.
    const std::string* text = element[name]["text"].stringIf();
    return text != nullptr ? trimmed(*text) : std::string();
}

// One item parses as the item itself, several as an array.
std::vector<Value> itemsOf(const Value& parent) {
    // The parser gives a dictionary for a single "item" and an array for several; anything else,
    // including no item at all, gives no items.
    const Value& items = parent["item"];
    if (const platform::Array* many = items.arrayIf()) {
        return {many->begin(), many->end()};
    }
    if (items.isDictionary()) {
        return {items};
    }
    return {};
}

// Linear search: the first application whose trimmed PackageName equals packageName exactly wins,
// so letter case matters here.
const Value* applicationNamed(std::span<const Value> appItems, std::string_view packageName) {
    for (const Value& app : appItems) {
        if (textOf(app, "PackageName") == packageName) {
            return &app;
        }
    }
    return nullptr;
}

void appendElement(std::string& xml, std::string_view name, std::string_view text) {
    xml.append("<").append(name).append(">");
    platform::xml::appendEscapedText(xml, text);
    xml.append("</").append(name).append(">");
}

// A model number that fails TQUtils::isSafePathComponent counts as none, so read, save and
// iconFolder build paths only from one that passes.
std::optional<std::string> safeModelNumber() {
    const auto model = TQAppManager::modelNumber();
    if (!model || !TQUtils::isSafePathComponent(*model)) {
        return std::nullopt;
    }
    return model;
}

}  // namespace

std::vector<TQAppOrderEntry> TQAppOrderList::join(std::string_view orderXml,
                                                  std::span<const Value> appItems,
                                                  const std::filesystem::path& iconFolder) {
    const auto parsed =
        TQXMLParser::dictionaryForXMLString(TQUtils::trimmedWhiteSpaceAndNewlines(orderXml));
    if (!parsed) {
        LG_WARN("[Apps layout]: %s does not parse; no applications in order", kFileName);
        return {};
    }
    const Value document(std::move(*parsed));
    std::vector<TQAppOrderEntry> entries;
    // The document's order is kept, and a package listed twice gives two entries.
    for (const Value& item : itemsOf(document["data"])) {
        std::string packageName = textOf(item, "packageName");
        // The icon check comes first, so an unsafe package is skipped even when it is installed.
        const auto icon = iconPath(iconFolder, packageName);
        if (!icon) {
            LG_WARN("[Apps layout]: skipping the package \"%@\", no file name",
                    TQUtils::printableForLog(packageName));
            continue;
        }
        const Value* app = applicationNamed(appItems, packageName);
        if (app == nullptr) {
            LG_VERBOSE("[Apps layout]: %@ is not installed", packageName);
            continue;
        }
        entries.push_back({.appTitle = textOf(*app, "AppName"),
                           .packageName = std::move(packageName),
                           .className = textOf(*app, "ClassName"),
                           .iconPath = *icon});
    }
    return entries;
}

std::vector<TQAppOrderEntry> TQAppOrderList::read(std::span<const Value> appItems) {
    const auto model = safeModelNumber();
    if (!model) {
        LG_INFO("[Apps layout]: no watch model to read the order of");
        return {};
    }
    const auto path = platform::Container::current().documents() / *model / kFileName;
    auto text = platform::fs::readFile(path, kMaxDocumentBytes);
    if (!text) {
        // A missing file just means the watch has no saved order, so only other errors are logged.
        if (text.error().code != ENOENT) {
            LG_WARN("[Apps layout]: %s unreadable: %@", kFileName, text.error().message);
        }
        return {};
    }
    // Checked before parsing, so only UTF-8 text reaches the XML parser.
    if (!platform::isValidUtf8(*text)) {
        LG_WARN("[Apps layout]: %s is not UTF-8", kFileName);
        return {};
    }
    // iconFolder has a value here, since it rests on the same model-number check that just passed.
    return join(*text, appItems, *iconFolder());
}

std::string TQAppOrderList::document(std::span<const TQAppOrderEntry> entries) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<data>";
    appendElement(xml, "itemperPage", std::to_string(kItemsPerPage));
    for (const TQAppOrderEntry& entry : entries) {
        const std::string packageName = trimmed(entry.packageName);
        // An entry whose trimmed package fails the check is dropped, matching the skip on reading;
        // className is written as trimmed text, whatever it holds.
        if (!TQUtils::isSafePathComponent(packageName)) {
            continue;
        }
        xml += "<item>";
        appendElement(xml, "packageName", packageName);
        appendElement(xml, "className", trimmed(entry.className));
        xml += "</item>";
    }
    xml += "</data>";
    return xml;
}

platform::Result<void> TQAppOrderList::save(std::string_view document) {
    return TQUtils::saveXml(document, safeModelNumber().value_or(""), kFileName);
}

std::optional<std::filesystem::path> TQAppOrderList::iconFolder() {
    const auto model = safeModelNumber();
    if (!model) {
        return std::nullopt;
    }
    return platform::Container::current().documents() / *model / TQAppManager::kAppIconsFolder;
}

std::optional<std::filesystem::path> TQAppOrderList::iconPath(const std::filesystem::path& folder,
                                                              std::string_view packageName) {
    if (!TQUtils::isSafePathComponent(packageName)) {
        return std::nullopt;
    }
    return folder / (std::string(packageName) + ".png");
}

std::vector<TQAppOrderEntry> TQAppOrderList::moved(std::vector<TQAppOrderEntry> entries,
                                                   std::size_t from, std::size_t to) {
    // Indices out of range, or from equal to to, give the vector back unchanged.
    if (from >= entries.size() || to >= entries.size() || from == to) {
        return entries;
    }
    // The entry is taken out before it is inserted, so to counts in the shortened vector and
    // becomes the entry's index in the result: moving 0 to 2 in [a,b,c,d] gives [b,c,a,d].
    TQAppOrderEntry entry = std::move(entries[from]);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(from));
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(to), std::move(entry));
    return entries;
}

TQAppPages TQAppPages::of(std::size_t entries) {
    const auto perPage = static_cast<std::size_t>(TQAppOrderList::kItemsPerPage);
    if (entries == 0) {
        return {};
    }
    // A partial last page adds one page: 17 entries at 8 per page give 2 + 1 = 3 pages with 1 on
    // the last; 16 give 2 pages with a full last page of 8.
    const std::size_t rest = entries % perPage;
    return {.pages = entries / perPage + (rest == 0 ? 0 : 1),
            .onLastPage = rest == 0 ? perPage : rest};
}

// Zero-based page of an entry index; with slotOf, index 8 is page 1, slot 0.
std::size_t TQAppPages::pageOf(std::size_t index) {
    return index / static_cast<std::size_t>(TQAppOrderList::kItemsPerPage);
}

std::size_t TQAppPages::slotOf(std::size_t index) {
    return index % static_cast<std::size_t>(TQAppOrderList::kItemsPerPage);
}
