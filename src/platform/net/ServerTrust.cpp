/*
 * Turns DER certificate bytes into objects of the runtime-loaded crypto library and back, and
 * verifies a server's chain with them. evaluate parses the leaf, puts the anchors in a store and
 * the rest of the chain in an untrusted stack, sets partial-chain, purpose and host or IP on the
 * verification parameters, then verifies and keeps the chain it built as DER in evaluated_. Each
 * library object sits in a unique_ptr whose deleter calls the library's own free function through
 * the CryptoLibrary pointer, so every early return frees what was made so far.
 * systemAnchorCertificates reads the default certificate file once; isTrustedUnder runs an
 * SSL-policy evaluation with only the anchors it is given.
 */
#include "platform/net/ServerTrust.h"

#include <cstdio>
#include <memory>

#include "platform/net/CertificateDer.h"

namespace platform::net {

namespace {

using platform::crypto::CryptoLibrary;

// Frees with the library's call; what is held was made by it, so it is there.
template <typename T, auto CryptoLibrary::*Free>
struct Freed {
    // The library that made the object; every smart pointer here is built with {&ssl} so that the
    // deleter can reach the free call without a global.
    const CryptoLibrary* ssl;
    void operator()(T* held) const { (ssl->*Free)(held); }
};
using X509Ptr = std::unique_ptr<X509, Freed<X509, &CryptoLibrary::x509Free>>;
using StorePtr = std::unique_ptr<X509_STORE, Freed<X509_STORE, &CryptoLibrary::storeFree>>;
using StoreContextPtr =
    std::unique_ptr<X509_STORE_CTX, Freed<X509_STORE_CTX, &CryptoLibrary::storeContextFree>>;
struct StackFreed {
    const CryptoLibrary* ssl;
    void operator()(STACK_OF(X509) * stack) const { ssl->freeAll(stack); }
};
using StackPtr = std::unique_ptr<STACK_OF(X509), StackFreed>;

// x509FromDer moves cursor past the bytes it used, so comparing it with the end tells whether all
// of der was one certificate: 1200 bytes of which the certificate takes 1000 leave cursor 200
// short and give null.
X509Ptr fromDer(const CryptoLibrary& ssl, const Bytes& der) {
    const unsigned char* cursor = der.data();
    X509Ptr certificate(ssl.x509FromDer(nullptr, &cursor, static_cast<long>(der.size())), {&ssl});
    // Trailing bytes mean the data is something else that starts like a certificate.
    if (certificate && cursor != der.data() + der.size()) {
        return X509Ptr(nullptr, {&ssl});
    }
    return certificate;
}

// The parsed address is wanted only as a yes or no, so it is freed at once; a null result leaves
// an error on the library's queue, cleared so that a later call does not report it.
bool isIpAddress(const CryptoLibrary& ssl, const std::string& host) {
    ASN1_OCTET_STRING* address = ssl.ipAddress(host.c_str());
    if (address == nullptr) {
        ssl.clearError();
        return false;
    }
    ssl.octetStringFree(address);
    return true;
}

// Only revocation is fatal. Any other code, including the -1 that evaluate passes when
// verification fails yet reports X509_V_OK, is recoverable.
TrustResult resultFor(int verifyError) {
    switch (verifyError) {
        case X509_V_OK:
            return TrustResult::proceed;
        case X509_V_ERR_CERT_REVOKED:
            return TrustResult::fatalTrustFailure;
        default:
            return TrustResult::recoverableTrustFailure;
    }
}

}  // namespace

// The first call, with no output, gives the size; the second writes into the buffer and moves
// cursor. A length of zero or less gives empty bytes, which the anchor reader skips.
Bytes derOfCertificate(const CryptoLibrary& ssl, X509* certificate) {
    const int length = ssl.x509ToDer(certificate, nullptr);
    if (length <= 0) {
        return {};
    }
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    ssl.x509ToDer(certificate, &cursor);
    return der;
}

bool isCertificate(const Bytes& der) {
    const CryptoLibrary* ssl = CryptoLibrary::available();
    return ssl != nullptr && !der.empty() && fromDer(*ssl, der) != nullptr;
}

// Sizes the key's DER the same way as derOfCertificate: one call for the length, one to write.
std::optional<Bytes> publicKeyOfCertificate(const Bytes& der) {
    const CryptoLibrary* ssl = CryptoLibrary::available();
    if (ssl == nullptr) {
        return std::nullopt;
    }
    const X509Ptr certificate = fromDer(*ssl, der);
    if (!certificate) {
        return std::nullopt;
    }
    EVP_PKEY* key = ssl->x509PublicKey(certificate.get());
    if (key == nullptr) {
        ssl->clearError();
        return std::nullopt;
    }
    const int length = ssl->publicKeyToDer(key, nullptr);
    if (length <= 0) {
        return std::nullopt;
    }
    Bytes out(static_cast<std::size_t>(length));
    unsigned char* cursor = out.data();
    ssl->publicKeyToDer(key, &cursor);
    return out;
}

// systemAnchors_ stays true, so evaluate does not allow partial chains for these anchors.
ServerTrust::ServerTrust(std::vector<Bytes> chain, std::vector<Bytes> systemAnchors,
                         TrustPolicy policy)
    : chain_(std::move(chain)), anchors_(std::move(systemAnchors)), policy_(std::move(policy)) {}

// Clearing the flag makes evaluate set X509_V_FLAG_PARTIAL_CHAIN, so any of these anchors may end
// a path.
void ServerTrust::setAnchorCertificates(std::vector<Bytes> anchors) {
    anchors_ = std::move(anchors);
    systemAnchors_ = false;
}

// Reads the leaf of the chain as sent, not of the evaluated one.
std::optional<Bytes> ServerTrust::publicKey() const {
    if (chain_.empty()) {
        return std::nullopt;
    }
    return publicKeyOfCertificate(chain_.front());
}

TrustResult ServerTrust::evaluate() {
    // Cleared first so that an early return leaves certificates() showing the sent chain rather
    // than an older result.
    evaluated_.clear();
    const CryptoLibrary* ssl = CryptoLibrary::available();
    if (chain_.empty() || ssl == nullptr) {
        return TrustResult::otherError;
    }
    // Only a leaf that does not parse is an error; anchors and intermediates that do not parse are
    // skipped below.
    const X509Ptr leaf = fromDer(*ssl, chain_.front());
    if (!leaf) {
        return TrustResult::otherError;
    }
    const StorePtr store(ssl->storeNew(), {ssl});
    const StackPtr untrusted(reinterpret_cast<STACK_OF(X509)*>(ssl->stackNew()), {ssl});
    const StoreContextPtr context(ssl->storeContextNew(), {ssl});
    if (!store || !untrusted || !context) {
        return TrustResult::otherError;
    }
    for (const Bytes& anchor : anchors_) {
        if (const X509Ptr certificate = fromDer(*ssl, anchor)) {
            ssl->storeAdd(store.get(), certificate.get());
        }
    }
    // Index 0 is the leaf, given to the context on its own; the rest are untrusted intermediates
    // that verification may use to build a path.
    for (std::size_t i = 1; i < chain_.size(); ++i) {
        if (X509Ptr certificate = fromDer(*ssl, chain_[i])) {
            if (ssl->stackPush(reinterpret_cast<OPENSSL_STACK*>(untrusted.get()),
                               certificate.get()) > 0) {
                // Once pushed, the certificate belongs to the stack and is disposed of with it;
                // releasing it here keeps it from being freed twice. When the push fails, the
                // X509Ptr still frees it.
                certificate.release();
            }
        }
    }
    // The context must be bound to the store, leaf and intermediates before its parameters are
    // read below.
    if (ssl->storeContextInit(context.get(), store.get(), leaf.get(), untrusted.get()) != 1) {
        ssl->clearError();
        return TrustResult::otherError;
    }
    X509_VERIFY_PARAM* parameters = ssl->storeContextParameters(context.get());
    // An anchor set by the judge ends the path there even when it is not self-signed (a
    // pinned intermediate), as the platform's anchors do.
    if (!systemAnchors_) {
        ssl->setFlags(parameters, X509_V_FLAG_PARTIAL_CHAIN);
    }
    // A basic policy sets neither purpose nor name; an SSL policy with no host or an empty host
    // sets the purpose but accepts any name.
    if (policy_.kind == TrustPolicy::Kind::sslServer) {
        ssl->setPurpose(parameters, X509_PURPOSE_SSL_SERVER);
        if (policy_.host && !policy_.host->empty()) {
            // An IP literal is matched against the certificate's IP entries and anything else as a
            // DNS name; if the library will not take the name, the chain is not judged at all.
            const bool named =
                isIpAddress(*ssl, *policy_.host)
                    ? ssl->setIpAddress(parameters, policy_.host->c_str()) == 1
                    : ssl->setHost(parameters, policy_.host->c_str(), policy_.host->size()) == 1;
            if (!named) {
                return TrustResult::otherError;
            }
        }
    }
    const int verified = ssl->verify(context.get());
    const int error = ssl->storeContextError(context.get());
    // What verification built, up to the anchor; a failed one keeps what it got to.
    if (const StackPtr built(ssl->storeContextChain(context.get()), {ssl}); built) {
        for (int i = 0; i < ssl->count(built.get()); ++i) {
            evaluated_.push_back(derOfCertificate(*ssl, ssl->at(built.get(), i)));
        }
    }
    ssl->clearError();
    // A failed verify that left the error at X509_V_OK becomes -1, so it cannot map to proceed.
    return verified == 1 ? TrustResult::proceed : resultFor(error == X509_V_OK ? -1 : error);
}

const std::vector<Bytes>& systemAnchorCertificates() {
    // Never destroyed: the network thread, joined at exit, may judge a server while the
    // statics go.
    static const std::vector<Bytes>& anchors = *new std::vector<Bytes>([] {
        // Runs once, on the first call; a missing library or unreadable file gives an empty list
        // for the rest of the process.
        std::vector<Bytes> out;
        const CryptoLibrary* ssl = CryptoLibrary::available();
        if (ssl == nullptr) {
            return out;
        }
        FILE* file = std::fopen(ssl->defaultCertificateFile(), "r");
        if (file == nullptr) {
            return out;
        }
        // Reads PEM blocks one after another until none is left; the failed read at the end leaves
        // an error that clearError drops.
        while (X509* certificate = ssl->readPemCertificate(file, nullptr, nullptr, nullptr)) {
            if (Bytes der = derOfCertificate(*ssl, certificate); !der.empty()) {
                out.push_back(std::move(der));
            }
            // Each certificate is freed once its DER copy is taken.
            ssl->x509Free(certificate);
        }
        ssl->clearError();
        std::fclose(file);
        return out;
    }());
    return anchors;
}

bool isTrustedUnder(const std::vector<Bytes>& chain, const std::string& host,
                    const std::vector<Bytes>& anchors) {
    // Empty anchors would trust nothing, and an empty host would let any name pass, so both are
    // refused without evaluating.
    if (anchors.empty() || host.empty()) {
        return false;
    }
    ServerTrust trust(chain, {}, TrustPolicy::ssl(host));
    // Replacing the empty system anchors also turns on partial chains, so an intermediate given as
    // anchor can end the path.
    trust.setAnchorCertificates(anchors);
    return trust.evaluate() == TrustResult::proceed;
}

}  // namespace platform::net
