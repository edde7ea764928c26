/*
 * Decides whether to accept a server's certificate chain by combining the platform's own
 * evaluation with optional pinning, either to whole certificates or to their public keys. Pins
 * come from the caller or from the ".cer" files in the program folder, which are read once.
 * Duplicate pins are dropped when they are set, and their keys are derived at that point, so each
 * evaluation only compares bytes. evaluateServerTrust first sets the trust policy and evaluates
 * the chain. In Certificate mode it then evaluates again with the pins as the only anchors and
 * requires a pin on the built chain; in PublicKey mode it requires a chain key that is among the
 * pinned keys.
 */
#include "http/HCSecurityPolicy.h"

#include <algorithm>
#include <system_error>

#include "logging/LGLog.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/LoadedModule.h"

using platform::Bytes;
using platform::net::ServerTrust;
using platform::net::TrustPolicy;

namespace {

// The keys of the chain the last evaluation built, so a pinned anchor the server never sends
// counts, and a pinned certificate merely tacked onto the sent chain does not.
std::vector<Bytes> publicKeysOfChain(const ServerTrust& trust) {
    // A certificate whose key cannot be extracted adds nothing, so it can neither match a pin nor
    // cause a rejection by itself.
    std::vector<Bytes> keys;
    for (const Bytes& certificate : trust.certificates()) {
        if (auto key = platform::net::publicKeyOfCertificate(certificate)) {
            keys.push_back(std::move(*key));
        }
    }
    return keys;
}

}  // namespace

HCSecurityPolicy::HCSecurityPolicy() = default;

std::vector<Bytes> HCSecurityPolicy::certificatesInFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // The error_code overload never throws: a missing or unreadable folder yields no entries and
    // so an empty list. The extension match is exact, so ".CER" files are left out.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".cer") {
            files.push_back(entry.path());
        }
    }
    // Sorting by path makes the order of the pins independent of the order in which the directory
    // lists its files.
    std::sort(files.begin(), files.end());
    std::vector<Bytes> certificates;
    for (const auto& file : files) {
        // A certificate is a few kilobytes; anything far larger is not one.
        if (auto contents = platform::fs::readFile(file, 1 << 20)) {
            certificates.emplace_back(contents->begin(), contents->end());
        }
    }
    return certificates;
}

const std::vector<Bytes>& HCSecurityPolicy::defaultPinnedCertificates() {
    // Computed once, on the first call, by a thread-safe static initialisation; it stays empty
    // when the program folder is unknown.
    static const std::vector<Bytes> certificates = [] {
        const auto folder = platform::programFolder();
        return folder.empty() ? std::vector<Bytes>{} : certificatesInFolder(folder);
    }();
    return certificates;
}

HCSecurityPolicy HCSecurityPolicy::defaultPolicy() {
    return HCSecurityPolicy();
}

// Unlike defaultPolicy, which pins nothing, this loads the program folder's certificates as pins.
HCSecurityPolicy HCSecurityPolicy::policyWithPinningMode(HCSSLPinningMode mode) {
    HCSecurityPolicy policy;
    policy.setSSLPinningMode(mode);
    policy.setPinnedCertificates(defaultPinnedCertificates());
    return policy;
}

// An absent list clears both the certificates and the keys. Duplicates keep their first
// occurrence, so [A, B, A] becomes [A, B]. A certificate without an extractable key still pins in
// Certificate mode but adds no key, so there can be fewer keys than certificates.
void HCSecurityPolicy::setPinnedCertificates(std::optional<std::vector<Bytes>> certificates) {
    pinnedPublicKeys_.clear();
    if (!certificates) {
        pinnedCertificates_.reset();
        return;
    }
    std::vector<Bytes> unique;
    for (auto& certificate : *certificates) {
        if (std::find(unique.begin(), unique.end(), certificate) == unique.end()) {
            unique.push_back(std::move(certificate));
        }
    }
    for (const Bytes& certificate : unique) {
        if (auto key = platform::net::publicKeyOfCertificate(certificate)) {
            pinnedPublicKeys_.push_back(std::move(*key));
        }
    }
    pinnedCertificates_ = std::move(unique);
}

bool HCSecurityPolicy::evaluateServerTrust(ServerTrust& trust) const {
    return evaluateServerTrust(trust, std::nullopt);
}

bool HCSecurityPolicy::evaluateServerTrust(ServerTrust& trust,
                                           const std::optional<std::string>& domain) const {
    const bool noPins = !pinnedCertificates_ || pinnedCertificates_->empty();
    // Allowing invalid certificates while still checking the host name is refused outright unless
    // a pinning mode with at least one pin gives the chain something to anchor to.
    if (domain && allowInvalidCertificates_ && validatesDomainName_ &&
        (mode_ == HCSSLPinningMode::None || noPins)) {
        LG_VERBOSE(
            "In order to validate a domain name for self signed certificates, you MUST use "
            "pinning.");
        return false;
    }
    // The host name is checked only when validatesDomainName_ is set; the basic policy checks the
    // chain alone.
    trust.setPolicy(validatesDomainName_ ? TrustPolicy::ssl(domain) : TrustPolicy::basic());
    if (mode_ == HCSSLPinningMode::None) {
        // Without pinning, allowing invalid certificates accepts any chain; otherwise the
        // platform's verdict is final.
        return allowInvalidCertificates_ || platform::net::isTrusted(trust.evaluate());
    }
    // In both pinning modes, a chain the platform rejects gets past this point only when invalid
    // certificates are allowed; the pins decide after that.
    if (!platform::net::isTrusted(trust.evaluate()) && !allowInvalidCertificates_) {
        return false;
    }
    switch (mode_) {
        case HCSSLPinningMode::Certificate: {
            // Only pins that parse as certificates become anchors, and the second evaluation must
            // build a path to one of them.
            std::vector<Bytes> anchors;
            for (const Bytes& pinned : pinnedCertificates_.value_or(std::vector<Bytes>{})) {
                if (platform::net::isCertificate(pinned)) {
                    anchors.push_back(pinned);
                }
            }
            trust.setAnchorCertificates(anchors);
            if (!platform::net::isTrusted(trust.evaluate())) {
                return false;
            }
            // The path that reached a pin, that pin included.
            const std::vector<Bytes>& chain = trust.certificates();
            const auto pinned = pinnedCertificates_.value_or(std::vector<Bytes>{});
            return std::any_of(chain.begin(), chain.end(), [&](const Bytes& certificate) {
                return std::find(pinned.begin(), pinned.end(), certificate) != pinned.end();
            });
        }
        case HCSSLPinningMode::PublicKey: {
            // Uses the chain built by the evaluation above, without re-anchoring. With no pinned
            // keys the search finds nothing and the server is rejected.
            const std::vector<Bytes> keys = publicKeysOfChain(trust);
            return std::any_of(keys.begin(), keys.end(), [&](const Bytes& key) {
                return std::find(pinnedPublicKeys_.begin(), pinnedPublicKeys_.end(), key) !=
                       pinnedPublicKeys_.end();
            });
        }
        case HCSSLPinningMode::None:
            break;
    }
    // Reached only for None, which returned earlier.
    return false;
}
