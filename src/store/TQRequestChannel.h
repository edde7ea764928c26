#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/net/HTTPMessage.h"

class HCHTTPRequestOperation;
namespace platform::net {
class URLLoader;
}

// The one request channel of a page's flows (the store's web API, the sign-in): a request
// sent replaces the one on its way, which is cancelled and never heard of again, and nothing is
// heard once the channel is gone. Answers come on the main thread. Main thread.
class TQRequestChannel {
public:
    struct Answer {
        std::string url;  // as it was sent
        int status = 0;
        platform::Bytes body;
    };
    using Finished = std::function<void(const Answer& answer)>;
    using Failed = std::function<void(const std::string& reason)>;

    // anchors: what the servers are judged against (empty: the machine's); loader: the
    // process's when null. everyStatusAnswers: an error status is an answer like any other
    // (the body decides), not a failure.
    TQRequestChannel(std::vector<platform::Bytes> anchors, platform::net::URLLoader* loader,
                     bool everyStatusAnswers);
    ~TQRequestChannel();
    TQRequestChannel(const TQRequestChannel&) = delete;
    TQRequestChannel& operator=(const TQRequestChannel&) = delete;

    // Sends with the bounds of a call; one of the two blocks is called once, unless another
    // request or the channel's end comes first.
    void send(platform::net::URLRequest request, Finished finished, Failed failed);
    [[nodiscard]] bool inFlight() const { return request_ != nullptr; }

private:
    std::vector<platform::Bytes> anchors_;
    platform::net::URLLoader* loader_;
    bool everyStatusAnswers_;
    std::shared_ptr<HCHTTPRequestOperation> request_;
    std::shared_ptr<TQRequestChannel*> self_;
};
