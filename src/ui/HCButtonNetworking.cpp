/*
 * Loads a button's image or background image for one state from a URL. Each button carries
 * attached state holding a serializer and one operation slot per state and kind. Every public
 * setter goes through load. load cancels that slot's operation, answers from the shared button
 * cache when it can, and otherwise shows the placeholder and starts a load. The load's callbacks
 * act only while their operation still sits in the slot. Slots are not emptied when a load ends,
 * so the accessors can return an operation that has finished.
 */
#include "ui/HCButtonNetworking.h"

#include <array>
#include <cstddef>
#include <utility>

namespace ui = platform::ui;
using platform::image::Image;
using platform::net::URLRequest;

namespace hc {
namespace {

// Key under which ButtonNetworkingState is attached to each button; image and background slots
// share this one state object.
constexpr const char* kButtonStateKey = "HCButtonNetworking";

enum class Kind { image, background };

// What the extension keeps on a button: its serializer and one operation per state and kind.
struct ButtonNetworkingState {
    std::shared_ptr<const HCURLResponseSerialization> serializer;
    // Indexed by the state's numeric value, so each ButtonState value must be below 4. Images and
    // backgrounds of one state are separate slots and never cancel each other.
    std::array<std::shared_ptr<HCHTTPRequestOperation>, 4> images;
    std::array<std::shared_ptr<HCHTTPRequestOperation>, 4> backgrounds;
};

ButtonNetworkingState& stateOf(ui::Button& button) {
    return ui::attached<ButtonNetworkingState>(button, kButtonStateKey);
}

std::shared_ptr<HCHTTPRequestOperation>& slot(ui::Button& button, ButtonState state, Kind kind) {
    auto& operations = kind == Kind::image ? stateOf(button).images : stateOf(button).backgrounds;
    return operations[static_cast<std::size_t>(state)];
}

void show(ui::Button& button, ButtonState state, Kind kind, Image image) {
    if (kind == Kind::image) {
        button.setImage(state, std::move(image));
    } else {
        button.setBackgroundImage(state, std::move(image));
    }
}

void cancel(ui::Button& button, ButtonState state, Kind kind) {
    auto& operation = slot(button, state, kind);
    if (operation) {
        operation->cancel();
        operation.reset();
    }
}

void load(ui::Button& button, ButtonState state, Kind kind, const URLRequest& request,
          const Image& placeholder, ButtonSuccess success, ButtonFailure failure) {
    // Runs first, so even a cache hit leaves the slot empty, and an earlier load of this state and
    // kind no longer passes the slot test.
    cancel(button, state, kind);
    if (auto cached = sharedImageCache<ui::Button>()->cachedImageForRequest(request)) {
        if (success) {
            // A cached image has no request or response, so both are nullopt; when success is
            // given, setting the image is left to it.
            success(std::nullopt, std::nullopt, *cached);
        } else {
            show(button, state, kind, std::move(*cached));
        }
        return;
    }
    if (!placeholder.isNull()) {
        show(button, state, kind, placeholder);
    }
    // An answer counts only while its operation is still the slot's: one overtaken by a later
    // request of the slot (cancelled, or ended just before) must not show its image over the
    // new one's placeholder, nor report the cancel as a failure.
    const ui::ViewGuard<ui::Button> guard(&button);
    // The slot is assigned as soon as startImageLoad returns, before any callback can run on the
    // main queue, so the slot comparisons below see this operation.
    slot(button, state, kind) = startImageLoad(
        request, imageResponseSerializer(button), sharedImageRequestOperationQueue<ui::Button>(),
        [guard, state, kind, success = std::move(success)](
            const std::shared_ptr<HCHTTPRequestOperation>& finished,
            const std::optional<Image>& image) {
            if (!guard) {
                return;
            }
            if (image) {
                // Cached before the slot test, so an image that arrives after being overtaken
                // still serves later requests for its URL.
                sharedImageCache<ui::Button>()->cacheImage(*image, finished->request());
            }
            if (slot(*guard, state, kind) != finished) {
                return;
            }
            if (success) {
                // A load whose serializer result holds no image still calls success, with an empty
                // Image.
                success(finished->request(), finished->response(), image.value_or(Image()));
            } else if (image) {
                show(*guard, state, kind, *image);
            }
        },
        [guard, state, kind, failure = std::move(failure)](
            const std::shared_ptr<HCHTTPRequestOperation>& finished, const HCError& error) {
            // Failure is reported only for the slot's current operation. A cancelled one was
            // already reset or replaced, so its error is dropped.
            if (guard && slot(*guard, state, kind) == finished && failure) {
                failure(error);
            }
        });
}

}  // namespace

std::shared_ptr<const HCURLResponseSerialization> imageResponseSerializer(ui::Button& button) {
    const auto& own = stateOf(button).serializer;
    // Falls back to the buttons' class-wide default whenever the button has none, so setting null
    // restores that fallback.
    return own ? own : defaultImageResponseSerializer<ui::Button>();
}

void setImageResponseSerializer(ui::Button& button,
                                std::shared_ptr<const HCURLResponseSerialization> serializer) {
    stateOf(button).serializer = std::move(serializer);
}

void setImageForState(ui::Button& button, ButtonState state, std::string_view url,
                      const Image& placeholder) {
    load(button, state, Kind::image, imageRequest(url), placeholder, nullptr, nullptr);
}

void setImageForState(ui::Button& button, ButtonState state, const URLRequest& request,
                      const Image& placeholder, ButtonSuccess success, ButtonFailure failure) {
    load(button, state, Kind::image, request, placeholder, std::move(success), std::move(failure));
}

void setBackgroundImageForState(ui::Button& button, ButtonState state, std::string_view url,
                                const Image& placeholder) {
    load(button, state, Kind::background, imageRequest(url), placeholder, nullptr, nullptr);
}

void setBackgroundImageForState(ui::Button& button, ButtonState state, const URLRequest& request,
                                const Image& placeholder, ButtonSuccess success,
                                ButtonFailure failure) {
    load(button, state, Kind::background, request, placeholder, std::move(success),
         std::move(failure));
}

void cancelImageRequestOperationForState(ui::Button& button, ButtonState state) {
    cancel(button, state, Kind::image);
}

void cancelBackgroundImageRequestOperationForState(ui::Button& button, ButtonState state) {
    cancel(button, state, Kind::background);
}

// May return an operation that has already ended, since only a new request or a cancel empties the
// slot.
std::shared_ptr<HCHTTPRequestOperation> imageRequestOperationForState(ui::Button& button,
                                                                      ButtonState state) {
    return slot(button, state, Kind::image);
}

std::shared_ptr<HCHTTPRequestOperation> backgroundImageRequestOperationForState(ui::Button& button,
                                                                                ButtonState state) {
    return slot(button, state, Kind::background);
}

}  // namespace hc
