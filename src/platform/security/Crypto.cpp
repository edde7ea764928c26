#include "platform/security/Crypto.h"

#include <climits>
#include <memory>

#include "platform/security/CryptoLibrary.h"

namespace platform::crypto {

namespace {

std::optional<Bytes> run(const CryptoLibrary& ssl, Operation operation,
                         std::span<const std::uint8_t> key16, std::span<const std::uint8_t> iv16,
                         std::span<const std::uint8_t> input) {
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(ssl.cipherContextFree)> context(
        ssl.cipherContextNew(), ssl.cipherContextFree);
    if (!context) {
        return std::nullopt;
    }
    const int encrypt = operation == Operation::Encrypt ? 1 : 0;
    if (ssl.cipherInit(context.get(), ssl.aes128Cbc(), nullptr, key16.data(), iv16.data(),
                       encrypt) != 1) {
        return std::nullopt;
    }
    // Padding adds at most one block; decryption never grows.
    Bytes output(input.size() + kAesBlockSize);
    int updated = 0;
    if (ssl.cipherUpdate(context.get(), output.data(), &updated, input.data(),
                         static_cast<int>(input.size())) != 1) {
        return std::nullopt;
    }
    int finished = 0;
    if (ssl.cipherFinal(context.get(), output.data() + updated, &finished) != 1) {
        return std::nullopt;
    }
    output.resize(static_cast<std::size_t>(updated) + static_cast<std::size_t>(finished));
    return output;
}

// The one-shot digest cannot fail short of an allocation failure or a missing library, which
// the zeroed digest then stands for.
template <std::size_t Size>
std::array<std::uint8_t, Size> digestOf(std::span<const std::uint8_t> input,
                                        decltype(&CryptoLibrary::md5) kind) {
    std::array<std::uint8_t, Size> digest{};
    const CryptoLibrary* ssl = CryptoLibrary::available();
    if (ssl == nullptr) {
        return digest;
    }
    unsigned int length = 0;
    if (ssl->digest(input.data(), input.size(), digest.data(), &length, (ssl->*kind)(), nullptr) !=
        1) {
        ssl->clearError();
        digest.fill(0);
    }
    return digest;
}

}  // namespace

std::optional<Bytes> aes128Cbc(Operation operation, std::span<const std::uint8_t> key16,
                               std::span<const std::uint8_t> iv16,
                               std::span<const std::uint8_t> input) {
    // The cipher counts in int; anything near that size is not a message this program sends.
    if (key16.size() != kAes128KeySize || iv16.size() != kAesBlockSize ||
        input.size() > static_cast<std::size_t>(INT_MAX) - kAesBlockSize) {
        return std::nullopt;
    }
    const CryptoLibrary* ssl = CryptoLibrary::available();
    if (ssl == nullptr) {
        return std::nullopt;
    }
    auto output = run(*ssl, operation, key16, iv16, input);
    if (!output) {
        // A failure leaves entries on this thread's error queue; they must not be blamed on
        // whichever unrelated call looks at the queue next.
        ssl->clearError();
    }
    return output;
}

std::array<std::uint8_t, kMd5DigestSize> md5(std::span<const std::uint8_t> input) {
    return digestOf<kMd5DigestSize>(input, &CryptoLibrary::md5);
}

std::array<std::uint8_t, kSha1DigestSize> sha1(std::span<const std::uint8_t> input) {
    return digestOf<kSha1DigestSize>(input, &CryptoLibrary::sha1);
}

}  // namespace platform::crypto
