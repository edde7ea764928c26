/*
 * Loads a button's image for one control state from a URL and records that URL for each state.
 * Each request takes a ticket from the button's ImageLoadOperations under a key made from the
 * state's number, so a new request cancels only that state's running load. The load is kept only
 * while its ticket is still the latest for the key. The URLs sit in a map attached to the button
 * and keyed by state number, so imageURLForState and currentImageURL read what setImageWithURL
 * last wrote.
 */
#include "ui/WIButtonWebCache.h"

#include <map>
#include <utility>

#include "imagecache/WIWebImageManager.h"

namespace ui = platform::ui;
using platform::image::Image;

namespace wi {
namespace {

constexpr const char* kURLStorageKey = "WIButtonImageURLStorage";

// The URL last asked for each state, by state number.
using URLStorage = std::map<unsigned, std::string>;

// Every call reaches the map through the same attachment key, so all functions here work on one
// map per button.
URLStorage& urlStorage(ui::Button& button) {
    return ui::attached<URLStorage>(button, kURLStorageKey);
}

}  // namespace

unsigned controlStateNumber(ButtonState state) {
    switch (state) {
        case ButtonState::normal:
            return 0;
        case ButtonState::highlighted:
            return 1;
        case ButtonState::disabled:
            return 2;
        case ButtonState::selected:
            return 4;
    }
    // Reached only for a value outside the four enumerators; it then shares normal's key and URL
    // slot.
    return 0;
}

// For example, selected gives "UIButtonImageOperation4", so each state has its own operation key.
std::string buttonImageOperationKey(ButtonState state) {
    return "UIButtonImageOperation" + std::to_string(controlStateNumber(state));
}

void setImageWithURL(ui::Button& button, std::string_view url, ButtonState state, Image placeholder,
                     std::uint32_t options, ImageLoadCompleted completed) {
    // The placeholder goes in before anything else, even for an empty URL, so the state's old
    // image is replaced at once.
    button.setImage(state, std::move(placeholder));
    const std::string key = buttonImageOperationKey(state);
    // begin runs before the empty-URL check, so an empty URL still cancels the state's running
    // load.
    const ImageLoadTicket ticket = imageLoadOperations(button).begin(key);

    if (url.empty()) {
        // The entry is erased rather than set to "", so imageURLForState returns none afterwards.
        urlStorage(button).erase(controlStateNumber(state));
        reportMissingURL(std::move(completed));
        return;
    }
    urlStorage(button)[controlStateNumber(state)] = std::string(url);

    // The callback gets the button as a parameter rather than capturing `button`, and sets the
    // image for the captured state.
    auto operation = loadForView<ui::Button>(
        button, key, ticket, url, options, nullptr,
        [state, options, completed = std::move(completed)](ui::Button& shown, LoadAnswer answer) {
            deliverAnswer(std::move(answer), options, completed,
                          [&](const Image& image) { shown.setImage(state, image); });
        });
    // A completion answered at once may have asked anew meanwhile: then this one is stale.
    imageLoadOperations(button).keep(key, ticket, {std::move(operation)});
}

void setImageWithURL(ui::Button& button, std::string_view url, ButtonState state,
                     ImageLoadCompleted completed) {
    setImageWithURL(button, url, state, Image(), 0, std::move(completed));
}

void setImageWithURL(ui::Button& button, std::string_view url, ButtonState state, Image placeholder,
                     ImageLoadCompleted completed) {
    setImageWithURL(button, url, state, std::move(placeholder), 0, std::move(completed));
}

std::optional<std::string> imageURLForState(ui::Button& button, ButtonState state) {
    const URLStorage& urls = urlStorage(button);
    const auto found = urls.find(controlStateNumber(state));
    if (found == urls.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> currentImageURL(ui::Button& button) {
    // For example, a highlighted button with no highlighted URL falls back to normal's URL, and
    // gets none if neither was asked.
    if (auto url = imageURLForState(button, button.state())) {
        return url;
    }
    return imageURLForState(button, ButtonState::normal);
}

// This goes through set, which cancels the state's running load, but it takes no ticket, so the
// key's latest ticket stays as it was.
void setImageLoadOperation(ui::Button& button, ImageLoadOperation operation, ButtonState state) {
    setImageLoadOperation(button, std::move(operation), buttonImageOperationKey(state));
}

void cancelImageLoadForState(ui::Button& button, ButtonState state) {
    cancelImageLoadOperationWithKey(button, buttonImageOperationKey(state));
}

}  // namespace wi
