/*
 * Loads a web view's page through an HCHTTPRequestOperation and hands the received body to the
 * view with loadData. The per-view state, meaning the serializers and the latest operation, lives
 * in a WebViewState attached to the view. Both loadRequest overloads call load with a Transform
 * that turns the response body into the bytes to show, or into an error. load cancels the previous
 * operation and starts the new one, and its completion shows the page only if the view still
 * exists and the operation is still the view's latest.
 */
#include "ui/HCWebViewNetworking.h"

#include <utility>

#include "platform/net/URLError.h"
#include "platform/ui/Controls.h"

namespace web = platform::ui::web;
using platform::Bytes;
using platform::net::URLRequest;
using platform::net::URLResponse;

namespace hc {
namespace {

constexpr const char* kWebViewStateKey = "HCWebViewNetworking";

// Null serializers mean the shared defaults, and operation is replaced by each load.
struct WebViewState {
    std::shared_ptr<HCHTTPRequestSerializer> requestSerializer;
    std::shared_ptr<HCHTTPResponseSerializer> responseSerializer;
    std::shared_ptr<HCHTTPRequestOperation> operation;
};

WebViewState& stateOf(web::WebView& view) {
    return platform::ui::attached<WebViewState>(view, kWebViewStateKey);
}

// The body to show, or why there is none.
using Transform = std::function<std::optional<Bytes>(const URLResponse&, const Bytes&,
                                                     std::optional<HCError>& error)>;

void load(web::WebView& view, const URLRequest& request, const std::optional<std::string>& MIMEType,
          const std::optional<std::string>& textEncodingName, WebLoadProgress progress,
          Transform transform, WebLoadFailure failure) {
    WebViewState& state = stateOf(view);
    // Cancelling before replacing keeps a stale operation from reaching the view; the identity
    // check in the completion covers an answer that is already queued.
    if (state.operation) {
        state.operation->cancel();
    }
    std::optional<HCError> refused;
    auto serialized =
        requestSerializer(view)->requestBySerializingRequest(request, platform::Value(), &refused);
    if (!serialized) {
        // Nothing to load: the caller hears why instead of a load of nothing.
        state.operation.reset();
        if (failure && refused) {
            failure(*refused);
        }
        return;
    }
    auto operation = HCHTTPRequestOperation::make(std::move(*serialized));
    operation->setResponseSerializer(responseSerializer(view));
    operation->setDownloadProgressBlock(std::move(progress));
    // The guard lets the blocks tell whether the view was destroyed before the operation finished,
    // since they hold no reference to the view itself.
    const platform::ui::ViewGuard<web::WebView> guard(&view);
    operation->setCompletionBlockWithSuccess(
        [guard, MIMEType, textEncodingName, transform = std::move(transform), failure](
            const std::shared_ptr<HCHTTPRequestOperation>& finished, const HCResponseObject&) {
            // A page overtaken by a later load, its answer already on the way, stays unshown.
            if (!guard || stateOf(*guard).operation != finished) {
                return;
            }
            // A missing response or body becomes a default-constructed one, so the transform
            // always runs.
            const URLResponse response = finished->response().value_or(URLResponse());
            std::optional<HCError> error;
            const auto page =
                transform(response, finished->responseData().value_or(Bytes()), error);
            if (!page) {
                if (failure && error) {
                    failure(*error);
                }
                return;
            }
            guard->loadData(*page, MIMEType.value_or(response.mimeType),
                            textEncodingName.value_or(response.textEncodingName), response.url);
            if (web::WebViewDelegate* delegate = guard->delegate()) {
                delegate->didFinishLoading(response.url);
            }
        },
        [guard, failure](const std::shared_ptr<HCHTTPRequestOperation>&, const HCError& error) {
            if (guard && failure) {
                failure(error);
            }
        });
    // Stored before start, so a completion arriving at once already finds this operation as the
    // view's latest instead of being dropped by the identity check.
    state.operation = operation;
    operation->start();
    if (web::WebViewDelegate* delegate = view.delegate()) {
        delegate->didStartLoading(operation->request().url);
    }
}

// Builds the response-serialization error the text overload reports, carrying the response and its
// URL so the failure block can tell which page failed.
HCError undecodable(const URLResponse& response, std::string description) {
    HCError error;
    error.domain = kHCURLResponseSerializationErrorDomain;
    // A body that is not text in its encoding, or a text the encoding cannot hold.
    error.code = platform::net::urlerror::cannotDecodeContentData;
    error.localizedDescription = std::move(description);
    error.failingURL = response.url;
    error.response = response;
    return error;
}

}  // namespace

std::shared_ptr<HCHTTPRequestSerializer> requestSerializer(web::WebView& view) {
    // One default serializer is shared by every view without its own and is made on the first
    // call.
    static const auto shared = HCHTTPRequestSerializer::serializer();
    const auto& own = stateOf(view).requestSerializer;
    return own ? own : shared;
}

void setRequestSerializer(web::WebView& view, std::shared_ptr<HCHTTPRequestSerializer> serializer) {
    stateOf(view).requestSerializer = std::move(serializer);
}

std::shared_ptr<HCHTTPResponseSerializer> responseSerializer(web::WebView& view) {
    static const auto shared = HCHTTPResponseSerializer::serializer();
    const auto& own = stateOf(view).responseSerializer;
    return own ? own : shared;
}

void setResponseSerializer(web::WebView& view,
                           std::shared_ptr<HCHTTPResponseSerializer> serializer) {
    stateOf(view).responseSerializer = std::move(serializer);
}

void loadRequest(web::WebView& view, const URLRequest& request,
                 const std::optional<std::string>& MIMEType,
                 const std::optional<std::string>& textEncodingName, WebLoadProgress progress,
                 WebDataSuccess success, WebLoadFailure failure) {
    load(
        view, request, MIMEType, textEncodingName, std::move(progress),
        [success = std::move(success)](const URLResponse& response, const Bytes& data,
                                       std::optional<HCError>&) -> std::optional<Bytes> {
            // Without a success block the body is shown unchanged; this overload never reports an
            // error.
            return success ? success(response, data) : data;
        },
        std::move(failure));
}

void loadRequest(web::WebView& view, const URLRequest& request, WebLoadProgress progress,
                 WebTextSuccess success, WebLoadFailure failure) {
    load(
        view, request, std::nullopt, std::nullopt, std::move(progress),
        [success = std::move(success)](const URLResponse& response, const Bytes& data,
                                       std::optional<HCError>& error) -> std::optional<Bytes> {
            // The response's encoding is used only when it is named and known. For example, an
            // empty or unrecognised name falls back to utf-8, and the rewritten text is encoded
            // back under that same name.
            const std::string encoding = !response.textEncodingName.empty() &&
                                                 HCIsKnownStringEncoding(response.textEncodingName)
                                             ? response.textEncodingName
                                             : std::string("utf-8");
            auto text = HCStringFromData(data, encoding);
            if (!text) {
                error = undecodable(response, "the page is not text in " + encoding);
                return std::nullopt;
            }
            if (success) {
                text = success(response, *text);
            }
            // A rewritten text may hold characters the encoding cannot represent, so encoding can
            // fail even when decoding succeeded.
            auto encoded = HCDataFromString(*text, encoding);
            if (!encoded) {
                error = undecodable(response, "the page's text cannot be written in " + encoding);
            }
            return encoded;
        },
        std::move(failure));
}

std::shared_ptr<HCHTTPRequestOperation> HTTPRequestOperation(web::WebView& view) {
    return stateOf(view).operation;
}

}  // namespace hc
