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

// A button's image or background image of one state loaded from a URL through the HTTP
// client: a placeholder meanwhile, decoded images kept in the shared cache by URL, and each
// request cancelling the earlier one of the same state and kind only. Main thread.
namespace hc {

using ButtonState = platform::ui::Button::State;

[[nodiscard]] std::shared_ptr<const HCURLResponseSerialization> imageResponseSerializer(
    platform::ui::Button& button);
void setImageResponseSerializer(platform::ui::Button& button,
                                std::shared_ptr<const HCURLResponseSerialization> serializer);

// The request is none for an image that came from the cache, as is the response.
using ButtonSuccess = std::function<void(const std::optional<platform::net::URLRequest>& request,
                                         const std::optional<platform::net::URLResponse>& response,
                                         const platform::image::Image& image)>;
using ButtonFailure = std::function<void(const HCError& error)>;

// A cached image is set (or given to success) at once. Otherwise a non-null placeholder is set
// and the load's image is set (or given to success) and cached when it comes; its failure goes
// to failure. The state's operation stays kept after it ends, until the next request.
void setImageForState(platform::ui::Button& button, ButtonState state, std::string_view url,
                      const platform::image::Image& placeholder = {});
void setImageForState(platform::ui::Button& button, ButtonState state,
                      const platform::net::URLRequest& request,
                      const platform::image::Image& placeholder, ButtonSuccess success,
                      ButtonFailure failure);
void setBackgroundImageForState(platform::ui::Button& button, ButtonState state,
                                std::string_view url,
                                const platform::image::Image& placeholder = {});
void setBackgroundImageForState(platform::ui::Button& button, ButtonState state,
                                const platform::net::URLRequest& request,
                                const platform::image::Image& placeholder, ButtonSuccess success,
                                ButtonFailure failure);

void cancelImageRequestOperationForState(platform::ui::Button& button, ButtonState state);
void cancelBackgroundImageRequestOperationForState(platform::ui::Button& button, ButtonState state);
// The state's latest load; null when none.
[[nodiscard]] std::shared_ptr<HCHTTPRequestOperation> imageRequestOperationForState(
    platform::ui::Button& button, ButtonState state);
[[nodiscard]] std::shared_ptr<HCHTTPRequestOperation> backgroundImageRequestOperationForState(
    platform::ui::Button& button, ButtonState state);

}  // namespace hc
