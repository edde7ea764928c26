#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/net/URLLoader.h"
#include "sim/store/StoreCertificate.h"
#include "sim/store/StoreServer.h"
#include "support/LoopWait.h"
#include "support/TempDir.h"

namespace kavostore_test {

struct HttpAnswer {
    int status = 0;
    std::string contentType;
    std::string body;
    std::optional<platform::net::URLError> error;
};

// Plain requests to the simulated store, one at a time: the loader's thread carries them and
// the test's loop turns until each has ended (bounded).
class StoreHttp {
public:
    explicit StoreHttp(std::vector<platform::Bytes> anchors) : anchors_(std::move(anchors)) {}

    HttpAnswer get(std::string url, platform::net::HTTPHeaders headers = {}) {
        platform::net::URLRequest request;
        request.url = std::move(url);
        request.headers = std::move(headers);
        return send(std::move(request));
    }
    // A form body, sent as it is given.
    HttpAnswer post(std::string url, std::string_view form) {
        platform::net::URLRequest request;
        request.url = std::move(url);
        request.method = "POST";
        request.headers.set("Content-Type", "application/x-www-form-urlencoded");
        request.body = platform::Bytes(form.begin(), form.end());
        return send(std::move(request));
    }
    HttpAnswer send(platform::net::URLRequest request) {
        auto client = std::make_shared<Collect>(loop_);
        platform::net::TransferOptions options;
        options.anchorCertificates = anchors_;
        loader_.start(std::move(request), std::move(options), client);
        const bool ended = testing_support::runLoopUntil(
            loop_, [&] { return client->ended; }, 30);
        EXPECT_TRUE(ended) << "no answer in time";
        return client->answer;
    }

private:
    // Written on the loader's thread; read by the test once the end has come through the loop.
    class Collect final : public platform::net::TransferClient,
                          public std::enable_shared_from_this<Collect> {
    public:
        explicit Collect(platform::RunLoop& loop) : loop_(loop) {}
        void didReceiveResponse(const platform::net::URLResponse& response) override {
            answer.status = response.statusCode;
            answer.contentType = response.headers.get("Content-Type").value_or("");
        }
        void didReceiveData(std::span<const std::uint8_t> bytes) override {
            answer.body.append(bytes.begin(), bytes.end());
        }
        void didComplete(const std::optional<platform::net::URLError>& error,
                         const std::optional<std::filesystem::path>&) override {
            answer.error = error;
            loop_.post([self = shared_from_this()] { self->ended = true; });
        }

        HttpAnswer answer;
        bool ended = false;

    private:
        platform::RunLoop& loop_;
    };

    // Before the loader, which tells its clients their end as it goes.
    platform::RunLoop loop_{platform::RunLoop::Clock::real};
    std::vector<platform::Bytes> anchors_;
    platform::net::URLLoader loader_;
};

// The default catalogue's store on loopback, its HTTPS side with the certificate the store
// makes for itself, and a client that trusts only that certificate.
struct SecureStore {
    SecureStore() : SecureStore(kavostore::defaultCatalogue()) {}
    explicit SecureStore(std::vector<kavostore::StoreApp> catalogue)
        : certificate(kavostore::makeStoreCertificate().value()),
          store(
              kavostore::StoreServer::start(std::move(catalogue), folder.path() / "store").value()),
          http({certificate.certificateDer}) {
        EXPECT_TRUE(store->serveSecurely(certificate.identity).ok());
    }

    testing_support::TempDir folder;
    kavostore::StoreCertificate certificate;
    std::unique_ptr<kavostore::StoreServer> store;
    StoreHttp http;
};

}  // namespace kavostore_test
