/*
 * Sends one HTTP request at a time and reports each result to either a finished or a failed
 * callback. Each send cancels the operation already under way and stores the new one in request_.
 * The callbacks keep only a weak pointer to a shared cell that holds the channel, and the
 * destructor clears that cell. A result is therefore dropped when its request was replaced, or
 * when the channel is gone.
 */
#include "store/TQRequestChannel.h"

#include <utility>

#include "http/HCHTTPRequestOperation.h"
#include "http/HCURLResponseSerialization.h"

TQRequestChannel::TQRequestChannel(std::vector<platform::Bytes> anchors,
                                   platform::net::URLLoader* loader, bool everyStatusAnswers)
    : anchors_(std::move(anchors)),
      loader_(loader),
      everyStatusAnswers_(everyStatusAnswers),
      self_(std::make_shared<TQRequestChannel*>(this)) {}

TQRequestChannel::~TQRequestChannel() {
    *self_ = nullptr;
    if (request_) {
        request_->cancel();
    }
}

void TQRequestChannel::send(platform::net::URLRequest request, Finished finished, Failed failed) {
    request.limits = platform::net::TransferLimits::call();
    if (request_) {
        request_->cancel();
    }
    // Copied before request is moved into the operation, so the answer reports the URL as it was
    // sent.
    const std::string url = request.url;
    request_ = HCHTTPRequestOperation::make(std::move(request), loader_);
    request_->setAnchorCertificates(anchors_);
    if (everyStatusAnswers_) {
        auto serializer = std::make_shared<HCHTTPResponseSerializer>();
        serializer->acceptableStatusCodes.reset();
        request_->setResponseSerializer(std::move(serializer));
    }
    // Only the request on its way, of a channel that still stands, is heard.
    const std::weak_ptr<TQRequestChannel*> weak = self_;
    const HCHTTPRequestOperation* current = request_.get();
    const auto owner = [weak, current]() -> TQRequestChannel* {
        const auto self = weak.lock();
        // A result counts only if the channel is alive and request_ is still this very operation.
        // A later send replaces request_, which silences the old operation's callbacks.
        return self && *self != nullptr && (*self)->request_.get() == current ? *self : nullptr;
    };
    request_->setCompletionBlockWithSuccess(
        [owner, url, finished = std::move(finished)](
            const std::shared_ptr<HCHTTPRequestOperation>& operation, const platform::Value&) {
            TQRequestChannel* self = owner();
            if (self == nullptr) {
                return;
            }
            // Cleared before the callback, so inFlight reads false and the callback may call send
            // again. A missing response gives status 0, and missing data gives an empty body.
            self->request_.reset();
            finished(Answer{.url = url,
                            .status = operation->response() ? operation->response()->statusCode : 0,
                            .body = operation->responseData().value_or(platform::Bytes{})});
        },
        [owner, failed = std::move(failed)](const std::shared_ptr<HCHTTPRequestOperation>&,
                                            const HCError& error) {
            TQRequestChannel* self = owner();
            if (self == nullptr) {
                return;
            }
            self->request_.reset();
            failed(error.localizedDescription);
        });
    request_->start();
}
