#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/HCError.h"
#include "http/HCHTTPRequestOperation.h"
#include "http/HCURLRequestSerialization.h"
#include "http/HCURLResponseSerialization.h"
#include "platform/foundation/Value.h"
#include "platform/net/HTTPMessage.h"
#include "platform/ui/web/WebView.h"

// A web view whose page is loaded through an HTTP request operation instead of the view's own
// loading: the body, possibly rewritten by the caller, is shown as if it came from the
// response's URL. The view's delegate hears didStartLoading when the operation starts and
// didFinishLoading once the page was handed to the view, beside what the view itself tells of
// showing it. Main thread.
namespace hc {

// The view's serializers: one shared default each while none was set.
[[nodiscard]] std::shared_ptr<HCHTTPRequestSerializer> requestSerializer(
    platform::ui::web::WebView& view);
void setRequestSerializer(platform::ui::web::WebView& view,
                          std::shared_ptr<HCHTTPRequestSerializer> serializer);
[[nodiscard]] std::shared_ptr<HCHTTPResponseSerializer> responseSerializer(
    platform::ui::web::WebView& view);
void setResponseSerializer(platform::ui::web::WebView& view,
                           std::shared_ptr<HCHTTPResponseSerializer> serializer);

using WebLoadProgress = HCURLConnectionOperation::ProgressBlock;
using WebLoadFailure = std::function<void(const HCError& error)>;
// The body to show, from the response and the body received.
using WebDataSuccess = std::function<platform::Bytes(const platform::net::URLResponse& response,
                                                     const platform::Bytes& data)>;
// The page's text to show, from the response and the text received (UTF-8).
using WebTextSuccess =
    std::function<std::string(const platform::net::URLResponse& response, const std::string& text)>;

// Cancels the view's earlier load, then loads the request with the serializer's default
// headers added. The page shows with the MIME type and text encoding given, else the
// response's. The progress block follows the download.
void loadRequest(platform::ui::web::WebView& view, const platform::net::URLRequest& request,
                 const std::optional<std::string>& MIMEType,
                 const std::optional<std::string>& textEncodingName, WebLoadProgress progress,
                 WebDataSuccess success, WebLoadFailure failure);
// The page as text, in the response's encoding when this client knows it, else UTF-8; the
// text success gives is shown in the same encoding. A body that is not text in it, or a text
// the encoding cannot hold, fails the load.
void loadRequest(platform::ui::web::WebView& view, const platform::net::URLRequest& request,
                 WebLoadProgress progress, WebTextSuccess success, WebLoadFailure failure);

// The view's latest operation, kept until the next load; null before the first.
[[nodiscard]] std::shared_ptr<HCHTTPRequestOperation> HTTPRequestOperation(
    platform::ui::web::WebView& view);

}  // namespace hc
