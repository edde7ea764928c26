#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/image/Image.h"
#include "platform/ui/Controls.h"
#include "ui/WIViewWebCacheOperation.h"
#include "ui/WIWebCacheSupport.h"

// A button's image per control state, loaded from a URL through the shared image manager.
// Each request cancels the earlier one of the same state, and only the latest request of a
// state ever reaches the button. Requests are made on the main thread.
namespace wi {

using ButtonState = platform::ui::Button::State;

// The state as the phone numbers control states: normal 0, highlighted 1, disabled 2,
// selected 4.
[[nodiscard]] unsigned controlStateNumber(ButtonState state);
// "UIButtonImageOperation" followed by the state's number.
[[nodiscard]] std::string buttonImageOperationKey(ButtonState state);

// Shows the placeholder (none clears the state's image) until the image of the URL comes; a
// failed load leaves it. An empty URL reports missingURLError() to the completion. With
// ImageLoadAvoidAutoSetImage and a completion, a loaded image goes to the completion only.
// The completion hears every finished answer of the latest request, never one of a request
// overtaken or of a button that is gone.
void setImageWithURL(platform::ui::Button& button, std::string_view url, ButtonState state,
                     platform::image::Image placeholder = {}, std::uint32_t options = 0,
                     ImageLoadCompleted completed = {});
void setImageWithURL(platform::ui::Button& button, std::string_view url, ButtonState state,
                     ImageLoadCompleted completed);
void setImageWithURL(platform::ui::Button& button, std::string_view url, ButtonState state,
                     platform::image::Image placeholder, ImageLoadCompleted completed);

// The URL last asked for the state; none after a request without one.
[[nodiscard]] std::optional<std::string> imageURLForState(platform::ui::Button& button,
                                                          ButtonState state);
// The URL of the button's current state, else of the normal state.
[[nodiscard]] std::optional<std::string> currentImageURL(platform::ui::Button& button);

void setImageLoadOperation(platform::ui::Button& button, ImageLoadOperation operation,
                           ButtonState state);
void cancelImageLoadForState(platform::ui::Button& button, ButtonState state);

}  // namespace wi
