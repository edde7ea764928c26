#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "http/HCError.h"
#include "http/HCHTTPRequestOperation.h"
#include "platform/image/Image.h"
#include "platform/net/HTTPMessage.h"
#include "platform/ui/Controls.h"
#include "ui/HCImageLoading.h"

// An image view's image loaded from a URL through the HTTP client: a placeholder meanwhile, a
// decoded image kept in the shared cache by URL, and each request cancelling the view's
// earlier one. Main thread.
namespace hc {

// The view's serializer; the image views' default while none was set.
[[nodiscard]] std::shared_ptr<const HCURLResponseSerialization> imageResponseSerializer(
    platform::ui::ImageView& view);
void setImageResponseSerializer(platform::ui::ImageView& view,
                                std::shared_ptr<const HCURLResponseSerialization> serializer);

using ImageViewSuccess =
    std::function<void(const platform::net::URLRequest& request,
                       const std::optional<platform::net::URLResponse>& response,
                       const platform::image::Image& image)>;
using ImageViewFailure = std::function<void(
    const platform::net::URLRequest& request,
    const std::optional<platform::net::URLResponse>& response, const HCError& error)>;

// A null placeholder leaves the view's image until the new one comes.
void setImageWithURL(platform::ui::ImageView& view, std::string_view url,
                     const platform::image::Image& placeholder = {});
// A cached image is shown (or given to success) at once, with no response. Otherwise the
// placeholder shows until the load ends: its image is shown (or given to success) and cached,
// its failure goes to failure, both only while the view still wants that URL.
void setImageWithURLRequest(platform::ui::ImageView& view, const platform::net::URLRequest& request,
                            const platform::image::Image& placeholder, ImageViewSuccess success,
                            ImageViewFailure failure);
void cancelImageRequestOperation(platform::ui::ImageView& view);
// The load the view waits for; null when none.
[[nodiscard]] std::shared_ptr<HCHTTPRequestOperation> imageRequestOperation(
    platform::ui::ImageView& view);

}  // namespace hc
