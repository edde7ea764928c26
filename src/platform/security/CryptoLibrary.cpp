#include "platform/security/CryptoLibrary.h"

namespace platform::crypto {

const char* const CryptoLibrary::kLibrary = KAVO_CRYPTO_LIBRARY;

void CryptoLibrary::bind(SymbolBinder& symbol) {
    symbol(initCrypto, "OPENSSL_init_crypto");
    symbol(threadStop, "OPENSSL_thread_stop");
    symbol(clearError, "ERR_clear_error");
    symbol(cipherContextNew, "EVP_CIPHER_CTX_new");
    symbol(cipherContextFree, "EVP_CIPHER_CTX_free");
    symbol(cipherInit, "EVP_CipherInit_ex");
    symbol(cipherUpdate, "EVP_CipherUpdate");
    symbol(cipherFinal, "EVP_CipherFinal_ex");
    symbol(aes128Cbc, "EVP_aes_128_cbc");
    symbol(digest, "EVP_Digest");
    symbol(md5, "EVP_md5");
    symbol(sha1, "EVP_sha1");
    symbol(x509FromDer, "d2i_X509");
    symbol(x509ToDer, "i2d_X509");
    symbol(x509Free, "X509_free");
    symbol(x509PublicKey, "X509_get0_pubkey");
    symbol(publicKeyToDer, "i2d_PUBKEY");
    symbol(ipAddress, "a2i_IPADDRESS");
    symbol(octetStringFree, "ASN1_OCTET_STRING_free");
    symbol(defaultCertificateFile, "X509_get_default_cert_file");
    symbol(readPemCertificate, "PEM_read_X509");
    symbol(storeNew, "X509_STORE_new");
    symbol(storeFree, "X509_STORE_free");
    symbol(storeAdd, "X509_STORE_add_cert");
    symbol(storeContextNew, "X509_STORE_CTX_new");
    symbol(storeContextFree, "X509_STORE_CTX_free");
    symbol(storeContextInit, "X509_STORE_CTX_init");
    symbol(storeContextParameters, "X509_STORE_CTX_get0_param");
    symbol(storeContextError, "X509_STORE_CTX_get_error");
    symbol(storeContextSetError, "X509_STORE_CTX_set_error");
    symbol(storeContextChain, "X509_STORE_CTX_get1_chain");
    symbol(storeContextUntrusted, "X509_STORE_CTX_get0_untrusted");
    symbol(storeContextCertificate, "X509_STORE_CTX_get0_cert");
    symbol(setFlags, "X509_VERIFY_PARAM_set_flags");
    symbol(setPurpose, "X509_VERIFY_PARAM_set_purpose");
    symbol(setIpAddress, "X509_VERIFY_PARAM_set1_ip_asc");
    symbol(setHost, "X509_VERIFY_PARAM_set1_host");
    symbol(verify, "X509_verify_cert");
    symbol(stackNew, "OPENSSL_sk_new_null");
    symbol(stackPush, "OPENSSL_sk_push");
    symbol(stackPop, "OPENSSL_sk_pop");
    symbol(stackCount, "OPENSSL_sk_num");
    symbol(stackValue, "OPENSSL_sk_value");
    symbol(stackFree, "OPENSSL_sk_free");
}

const Result<CryptoLibrary>& CryptoLibrary::initialised() {
    static const Result<CryptoLibrary>& library = []() -> const Result<CryptoLibrary>& {
        const auto& loaded = shared();
        if (loaded) {
            // Without OpenSSL's own clean-up at exit: loaded late, its exit handler would run
            // before the handlers of what was made earlier and still uses it (the network
            // thread, joined at exit), and pull its locks from under them.
            (void)loaded->initCrypto(OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
            // Reading the configuration leaves state on this thread, which a pool's worker
            // that is never joined would keep past the process's end.
            loaded->threadStop();
        }
        return loaded;
    }();
    return library;
}

void CryptoLibrary::freeAll(STACK_OF(X509) * stack) const {
    if (stack == nullptr) {
        return;
    }
    auto* untyped = reinterpret_cast<OPENSSL_STACK*>(stack);
    while (stackCount(untyped) > 0) {
        x509Free(static_cast<X509*>(stackPop(untyped)));
    }
    stackFree(untyped);
}

}  // namespace platform::crypto
