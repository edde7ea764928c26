#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

// One application as the applications layout shows it: its name and class from the watch's
// application list, its package from the order document, and where its icon file would be.
struct TQAppOrderEntry {
    std::string appTitle;
    std::string packageName;
    std::string className;
    std::filesystem::path iconPath;

    friend bool operator==(const TQAppOrderEntry&, const TQAppOrderEntry&) = default;
};

// The current watch's application order, Documents/<model number>/"apporderlist.xml": read
// into entries joined with the application list, and written back as the document the watch
// takes. Names are XML text both ways. The package name names the icon file, so an item whose
// package is no safe path component is skipped on reading and on writing alike.
class TQAppOrderList {
public:
    static constexpr const char* kFileName = "apporderlist.xml";
    static constexpr int kItemsPerPage = 8;
    // A watch's few dozen applications take a few kilobytes.
    static constexpr std::size_t kMaxDocumentBytes = std::size_t{1} << 20;

    TQAppOrderList() = delete;

    // The items of orderXml that name an application of appItems (TQAppManager::appItems'
    // form), in the document's order; an item naming no listed application is skipped. Icons
    // lie in iconFolder. A document that does not parse gives nothing (and a log line).
    [[nodiscard]] static std::vector<TQAppOrderEntry> join(
        std::string_view orderXml, std::span<const platform::Value> appItems,
        const std::filesystem::path& iconFolder);
    // The current watch's file joined with appItems; nothing without a usable model number
    // or file.
    [[nodiscard]] static std::vector<TQAppOrderEntry> read(
        std::span<const platform::Value> appItems);

    // The document: the declaration, one line feed, then "<data>" with the items per page and
    // one "item" per entry, without other white space.
    [[nodiscard]] static std::string document(std::span<const TQAppOrderEntry> entries);
    // Writes the document as the current watch's file.
    static platform::Result<void> save(std::string_view document);

    // Documents/<model number>/AppIcons of the current watch; nothing without a safe model
    // number.
    [[nodiscard]] static std::optional<std::filesystem::path> iconFolder();
    // folder/<package>.png; nothing for a package that is no safe path component.
    [[nodiscard]] static std::optional<std::filesystem::path> iconPath(
        const std::filesystem::path& folder, std::string_view packageName);

    // entries with the one at from moved to to; unchanged when either is out of range.
    [[nodiscard]] static std::vector<TQAppOrderEntry> moved(std::vector<TQAppOrderEntry> entries,
                                                            std::size_t from, std::size_t to);
};

// The layout's pages of TQAppOrderList::kItemsPerPage icons.
struct TQAppPages {
    std::size_t pages = 0;
    // Icons on the last page; 0 without pages.
    std::size_t onLastPage = 0;

    [[nodiscard]] static TQAppPages of(std::size_t entries);
    [[nodiscard]] static std::size_t pageOf(std::size_t index);
    [[nodiscard]] static std::size_t slotOf(std::size_t index);

    friend bool operator==(const TQAppPages&, const TQAppPages&) = default;
};
