#pragma once

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/safestack.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "platform/foundation/LoadedModule.h"

namespace platform::crypto {

// The OpenSSL calls of the ciphers, the digests and server trust, loaded when one is first
// wanted: the library and its set-up cost the start a millisecond and more, and a start that
// fetches nothing uses none of them.
struct CryptoLibrary : LibraryTable<CryptoLibrary> {
    static const char* const kLibrary;
    static constexpr const char* kWhat = "OpenSSL's libcrypto";

    decltype(&OPENSSL_init_crypto) initCrypto = nullptr;
    decltype(&OPENSSL_thread_stop) threadStop = nullptr;
    decltype(&ERR_clear_error) clearError = nullptr;

    decltype(&EVP_CIPHER_CTX_new) cipherContextNew = nullptr;
    decltype(&EVP_CIPHER_CTX_free) cipherContextFree = nullptr;
    decltype(&EVP_CipherInit_ex) cipherInit = nullptr;
    decltype(&EVP_CipherUpdate) cipherUpdate = nullptr;
    decltype(&EVP_CipherFinal_ex) cipherFinal = nullptr;
    decltype(&EVP_aes_128_cbc) aes128Cbc = nullptr;
    decltype(&EVP_Digest) digest = nullptr;
    decltype(&EVP_md5) md5 = nullptr;
    decltype(&EVP_sha1) sha1 = nullptr;

    decltype(&d2i_X509) x509FromDer = nullptr;
    decltype(&i2d_X509) x509ToDer = nullptr;
    decltype(&X509_free) x509Free = nullptr;
    decltype(&X509_get0_pubkey) x509PublicKey = nullptr;
    decltype(&i2d_PUBKEY) publicKeyToDer = nullptr;
    decltype(&a2i_IPADDRESS) ipAddress = nullptr;
    decltype(&ASN1_OCTET_STRING_free) octetStringFree = nullptr;
    decltype(&X509_get_default_cert_file) defaultCertificateFile = nullptr;
    decltype(&PEM_read_X509) readPemCertificate = nullptr;

    decltype(&X509_STORE_new) storeNew = nullptr;
    decltype(&X509_STORE_free) storeFree = nullptr;
    decltype(&X509_STORE_add_cert) storeAdd = nullptr;
    decltype(&X509_STORE_CTX_new) storeContextNew = nullptr;
    decltype(&X509_STORE_CTX_free) storeContextFree = nullptr;
    decltype(&X509_STORE_CTX_init) storeContextInit = nullptr;
    decltype(&X509_STORE_CTX_get0_param) storeContextParameters = nullptr;
    decltype(&X509_STORE_CTX_get_error) storeContextError = nullptr;
    decltype(&X509_STORE_CTX_set_error) storeContextSetError = nullptr;
    decltype(&X509_STORE_CTX_get1_chain) storeContextChain = nullptr;
    decltype(&X509_STORE_CTX_get0_untrusted) storeContextUntrusted = nullptr;
    decltype(&X509_STORE_CTX_get0_cert) storeContextCertificate = nullptr;
    decltype(&X509_VERIFY_PARAM_set_flags) setFlags = nullptr;
    decltype(&X509_VERIFY_PARAM_set_purpose) setPurpose = nullptr;
    decltype(&X509_VERIFY_PARAM_set1_ip_asc) setIpAddress = nullptr;
    decltype(&X509_VERIFY_PARAM_set1_host) setHost = nullptr;
    decltype(&X509_verify_cert) verify = nullptr;

    // The stacks of certificates, through the untyped calls the typed macros stand for.
    decltype(&OPENSSL_sk_new_null) stackNew = nullptr;
    decltype(&OPENSSL_sk_push) stackPush = nullptr;
    decltype(&OPENSSL_sk_pop) stackPop = nullptr;
    decltype(&OPENSSL_sk_num) stackCount = nullptr;
    decltype(&OPENSSL_sk_value) stackValue = nullptr;
    decltype(&OPENSSL_sk_free) stackFree = nullptr;

    void bind(SymbolBinder& symbol);

    // The process's libcrypto, loaded and set up (its configuration read) once, by whichever
    // thread asks first, which keeps nothing of it; why not when it does not load.
    static const Result<CryptoLibrary>& initialised();
    // The same, or null when it does not load.
    static const CryptoLibrary* available() {
        const auto& loaded = initialised();
        return loaded ? &*loaded : nullptr;
    }

    // The certificates of a stack, by index; a null stack has none.
    [[nodiscard]] int count(const STACK_OF(X509) * stack) const {
        return stack == nullptr ? 0 : stackCount(reinterpret_cast<const OPENSSL_STACK*>(stack));
    }
    [[nodiscard]] X509* at(const STACK_OF(X509) * stack, int index) const {
        return static_cast<X509*>(stackValue(reinterpret_cast<const OPENSSL_STACK*>(stack), index));
    }
    // Frees the stack and every certificate on it.
    void freeAll(STACK_OF(X509) * stack) const;
};

}  // namespace platform::crypto
