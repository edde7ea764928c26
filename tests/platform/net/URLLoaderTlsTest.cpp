/*
 * Checks how URLLoader treats libcurl's TLS backend. Only an OpenSSL backend is accepted. A loader
 * on any other backend fails every transfer before sending it. A backend that refuses one TLS
 * option fails the transfer with that option named. EndClient and load() turn the loader's
 * asynchronous completion into a blocking call for the test thread.
 */
#include <gtest/gtest.h>

#include <future>

#include "platform/net/CurlLibrary.h"
#include "platform/net/URLLoader.h"
#include "support/LibraryTables.h"
#include "support/LoopbackServer.h"

namespace platform::net {
namespace {

using testing_support::LoopbackServer;

// Hands the transfer's end to the test thread.
class EndClient final : public TransferClient {
public:
    // The promise can be set only once, since a second set_value throws, so each EndClient serves
    // a single transfer.
    void didComplete(const std::optional<URLError>& error,
                     const std::optional<std::filesystem::path>& /*file*/) override {
        ended_.set_value(error);
    }
    // Blocks the calling thread until didComplete runs, then returns its error, or nullopt on
    // success.
    std::optional<URLError> end() { return ended_.get_future().get(); }

private:
    std::promise<std::optional<URLError>> ended_;
};

std::optional<URLError> load(URLLoader& loader, const std::string& url) {
    URLRequest request;
    request.url = url;
    // A fresh client per call keeps the one-shot promise valid.
    auto client = std::make_shared<EndClient>();
    loader.start(request, {}, client);
    return client->end();
}

TEST(URLLoaderTlsTest, OnlyTheOpenSslBackendRunsURLLoading) {
    struct Case {
        const char* name;
        bool available;
    };
    // Each row pairs a backend name with whether loading may run; only the OpenSSL name passes,
    // and an empty name counts as unavailable.
    for (const Case each : {Case{"OpenSSL/3.0.11", true}, Case{"GnuTLS/3.7.9", false},
                            Case{"mbedTLS/2.28.3", false}, Case{"", false}}) {
        // The second field is left empty here; the last test fills it with a TLS option the
        // backend is to refuse.
        const auto reason = TlsBackend{each.name, ""}.unavailableReason();
        EXPECT_EQ(!reason, each.available) << each.name;
        if (reason) {
            EXPECT_NE(reason->find("URL loading is unavailable"), std::string::npos) << *reason;
        }
    }
    // The machine's libcurl is the one the program needs.
    EXPECT_FALSE(TlsBackend::ofLibcurl().unavailableReason());
}

// libcurl is loaded when a transfer first needs it: one that is missing says so.
TEST(URLLoaderTlsTest, LibcurlLoadsWhenFirstWanted) {
    testing_support::expectLoadsWholeAndNamesAMissingLibrary<CurlLibrary>();
    // A default loader must report no reason, because the other URL tests load through it.
    EXPECT_FALSE(URLLoader().unavailableReason());
}

TEST(URLLoaderTlsTest, ALoaderOnAnotherBackendEndsEveryTransferWithTheReason) {
    LoopbackServer server;
    // A GnuTLS backend makes the loader unavailable. The transfer must end with
    // cannotLoadFromNetwork carrying that same reason, and the server must see no request.
    URLLoader loader(TlsBackend{"GnuTLS/3.7.9", ""});
    ASSERT_TRUE(loader.unavailableReason());
    const auto error = load(loader, server.url("/echo"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, urlerror::cannotLoadFromNetwork);
    EXPECT_EQ(error->message, *loader.unavailableReason());
    EXPECT_TRUE(server.received().empty());
}

TEST(URLLoaderTlsTest, ARefusedTlsOptionFailsTheTransferUnsent) {
    const auto server = LoopbackServer::https();
    for (const char* option : {"CURLOPT_SSL_VERIFYPEER", "CURLOPT_SSL_SESSIONID_CACHE",
                               "CURLOPT_SSL_CTX_FUNCTION", "CURLOPT_SSL_CTX_DATA"}) {
        // Keeping the real backend name leaves the loader available, while the option field makes
        // that one TLS option fail. Each transfer must end as secureConnectionFailed with the
        // option's name in the message.
        URLLoader loader(TlsBackend{TlsBackend::ofLibcurl().name, option});
        const auto error = load(loader, server->url("/echo"));
        ASSERT_TRUE(error) << option;
        EXPECT_EQ(error->code, urlerror::secureConnectionFailed) << option;
        EXPECT_NE(error->message.find(option), std::string::npos) << error->message;
    }
    // All four transfers failed before any request went out, so the server received nothing.
    EXPECT_TRUE(server->received().empty());
}

}  // namespace
}  // namespace platform::net
