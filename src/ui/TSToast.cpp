/*
 * Shows toasts over a host view: small rounded views with an optional image, title and message,
 * plus at most one activity spinner box per host. State for each host (active toast, queue,
 * activity box) and for each toast (timer, duration, position, completion, layout) is attached to
 * the views by key. toastViewForMessage builds a toast, and showToast either queues it or passes
 * it to showNow. showNow fades it in and then starts a timer. The timer, or a tap, runs hide,
 * which fades the toast out, deletes it, runs its completion and shows the next live queued toast.
 * View guards let late callbacks skip views that are already gone.
 */
#include "ui/TSToast.h"

#include <algorithm>
#include <deque>
#include <limits>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Children.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/TextMetrics.h"

namespace ui = platform::ui;

void TSToastStyle::setMaxWidthPercentage(double value) {
    // Clamped to 0 through 1, so 1.4 is stored as 1.0 and -0.2 as 0.
    maxWidthPercentage_ = std::clamp(value, 0.0, 1.0);
}

void TSToastStyle::setMaxHeightPercentage(double value) {
    maxHeightPercentage_ = std::clamp(value, 0.0, 1.0);
}

TSToastManager& TSToastManager::sharedManager() {
    // Made on the first call and never deleted, so every caller gets the same manager.
    static TSToastManager* manager = new TSToastManager;
    return *manager;
}

namespace TSToast {
namespace {

// Kept on the host view.
struct HostState {
    ui::ViewGuard<ui::View> active;
    // Guards, so a queued toast deleted while waiting reads as null and is skipped when the queue
    // advances.
    std::deque<ui::ViewGuard<ui::View>> queue;
    ui::ViewGuard<ui::View> activity;
};

// What a toast built here was made of, so that it can be sized again for its host.
struct ToastLayout {
    // A copy, so later changes to the shared style do not change how this toast is sized again.
    TSToastStyle style;
    std::optional<std::string> title;
    std::optional<std::string> message;
    // Only whether there is an image; the image view itself is found again by its name.
    bool image = false;
};

// Kept on each toast.
struct ToastState {
    // Set only once the fade-in ends, and cleared on a tap, so a null timer means the toast is
    // still fading in or already leaving.
    std::shared_ptr<platform::Timer> timer;
    double duration = 0;
    TSToastPosition position;
    Completion completion;
    // Empty for toasts not built by toastViewForMessage; followHost then only re-centres them.
    std::optional<ToastLayout> layout;
};

HostState& hostState(ui::View& host) { return ui::attached<HostState>(host, "TSToastQueueKey"); }
ToastState& toastState(ui::View& toast) {
    return ui::attached<ToastState>(toast, "TSToastCompletionKey");
}

bool sameLetters(std::string_view a, std::string_view b) {
    // The lengths must match, then each byte is compared case-insensitively, so "Top" matches
    // "top".
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

ui::TextAlignment alignmentOf(std::int64_t value) {
    // 1 gives centre, 2 gives right, and any other value, 0 and negatives included, gives left.
    switch (value) {
        case 1: return ui::TextAlignment::center;
        case 2: return ui::TextAlignment::right;
        default: return ui::TextAlignment::left;
    }
}

// The label sized to fit the box, then held to it.
ui::Size fitted(std::string_view text, const TSToastFont& font, std::int64_t lines,
                ui::Size box) {
    const auto& metrics = ui::TextMetrics::current();
    ui::Size size = font.bold ? metrics.boldBoundingSize(text, font.size, box.width)
                              : metrics.boundingSize(text, font.size, box.width);
    // A positive line count caps the height at that many lines, measured by the height of "X".
    // With 2 lines of 17 points, at most 34. Zero or less leaves it uncapped.
    if (lines > 0) {
        const double line = metrics.boundingSize("X", font.size, box.width).height;
        size.height = std::min(size.height, double(lines) * line);
    }
    // Both sides are then held to the box, so text taller than the box is cut to its height.
    return {std::min(size.width, box.width), std::min(size.height, box.height)};
}

// A style's shadow, when it asks for one; it has no colour by default, and then casts none.
std::optional<ui::Shadow> shadowOf(const TSToastStyle& style) {
    // Both the flag and a colour are needed; either missing means no shadow.
    if (!style.displayShadow || !style.shadowColor) {
        return std::nullopt;
    }
    return ui::Shadow{*style.shadowColor, style.shadowOpacity, style.shadowRadius,
                      style.shadowOffset};
}

ui::Label* makeLabel(ui::View& parent, std::string_view name, std::string_view text,
                     const TSToastFont& font, const ui::Color& colour, std::int64_t alignment,
                     std::int64_t lines) {
    auto* label = new ui::Label(&parent);
    // Named so that layoutToast can find it again among the toast's children.
    label->setName(name);
    label->setText(text);
    label->setFontSize(font.size);
    label->setBold(font.bold);
    label->setTextColor(colour);
    label->setNumberOfLines(static_cast<int>(lines));
    label->setTextAlignment(alignmentOf(alignment));
    // Labels take no input; the tap recognizer is on the toast itself.
    label->setUserInteractionEnabled(false);
    return label;
}

void fade(ui::View& view, double to, double duration, ui::Curve curve,
          std::function<void()> done) {
    // If the view dies mid-animation, the steps stop changing it and done is never run.
    ui::ViewGuard<ui::View> guard = &view;
    // Starts from the current alpha, so a view that is already half faded does not jump.
    const double from = view.alpha();
    ui::Animation animation;
    animation.duration = duration;
    animation.curve = curve;
    animation.step = [guard, from, to](double v) {
        if (guard) {
            // Linear between the two alphas by the progress: from 0.2 to 1.0 at progress 0.5 gives
            // 0.6.
            guard->setAlpha(from + (to - from) * v);
        }
    };
    // The finished flag is ignored, so done runs whenever the animation ends while the view still
    // exists.
    animation.completion = [guard, done = std::move(done)](bool) {
        if (guard && done) {
            done();
        }
    };
    ui::Animator::current().animate(std::move(animation));
}

void showNow(ui::View& host, ui::View& toast, double duration, const TSToastPosition& position);

void hide(ui::View& host, ui::View& toast, bool fromTap) {
    ui::ViewGuard<ui::View> hostGuard = &host;
    ui::ViewGuard<ui::View> toastGuard = &toast;
    fade(toast, 0.0, TSToastManager::sharedStyle().fadeDuration, ui::Curve::easeIn,
         [hostGuard, toastGuard, fromTap] {
             // If either view is gone, nothing more happens: no completion runs and the queue does
             // not move.
             if (!hostGuard || !toastGuard) {
                 return;
             }
             auto& state = hostState(*hostGuard);
             // With the queue off a newer toast may be the active one: it stays so.
             if (state.active == toastGuard) {
                 state.active = nullptr;
             }
             // Copied before the toast is deleted, since the completion lives in the toast's own
             // state.
             const Completion completion = toastState(*toastGuard).completion;
             toastGuard->hide();
             toastGuard->setParent(nullptr);
             toastGuard->deleteLater();
             if (completion) {
                 completion(fromTap);
             }
             // Dead entries are popped and skipped; only the first live one is shown, and the rest
             // wait for its hide.
             while (!state.queue.empty()) {
                 ui::ViewGuard<ui::View> next = state.queue.front();
                 state.queue.pop_front();
                 if (next) {
                     auto& attached = toastState(*next);
                     // Uses the duration and position that showToast stored when it queued the
                     // toast.
                     showNow(*hostGuard, *next, attached.duration, attached.position);
                     break;
                 }
             }
         });
}

void timerFinished(ui::View& host, ui::View& toast) { hide(host, toast, false); }

void layoutToast(ui::Size hostSize, ui::View& toast, const ToastLayout& layout);

// Sized and placed again whenever its host's size changes, so a toast follows the window.
void followHost(ui::View& host, ui::View& toast) {
    ui::ViewGuard<ui::View> hostGuard = &host;
    ui::ViewGuard<ui::View> toastGuard = &toast;
    // Registered again on every showNow. The parent check stops a toast that was moved to another
    // view from being laid out against this host.
    host.onSizeChange(toast, [hostGuard, toastGuard] {
        if (!hostGuard || !toastGuard || toastGuard->parent() != hostGuard.data()) {
            return;
        }
        auto& state = toastState(*toastGuard);
        if (state.layout) {
            // The frame is rebuilt for the new host size before re-centring, because the centre
            // depends on the toast's height.
            layoutToast({hostGuard->frame().width, hostGuard->frame().height}, *toastGuard,
                        *state.layout);
        }
        toastGuard->setCenter(centerPointForPosition(*hostGuard, state.position, *toastGuard));
    });
}

void showNow(ui::View& host, ui::View& toast, double duration, const TSToastPosition& position) {
    // Stored so that followHost can place the toast again after a resize.
    toastState(toast).position = position;
    followHost(host, toast);
    toast.setCenter(centerPointForPosition(host, position, toast));
    // Made fully transparent before it is shown, so the fade-in starts from invisible.
    toast.setAlpha(0);
    // Decided at show time; only a single tap dismisses the toast.
    if (TSToastManager::isTapToDismissEnabled()) {
        ui::ViewGuard<ui::View> hostGuard = &host;
        ui::ViewGuard<ui::View> toastGuard = &toast;
        new ui::GestureRecognizer(toast, [hostGuard, toastGuard](const ui::Gesture& gesture) {
            if (gesture.kind == ui::Gesture::Kind::tap && gesture.taps == 1 && hostGuard &&
                toastGuard) {
                handleToastTapped(*hostGuard, *toastGuard);
            }
        });
        toast.setUserInteractionEnabled(true);
    }
    // Marked active before it is parented, so a toast passed to showToast from now on is queued
    // behind it if queueing is on.
    hostState(host).active = &toast;
    toast.setParent(&host);
    toast.show();
    toast.raise();
    ui::ViewGuard<ui::View> hostGuard = &host;
    ui::ViewGuard<ui::View> toastGuard = &toast;
    // The timer starts only when the fade-in ends, so the toast is on screen for the fade-in, then
    // the duration, then the fade-out.
    fade(toast, 1.0, TSToastManager::sharedStyle().fadeDuration, ui::Curve::easeOut,
         [hostGuard, toastGuard, duration] {
             toastState(*toastGuard).timer = platform::RunLoop::main().scheduleTimer(
                 duration, false, [hostGuard, toastGuard] {
                     if (hostGuard && toastGuard) {
                         timerFinished(*hostGuard, *toastGuard);
                     }
                 });
         });
}

}  // namespace

void makeToast(ui::View& host, std::string_view message) {
    // Duration and position come from the manager's defaults, and the style from its shared style.
    makeToast(host, message, TSToastManager::defaultDuration(), TSToastManager::defaultPosition());
}

void makeToast(ui::View& host, std::string_view message, double duration,
               const TSToastPosition& position) {
    makeToast(host, message, duration, position, TSToastManager::sharedStyle());
}

void makeToast(ui::View& host, std::string_view message, double duration,
               const TSToastPosition& position, const std::optional<TSToastStyle>& style) {
    // Only a message: no title, image or completion.
    showToast(host, toastViewForMessage(host, message, std::nullopt, std::nullopt, style),
              duration, position, {});
}

void makeToast(ui::View& host, std::optional<std::string_view> message, double duration,
               const TSToastPosition& position, std::optional<std::string_view> title,
               std::optional<platform::image::Image> image,
               const std::optional<TSToastStyle>& style, Completion completion) {
    showToast(host, toastViewForMessage(host, message, title, std::move(image), style), duration,
              position, std::move(completion));
}

ui::View* toastViewForMessage(ui::View& host, std::optional<std::string_view> message,
                              std::optional<std::string_view> title,
                              std::optional<platform::image::Image> image,
                              const std::optional<TSToastStyle>& given) {
    // With none of the three given there is no toast; showToast ignores the null.
    if (!message && !title && !image) {
        return nullptr;
    }
    // The given style, or else the shared style as it is at this moment.
    const TSToastStyle& style = given ? *given : TSToastManager::sharedStyle();
    auto* toast = new ui::View;
    toast->setName("toast");
    toast->setCornerRadius(style.cornerRadius);
    toast->setBackgroundColor(style.backgroundColor);
    toast->setShadow(shadowOf(style));

    ToastLayout layout{style, std::nullopt, std::nullopt, image.has_value()};
    if (image) {
        auto* imageView = new ui::ImageView(toast);
        imageView->setName("toastImage");
        imageView->setContentMode(ui::ImageView::ContentMode::aspectFit);
        imageView->setImage(std::move(*image));
    }
    if (title) {
        makeLabel(*toast, "toastTitle", *title, style.titleFont, style.titleColor,
                  style.titleAlignment, style.titleNumberOfLines);
        layout.title = std::string(*title);
    }
    if (message) {
        makeLabel(*toast, "toastMessage", *message, style.messageFont, style.messageColor,
                  style.messageAlignment, style.messageNumberOfLines);
        layout.message = std::string(*message);
    }
    // Sized against the host's current frame; the position is set later, when showNow centres it.
    layoutToast({host.frame().width, host.frame().height}, *toast, layout);
    toastState(*toast).layout = std::move(layout);
    return toast;
}

namespace {

void layoutToast(ui::Size hostSize, ui::View& toast, const ToastLayout& layout) {
    const TSToastStyle& style = layout.style;
    ui::Rect imageRect{0, 0, 0, 0};
    if (layout.image) {
        imageRect = {style.horizontalPadding, style.verticalPadding, style.imageSize.width,
                     style.imageSize.height};
        if (auto* imageView = ui::childOfType<ui::ImageView>(toast, QStringLiteral("toastImage"))) {
            imageView->setFrame(imageRect);
        }
    }
    const ui::Size box{hostSize.width * style.maxWidthPercentage() - imageRect.width,
                       hostSize.height * style.maxHeightPercentage()};
    ui::Rect titleRect{0, 0, 0, 0};
    ui::Rect messageRect{0, 0, 0, 0};
    if (layout.title) {
        const ui::Size size = fitted(*layout.title, style.titleFont, style.titleNumberOfLines, box);
        // Placed right of the image with padding on both sides. With padding 10 and a 40-wide
        // image, x = 10 + 40 + 10 = 60; with no image, x = 10.
        titleRect = {imageRect.x + imageRect.width + style.horizontalPadding, style.verticalPadding,
                     size.width, size.height};
    }
    if (layout.message) {
        const ui::Size size =
            fitted(*layout.message, style.messageFont, style.messageNumberOfLines, box);
        // Placed under the title; with no title the title rectangle is zero, so y is just the
        // vertical padding.
        messageRect = {imageRect.x + imageRect.width + style.horizontalPadding,
                       titleRect.y + titleRect.height + style.verticalPadding, size.width,
                       size.height};
    }
    const double longerWidth = std::max(titleRect.width, messageRect.width);
    const double longerX = std::max(titleRect.x, messageRect.x);
    // Wide enough for the wider label plus right padding, or for the image with padding on both
    // sides. Continuing the example, a 100-wide title gives max(60, 60 + 100 + 10) = 170.
    const double width = std::max(imageRect.width + 2 * style.horizontalPadding,
                                  longerX + longerWidth + style.horizontalPadding);
    const double height = std::max(messageRect.y + messageRect.height + style.verticalPadding,
                                   imageRect.height + 2 * style.verticalPadding);
    const ui::Rect before = toast.frame();
    // Only the size changes; the origin is kept, so centring stays with showNow and followHost.
    toast.setFrame({before.x, before.y, width, height});
    if (auto* label = ui::childOfType<ui::Label>(toast, QStringLiteral("toastTitle"))) {
        label->setFrame(titleRect);
    }
    if (auto* label = ui::childOfType<ui::Label>(toast, QStringLiteral("toastMessage"))) {
        label->setFrame(messageRect);
    }
}

}  // namespace

void showToast(ui::View& host, ui::View* toast) {
    showToast(host, toast, TSToastManager::defaultDuration(), TSToastManager::defaultPosition(),
              {});
}

void showToast(ui::View& host, ui::View* toast, double duration, const TSToastPosition& position,
               Completion completion) {
    // A null toast is ignored, and its completion is dropped without running.
    if (toast == nullptr) {
        return;
    }
    auto& attached = toastState(*toast);
    attached.completion = std::move(completion);
    auto& state = hostState(host);
    // Queues only when queueing is on and the active toast still exists. Otherwise the toast shows
    // at once, even over one already on screen.
    if (TSToastManager::isQueueEnabled() && state.active) {
        attached.duration = duration;
        attached.position = position;
        // Held by the host until its turn.
        toast->setParent(&host);
        toast->hide();
        state.queue.push_back(toast);
        return;
    }
    showNow(host, *toast, duration, position);
}

void handleToastTapped(ui::View& host, ui::View& toast) {
    auto& attached = toastState(toast);
    if (!attached.timer) {
        return;  // still fading in, or already leaving
    }
    // Stopping the timer keeps it from running hide a second time; the completion is then told the
    // toast went by a tap.
    attached.timer->invalidate();
    attached.timer.reset();
    hide(host, toast, true);
}

ui::Point centerPointForPosition(const ui::View& host, const TSToastPosition& position,
                                 const ui::View& toast) {
    const double W = host.frame().width;
    const double H = host.frame().height;
    const double h = toast.frame().height;
    // p comes from the shared style, not from the toast's own style.
    const double p = TSToastManager::sharedStyle().verticalPadding;
    if (const auto* point = std::get_if<ui::Point>(&position)) {
        // A point is used directly as the centre, whatever the host's size.
        return *point;
    }
    const auto& name = std::get<std::string>(position);
    if (sameLetters(name, TSToastPositionTop)) {
        return {W / 2, h / 2 + p};
    }
    if (sameLetters(name, TSToastPositionCenter)) {
        return {W / 2, H / 2};
    }
    // Any other name, unknown ones included, means the bottom. A host 600 high with a toast 50
    // high and padding 10 gives y = 600 − 25 − 10 = 565.
    return {W / 2, H - h / 2 - p};
}

void makeToastActivity(ui::View& host, const TSToastPosition& position) {
    auto& state = hostState(host);
    // One box per host: a second call does nothing, even with a different position.
    if (state.activity) {
        return;
    }
    const TSToastStyle& style = TSToastManager::sharedStyle();
    auto* box = new ui::View(&host);
    box->setName("toastActivity");
    box->setFrame({0, 0, style.activitySize.width, style.activitySize.height});
    // The frame is set first, because centring reads the box's height.
    box->setCenter(centerPointForPosition(host, position, *box));
    box->setBackgroundColor(style.backgroundColor);
    box->setAlpha(0);
    box->setCornerRadius(style.cornerRadius);
    box->setShadow(shadowOf(style));
    auto* spinner = new ui::Spinner(box);
    spinner->setName("toastActivitySpinner");
    spinner->setStyle(ui::Spinner::Style::large);
    spinner->setColor({1, 1, 1, 1});
    spinner->setFrame({0, 0, ui::Spinner::kLargeSide, ui::Spinner::kLargeSide});
    spinner->setCenter({style.activitySize.width / 2, style.activitySize.height / 2});
    spinner->startAnimating();
    state.activity = box;
    box->show();
    box->raise();
    ui::ViewGuard<ui::View> hostGuard = &host;
    ui::ViewGuard<ui::View> boxGuard = box;
    // Only re-centred on resize; its size stays the style's activity size.
    host.onSizeChange(*box, [hostGuard, boxGuard, position] {
        if (hostGuard && boxGuard) {
            boxGuard->setCenter(centerPointForPosition(*hostGuard, position, *boxGuard));
        }
    });
    fade(*box, 1.0, style.fadeDuration, ui::Curve::easeOut, {});
}

void hideToastActivity(ui::View& host) {
    auto& state = hostState(host);
    if (!state.activity) {
        return;
    }
    ui::ViewGuard<ui::View> box = state.activity;
    ui::ViewGuard<ui::View> hostGuard = &host;
    fade(*box, 0.0, TSToastManager::sharedStyle().fadeDuration, ui::Curve::easeIn,
         [box, hostGuard] {
             // The host's slot is cleared only if it still holds this same box.
             if (hostGuard && hostState(*hostGuard).activity == box) {
                 hostState(*hostGuard).activity = nullptr;
             }
             if (box) {
                 box->hide();
                 box->deleteLater();
             }
         });
}

// Each of these reads null, or zero, when the host has no such view.
ui::View* activeToast(ui::View& host) { return hostState(host).active.data(); }
std::size_t queuedToasts(ui::View& host) { return hostState(host).queue.size(); }
ui::View* activityView(ui::View& host) { return hostState(host).activity.data(); }

}  // namespace TSToast
