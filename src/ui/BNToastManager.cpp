/*
 * Queues toast banners and shows them one at a time in an overlay container on the main window. A
 * new banner is displayed at once only when none is showing; otherwise it waits until the head's
 * exit completion pops the head and displays the next, or hides the container when the queue is
 * empty. Each banner moves through the entering, displaying, exiting and completed states, and it
 * enters and leaves either by sliding through the animator or by falling under a gravity
 * simulation that a repeating run-loop timer steps. Delayed callbacks and animation completions
 * hold only a weak reference to alive_, so they do nothing once the manager is gone, and
 * gravityGeneration_ lets a timer tick see that a completion has stopped or replaced its fall.
 */
#include "ui/BNToastManager.h"

#include <algorithm>

#include "logging/LGLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Children.h"
#include "ui/BNToastView.h"

namespace ui = platform::ui;

// Enum fields are stored as int64 values. The background colour and the responders are set only
// when the banner has them, so a missing key leaves the toast's own default in place.
BNToastOptions BNToastOptionsFromBanner(const platform::Banner& banner) {
    BNToastOptions options{
        {std::string(kBNToastTextKey), banner.text},
        {std::string(kBNToastTextAlignmentKey), std::int64_t(banner.textAlignment)},
        {std::string(kBNToastAnimationInDirectionKey), std::int64_t(banner.animationInDirection)},
        {std::string(kBNToastAnimationOutDirectionKey), std::int64_t(banner.animationOutDirection)},
        {std::string(kBNToastTimeIntervalKey), banner.timeInterval},
        {std::string(kBNToastNotificationTypeKey), std::int64_t(banner.kind)},
        {std::string(kBNToastNotificationPresentationTypeKey), std::int64_t(banner.presentation)},
    };
    if (banner.backgroundColor) {
        const auto& c = *banner.backgroundColor;
        options[std::string(kBNToastBackgroundColorKey)] = ui::Color{c.red, c.green, c.blue, c.alpha};
    }
    if (!banner.interactionResponders.empty()) {
        BNToastResponders responders;
        for (const auto& r : banner.interactionResponders) {
            responders.push_back({r.interactionType, r.automaticallyDismiss, r.action});
        }
        options[std::string(kBNToastInteractionRespondersKey)] = std::move(responders);
    }
    return options;
}

// The container starts zero-sized and hidden and is shown only while a banner is displayed. Its
// gesture recognizer sends every gesture to handleGesture, and window resizes call fitToWindow.
BNToastManager::BNToastManager(ui::MainWindow& window, platform::RunLoop& loop)
    : window_(window), loop_(loop) {
    auto* container = new ui::View;
    container->setName("bannerContainer");
    window_.addOverlay(container, ui::Layer::banner, /*keepFrame=*/true);
    container->setFrame({0, 0, 0, 0});
    container->hide();
    container_ = container;
    new ui::GestureRecognizer(*container, [this](const ui::Gesture& g) { handleGesture(g); });
    window_.onSizeChange(*container, [this] { fitToWindow(); });
}

// Only runs while a banner is showing. It sets the container and each direct child view to the
// current banner width and keeps their x, y and height; for example, a child at {0, 0, 320, 64}
// becomes {0, 0, 400, 64} when the width is 400.
void BNToastManager::fitToWindow() {
    if (!container_ || container_->isHidden()) {
        return;
    }
    const double W = BNToastBannerWidth();
    const ui::Rect area = container_->frame();
    container_->setFrame({area.x, area.y, W, area.height});
    for (auto* child :
         ui::childrenOfType<ui::View>(*container_, QString(), Qt::FindDirectChildrenOnly)) {
        const ui::Rect frame = child->frame();
        child->setFrame({frame.x, frame.y, W, frame.height});
    }
}

// The alive flag is cleared and any running fall timer is stopped before the queue and the
// container go, so no tick or delayed callback can touch a half-destroyed manager.
BNToastManager::~BNToastManager() {
    *alive_ = false;
    stopFalling();
    notifications_.clear();
    delete container_.data();
}

// Returns the instance installed in the Replaceable registry under this name.
BNToastManager& BNToastManager::manager() { return platform::Replaceable<BNToastManager>::installedInstance("BNToastManager"); }

// A banner created this way has no appearance callback.
void BNToastManager::showNotificationWithOptions(BNToastOptions options,
                                                 std::function<void()> completion) {
    addNotification(BNToast::notificationWithOptions(std::move(options), {}, std::move(completion)));
}

void BNToastManager::showNotificationWithMessage(std::string_view message,
                                                 std::function<void()> completion) {
    showNotificationWithOptions(BNToastOptions{{std::string(kBNToastTextKey), std::string(message)}},
                                std::move(completion));
}

void BNToastManager::showNotificationWithOptions(BNToastOptions options,
                                                 std::function<void()> appearance,
                                                 std::function<void()> completion) {
    addNotification(BNToast::notificationWithOptions(std::move(options), std::move(appearance),
                                                    std::move(completion)));
}

void BNToastManager::showBanner(platform::Banner banner, std::function<void()> completion) {
    showNotificationWithOptions(BNToastOptionsFromBanner(banner), std::move(completion));
}

std::shared_ptr<BNToast> BNToastManager::notification() const {
    return notifications_.empty() ? nullptr : notifications_.front();
}

// Showing is read before the push, so it reflects only the banners already queued; if one was
// showing, the new banner waits until outwardCompletion reaches it.
void BNToastManager::addNotification(std::shared_ptr<BNToast> toast) {
    const bool showing = showingNotification();
    notifications_.push_back(toast);
    if (!showing) {
        displayNotification(toast);
    }
}

// The appearance callback runs before any view is sized or shown. The height drops by 1 when the
// navigation bar border is kept; for example, 64 becomes 63.
void BNToastManager::displayNotification(const std::shared_ptr<BNToast>& toast) {
    if (toast->appearance()) {
        toast->appearance()();
    }
    const double h = BNToastBannerHeight(toast->notificationType(), toast->preferredHeight(),
                                         BNToastScreenTraits::current().orientation) -
                     (toast->shouldKeepNavigationBarBorder() ? 1.0 : 0.0);
    const double W = BNToastBannerWidth();
    // The strip pictures the screen before the banner covers any of it.
    QWidget* screen = toast->displayUnderStatusBar() && window_.rootView() != nullptr
                          ? static_cast<QWidget*>(window_.rootView())
                          : static_cast<QWidget*>(&window_);
    // The strip is built from whichever view stands in for the screen. It sits under the banner
    // and is hidden for the cover presentation.
    ui::View& strip = toast->statusBarView(screen);

    container_->setFrame({0, 0, W, h});
    container_->show();
    container_->raise();

    strip.setParent(container_.data());
    strip.setFrame({0, 0, W, h});
    strip.setVisible(toast->presentationType() != BNToastPresentationCover);

    BNToastView& view = toast->notificationView();
    view.setParent(container_.data());
    view.setFrame(toast->notificationViewAnimationFrame1());
    view.show();
    view.raise();

    // Direct children ignore the mouse, so every touch reaches the container and its gesture
    // recognizer, which checks recognizers_.
    for (QWidget* child : container_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
    container_->setUserInteractionEnabled(true);
    recognizers_ = toast->gestureRecognizers();

    toast->setState(BNToastState::entering);
    showNotification(toast);

    // The announcement waits 0.5 s and runs only if both the manager and the container still
    // exist. With text "Saved" and no subtitle it reads "Alert: Saved, ".
    const std::string text = toast->text();
    const std::string subtitle = toast->subtitleText().value_or("");
    if (!text.empty() || !subtitle.empty()) {
        loop_.postDelayed(0.5, [alive = std::weak_ptr<bool>(alive_), container = container_,
                                announcement = "Alert: " + text + ", " + subtitle] {
            if (!alive.expired() && container) {
                ui::Accessibility::current().announce(*container, announcement);
            }
        });
    }
}

// Slides move the banner to the container's full local bounds and the strip to its first animation
// frame. Gravity drops the banner toward the first collision point. Both paths end in
// inwardCompletion.
void BNToastManager::showNotification(const std::shared_ptr<BNToast>& toast) {
    const auto done = [this, toast] { inwardCompletion(toast); };
    const ui::Rect bounds{0, 0, container_->frame().width, container_->frame().height};
    switch (toast->inAnimationType()) {
        case BNToastAnimationTypeLinear:
        case BNToastAnimationTypeSpring:
            slide(toast, toast->animateInTimeInterval(), toast->inAnimationType(), bounds,
                  toast->statusBarViewAnimationFrame1(), done);
            break;
        case BNToastAnimationTypeGravity:
            fall(toast, toast->inGravityDirection(), toast->inCollisionPoint1(), done);
            break;
        default:
            // Nothing moves, but the banner is still timed and completed.
            done();
            break;
    }
}

// Returns at once for a banner that stays forever, or for one that left the entering state during
// its entry, for example one that was dismissed.
void BNToastManager::inwardCompletion(const std::shared_ptr<BNToast>& toast) {
    // A resize during the entry left the slide's end at the old width.
    fitToWindow();
    if (toast->timeInterval() == BNToastForever || toast->state() != BNToastState::entering) {
        return;
    }
    toast->setState(BNToastState::displaying);
    // A banner that forces user interaction stays until something dismisses it, because no timer
    // is scheduled.
    if (toast->forceUserInteraction()) {
        return;
    }
    // The timer starts the exit only if the same banner, matched by uuid, is still the head and
    // still displaying. A banner dismissed early, or a newer head, makes the timer do nothing.
    loop_.postDelayed(toast->timeInterval(), [this, alive = std::weak_ptr<bool>(alive_),
                                              uuid = toast->uuid()] {
        if (alive.expired()) {
            return;
        }
        const auto head = notification();
        if (head && head->state() == BNToastState::displaying && head->uuid() == uuid) {
            // Drops any entry fall completion that is still held, so it cannot run again once the
            // exit has begun.
            gravityAnimationCompletionBlock_ = nullptr;
            outwardSetup();
        }
    });
}

// The exiting state makes dismissNotification ignore further calls. The strip jumps straight to
// its second frame. The recognizers are disabled so that a gesture during the exit does not fire.
void BNToastManager::outwardSetup() {
    const auto toast = notification();
    if (!toast) {
        return;
    }
    toast->setState(BNToastState::exiting);
    if (auto* strip = toast->existingStatusBarView()) {
        strip->setFrame(toast->statusBarViewAnimationFrame2());
    }
    for (auto& recognizer : recognizers_) {
        recognizer.enabled = false;
    }
    const auto done = [this, toast] { outwardCompletion(toast); };
    const ui::Rect bounds{0, 0, container_->frame().width, container_->frame().height};
    switch (toast->outAnimationType()) {
        case BNToastAnimationTypeLinear:
        case BNToastAnimationTypeSpring:
            // Ends any entry fall still in progress before the slide takes over the banner's
            // frame.
            stopFalling();
            slide(toast, toast->animateOutTimeInterval(), toast->outAnimationType(),
                  toast->notificationViewAnimationFrame2(), bounds, done);
            break;
        case BNToastAnimationTypeGravity:
            fall(toast, toast->outGravityDirection(), toast->outCollisionPoint1(), done);
            break;
        default:
            done();
            break;
    }
}

// The completion runs while this banner is still the head and already marked completed, so a
// dismiss called from inside it reaches the guard above and returns.
void BNToastManager::outwardCompletion(const std::shared_ptr<BNToast>& toast) {
    // A late animation end for a banner that a call already completed must not remove the
    // banner after it.
    if (toast->state() == BNToastState::completed || notification() != toast) {
        return;
    }
    stopFalling();
    if (toast->showActivityIndicator()) {
        toast->notificationView().activityIndicator().stopAnimating();
    }
    recognizers_.clear();
    toast->setState(BNToastState::completed);
    if (toast->completion()) {
        toast->completion()();
    }
    // Both views are detached from the container here, so the next banner's views are the only
    // ones left in it.
    notifications_.pop_front();
    toast->notificationView().hide();
    toast->notificationView().setParent(nullptr);
    if (auto* strip = toast->existingStatusBarView()) {
        strip->hide();
        strip->setParent(nullptr);
    }
    // Its gravity completion has done its work; kept, it would only hold the banner's views.
    gravityAnimationCompletionBlock_ = nullptr;
    if (!notifications_.empty()) {
        displayNotification(notifications_.front());
    } else {
        container_->hide();
    }
}

// Interpolates from the frames the views have when the call is made to the target frames, with v
// as the animation's progress; for example, x going from 0 to 320 is 160 at v = 0.5. The guards
// make steps skip views that have been deleted. done runs whether or not the animation finished,
// unless the manager is gone.
void BNToastManager::slide(const std::shared_ptr<BNToast>& toast, double duration, int kind,
                           ui::Rect bannerTo, ui::Rect stripTo, std::function<void()> done) {
    ui::ViewGuard<ui::View> banner = &toast->notificationView();
    ui::ViewGuard<ui::View> strip = toast->existingStatusBarView();
    const ui::Rect bannerFrom = banner->frame();
    const ui::Rect stripFrom = strip ? strip->frame() : ui::Rect{};
    const auto lerp = [](const ui::Rect& a, const ui::Rect& b, double v) {
        return ui::Rect{a.x + (b.x - a.x) * v, a.y + (b.y - a.y) * v,
                        a.width + (b.width - a.width) * v, a.height + (b.height - a.height) * v};
    };
    ui::Animation animation;
    animation.duration = duration;
    animation.curve = kind == BNToastAnimationTypeSpring ? ui::Curve::spring : ui::Curve::easeInOut;
    animation.spring = {toast->animationSpringDamping(), toast->animationSpringInitialVelocity()};
    animation.step = [=](double v) {
        if (banner) {
            banner->setFrame(lerp(bannerFrom, bannerTo, v));
        }
        if (strip) {
            strip->setFrame(lerp(stripFrom, stripTo, v));
        }
    };
    animation.completion = [alive = std::weak_ptr<bool>(alive_), done = std::move(done)](bool) {
        if (!alive.expired()) {
            done();
        }
    };
    ui::Animator::current().animate(std::move(animation));
}

// Stopping the previous fall first bumps the generation, so a stale tick exits. The completion is
// held in a member so that event handling and dismissal can run it or drop it.
void BNToastManager::fall(const std::shared_ptr<BNToast>& toast, ui::Point direction,
                          std::optional<ui::Point> boundary, std::function<void()> done) {
    stopFalling();
    gravityAnimationCompletionBlock_ = std::move(done);
    ui::ViewGuard<ui::View> banner = &toast->notificationView();
    ui::ViewGuard<ui::View> strip = toast->existingStatusBarView();
    // The banner and the strip both fall; the strip collides only when it is pushed.
    std::vector<BNGravityBody> bodies{{banner->frame(), true}};
    if (strip) {
        bodies.push_back({strip->frame(), toast->presentationType() == BNToastPresentationPush});
    }
    auto world = std::make_shared<BNGravityWorld>(
        BNGravityStart(bodies, direction, boundary.value_or(ui::Point{}),
                       toast->animationGravityMagnitude()));
    if (!boundary || !BNGravityReachesBoundary(*world)) {
        // Nothing would ever meet the line, so no contact would ever end the animation and
        // the queue would wait for ever: it ends now, where it stands.
        runGravityCompletion(true);
        return;
    }
    // Frames are worked out from each body's starting frame and its start and current state, so
    // rounding errors do not build up across ticks. views[i] follows the order of bodies: the
    // banner first, then the strip when there is one.
    const BNGravityWorld start = *world;
    gravityTimer_ = loop_.scheduleTimer(kBNGravityStep, true, [=, this,
                                                               alive = std::weak_ptr<bool>(alive_)] {
        auto [next, events] = BNGravityAdvance(*world, kBNGravityStep);
        *world = std::move(next);
        const ui::ViewGuard<ui::View> views[] = {banner, strip};
        for (std::size_t i = 0; i < world->items.size(); ++i) {
            if (views[i]) {
                views[i]->setFrame(
                    BNGravityFrame(bodies[i].frame, start.items[i], world->items[i], direction));
            }
        }
        const bool settled = world->settled;
        // The completion may end this fall (and this timer) or start the next banner's.
        // A completion may also end the manager (a banner's completion may drop it).
        const auto generation = gravityGeneration_;
        // Checked again after every completion, because a completion may stop this fall, start
        // another one or destroy the manager. Once falling returns false, the loops and the settle
        // step stop touching members.
        const auto falling = [&] { return !alive.expired() && generation == gravityGeneration_; };
        // A banner leaving the boundary runs the completion but keeps it. A parting of contact
        // runs the completion and removes it, so later events find nothing to run.
        for (std::size_t i = 0; i < events.leftBoundary.size() && falling(); ++i) {
            runGravityCompletion(false);
        }
        for (std::size_t i = 0; i < events.parted.size() && falling(); ++i) {
            runGravityCompletion(true);
        }
        if (settled && falling()) {
            stopFalling();
            // Come to rest in contact: no contact ends any more, so the fall ends here.
            runGravityCompletion(true);
        }
    });
}

// With clear set, the block is taken out before the call, so it runs at most once and a re-entrant
// call finds none. Without clear, a copy runs and the member stays for later events.
void BNToastManager::runGravityCompletion(bool clear) {
    auto block = clear ? std::exchange(gravityAnimationCompletionBlock_, nullptr)
                       : gravityAnimationCompletionBlock_;
    if (block) {
        block();
    }
}

// The generation is bumped even when no timer is running, so any tick already in progress stops
// too.
void BNToastManager::stopFalling() {
    ++gravityGeneration_;
    if (gravityTimer_) {
        gravityTimer_->invalidate();
        gravityTimer_.reset();
    }
}

// A non-animated dismissal, or one made before entry has started, completes the head at once. A
// head that is already completed returns from outwardCompletion without effect.
void BNToastManager::dismissNotification(bool animated) {
    const auto head = notification();
    if (!head) {
        return;
    }
    // Already leaving: its own exit completes it.
    if (head->state() == BNToastState::exiting) {
        return;
    }
    if (animated &&
        (head->state() == BNToastState::entering || head->state() == BNToastState::displaying)) {
        outwardSetup();
    } else {
        outwardCompletion(head);
    }
}

void BNToastManager::dismissAllNotifications(bool animated) {
    // The waiting banners go first, so that completing the head shows none of them.
    if (notifications_.size() > 1) {
        notifications_.erase(notifications_.begin() + 1, notifications_.end());
    }
    dismissNotification(animated);
}

// Only waiting banners are erased here; the head is left for dismissNotification. For example,
// with the queue [A(x), B(x), C(y)] and identifier x, B is removed, A is dismissed and C is shown
// next.
void BNToastManager::dismissAllNotificationsWithIdentifier(std::string_view identifier,
                                                           bool animated) {
    if (notifications_.empty()) {
        return;
    }
    const auto sameIdentifier = [&](const std::shared_ptr<BNToast>& toast) {
        const auto id = toast->identifier();
        return id && *id == identifier;
    };
    notifications_.erase(
        std::remove_if(notifications_.begin() + 1, notifications_.end(), sameIdentifier),
        notifications_.end());
    if (sameIdentifier(notifications_.front())) {
        dismissNotification(animated);
    }
}

// Identifiers are listed in queue order, starting with the head, and banners without an identifier
// are skipped.
std::vector<std::string> BNToastManager::notificationIdentifiersInQueue() const {
    std::vector<std::string> identifiers;
    for (const auto& toast : notifications_) {
        if (auto id = toast->identifier()) {
            identifiers.push_back(std::move(*id));
        }
    }
    return identifiers;
}

void BNToastManager::handleGesture(const ui::Gesture& gesture) {
    // All recognisers that match fire for the one gesture, as simultaneous recognisers do.
    std::vector<BNToastGestureRecognizer> fired;
    for (const auto& recognizer : recognizers_) {
        if (recognizer.enabled && recognizer.matches(gesture)) {
            fired.push_back(recognizer);
        }
    }
    for (const auto& recognizer : fired) {
        if (recognizer.automaticallyDismiss) {
            dismissNotification(true);
        }
        if (recognizer.block) {
            recognizer.block(recognizer.interactionType);
        }
    }
}
