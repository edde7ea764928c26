#pragma once

#include <string>
#include <string_view>

namespace platform {
class UserDefaults;
}

// Where the carrier manages number sync for the signed-in subscriber: its log-in page
// ("<address>/myatt/") with the number-sync view named in the fragment
// ("#/passthrough/manageNumberSync"). The carrier's web address is a user setting, so that a
// test or a trial run can put a stand-in for the carrier on this machine.
class TQNumberSyncCarrierPage {
public:
    TQNumberSyncCarrierPage() = delete;

    // "host[:port]" or "scheme://host[:port][/path]"; a bare host is reached over HTTPS.
    static constexpr const char* kAddressKey = "kavo.carrier.webAddress";
    static constexpr const char* kDefaultAddress = "https://www.atnt.example";

    // The page's URL on the address: HTTPS, but for a plain "http://" address on this machine's
    // loopback (a stand-in without a certificate); each path and fragment component
    // percent-encoded. An address that is no web address gives the default's page.
    [[nodiscard]] static std::string url(std::string_view address);
    // The same for the address the user setting names, else the default.
    [[nodiscard]] static std::string url(const platform::UserDefaults& defaults);
};
