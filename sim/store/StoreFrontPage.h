#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/store/StoreCatalogue.h"

// The store's web site as the phone's store screen shows it: one page listing the catalogue,
// whose links talk to the phone through the "kavomanager://" bridge, and whose functions the
// phone calls back (setInstalled, cancelInstalling).
namespace kavostore {

struct StoreFrontEntry {
    StoreApp app;
    // Absolute, where the phone downloads from.
    std::string packageURL;
    std::string iconURL;
    // The icon as the page shows it, from the page's own side.
    std::string iconPath;
    std::uint64_t packageSize = 0;
};

struct StoreFrontPage {
    std::string title = "Quorvel Apps";
    std::string cID;
    // Absolute; what the "open in browser" link leads to.
    std::string helpURL;
    // The row of the product or package the page was opened for stands out.
    std::string chosenProductId;
    std::string chosenPackage;
    std::vector<StoreFrontEntry> entries;
};

// The privileges the page-wide sign-in links ask about.
[[nodiscard]] std::vector<std::string> pageWidePrivileges();

// kavomanager://Download?url=..&size=..&icon=..&title=..&appID=..
[[nodiscard]] std::string installLink(const StoreFrontEntry& entry);
// kavomanager://Permissions?cID=..&code=..&loginRequired=..; the names joined by "||", then
// percent-encoded as one text.
[[nodiscard]] std::string permissionsLink(std::string_view cID,
                                          std::span<const std::string> privileges,
                                          std::string_view loginRequired);
// kavomanager://OpenBrowser?url=.. with the address encoded twice, as the store writes it.
[[nodiscard]] std::string openBrowserLink(std::string_view url);

[[nodiscard]] std::string mainPageHtml(const StoreFrontPage& page);
[[nodiscard]] std::string helpPageHtml(std::string_view title);

}  // namespace kavostore
