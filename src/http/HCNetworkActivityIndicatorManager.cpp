#include "http/HCNetworkActivityIndicatorManager.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "http/HCURLConnectionOperation.h"
#include "http/HCURLSessionManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/AppHost.h"
#include "platform/net/URLSession.h"

namespace {

// Whether the notification is about a request with a URL. The client's names say who posts
// them (an operation, or a session task, held alive through the post); a notification of
// another name, or without a sender, is about no request.
bool hasRequestURL(const platform::Notification& notification) {
    if (notification.sender == nullptr) {
        return false;
    }
    const std::string& name = notification.name;
    if (name == HCNetworkingOperationDidStartNotification ||
        name == HCNetworkingOperationDidFinishNotification) {
        return !static_cast<const HCURLConnectionOperation*>(notification.sender)
                    ->request()
                    .url.empty();
    }
    if (name == HCNetworkingTaskDidResumeNotification ||
        name == HCNetworkingTaskDidSuspendNotification ||
        name == HCNetworkingTaskDidCompleteNotification) {
        return !static_cast<const platform::net::URLSessionTask*>(notification.sender)
                    ->originalRequest()
                    .url.empty();
    }
    return false;
}

std::int64_t incremented(std::int64_t count) {
    return count + 1;
}

std::int64_t decremented(std::int64_t count) {
    return count < 1 ? 0 : count - 1;
}

}  // namespace

struct HCNetworkActivityIndicatorManager::Core : std::enable_shared_from_this<Core> {
    explicit Core(platform::NotificationCenter& notifications) : center(notifications) {}

    // A change of the count under the lock, then the observers and a later update of the
    // indicator on the main queue.
    template <typename Change>
    void changeCount(Change&& change) {
        std::vector<std::shared_ptr<const std::function<void()>>> told;
        {
            std::lock_guard lock(mutex);
            count = change(count);
            for (const auto& entry : observers) {
                told.push_back(entry.second);
            }
        }
        for (const auto& observer : told) {
            (*observer)();
        }
        platform::DispatchQueue::main().async([weak = weak_from_this()] {
            if (const auto core = weak.lock()) {
                core->updateDelayed();
            }
        });
    }

    // A request's start or end from the client's notifications, counted once each: a task
    // suspended and then ended tells of its end twice. The sender is only compared, never
    // followed, and leaves the set with its end.
    void requestChanged(const platform::Notification& notification, bool started) {
        if (!hasRequestURL(notification)) {
            return;
        }
        const void* request = notification.sender;
        changeCount([this, request, started](std::int64_t value) {
            if (started) {
                return inFlight.insert(request).second ? incremented(value) : value;
            }
            return inFlight.erase(request) > 0 ? decremented(value) : value;
        });
    }

    [[nodiscard]] bool visible() const {
        std::lock_guard lock(mutex);
        return count > 0;
    }

    void update() const {
        platform::AppHost::current().setNetworkActivityIndicatorVisible(visible());
    }

    void updateDelayed() {
        if (!enabled) {
            return;
        }
        if (!visible()) {
            if (hideTimer) {
                hideTimer->invalidate();
            }
            hideTimer = platform::RunLoop::main().scheduleTimer(
                kHideDelay, false, [weak = weak_from_this()] {
                    if (const auto core = weak.lock()) {
                        core->update();
                    }
                });
            return;
        }
        // A pending hide is left to fire: it reads the count then and keeps the indicator on.
        platform::RunLoop::main().post([weak = weak_from_this()] {
            if (const auto core = weak.lock()) {
                core->update();
            }
        });
    }

    platform::NotificationCenter& center;
    std::atomic<bool> enabled{false};
    mutable std::mutex mutex;
    std::int64_t count = 0;
    // The requests counted in, by sender; under the mutex.
    std::unordered_set<const void*> inFlight;
    std::vector<std::pair<Token, std::shared_ptr<const std::function<void()>>>> observers;
    Token nextToken = 1;
    // Main thread only.
    std::shared_ptr<platform::Timer> hideTimer;
};

HCNetworkActivityIndicatorManager& HCNetworkActivityIndicatorManager::sharedManager() {
    // Never destroyed: it listens on a centre that lives as long as the process.
    static auto* const manager = new HCNetworkActivityIndicatorManager();
    return *manager;
}

HCNetworkActivityIndicatorManager::HCNetworkActivityIndicatorManager(
    platform::NotificationCenter& center)
    : core_(std::make_shared<Core>(center)) {
    const std::weak_ptr<Core> weak = core_;
    const auto listen = [&](const char* name, bool started) {
        center.addObserver(
            name,
            [weak, started](const platform::Notification& notification) {
                if (const auto core = weak.lock()) {
                    core->requestChanged(notification, started);
                }
            },
            core_.get());
    };
    listen(HCNetworkingOperationDidStartNotification, true);
    listen(HCNetworkingTaskDidResumeNotification, true);
    listen(HCNetworkingOperationDidFinishNotification, false);
    listen(HCNetworkingTaskDidSuspendNotification, false);
    listen(HCNetworkingTaskDidCompleteNotification, false);
}

HCNetworkActivityIndicatorManager::~HCNetworkActivityIndicatorManager() {
    core_->center.removeAll(core_.get());
    if (core_->hideTimer) {
        core_->hideTimer->invalidate();
    }
}

void HCNetworkActivityIndicatorManager::setEnabled(bool enabled) {
    core_->enabled = enabled;
}

bool HCNetworkActivityIndicatorManager::isEnabled() const {
    return core_->enabled;
}

std::int64_t HCNetworkActivityIndicatorManager::activityCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->count;
}

void HCNetworkActivityIndicatorManager::setActivityCount(std::int64_t count) {
    core_->changeCount([count](std::int64_t) { return count; });
}

void HCNetworkActivityIndicatorManager::incrementActivityCount() {
    core_->changeCount(incremented);
}

void HCNetworkActivityIndicatorManager::decrementActivityCount() {
    core_->changeCount(decremented);
}

bool HCNetworkActivityIndicatorManager::isNetworkActivityIndicatorVisible() const {
    return core_->visible();
}

HCNetworkActivityIndicatorManager::Token
HCNetworkActivityIndicatorManager::addActivityCountObserver(std::function<void()> observer) {
    std::lock_guard lock(core_->mutex);
    const Token token = core_->nextToken++;
    core_->observers.emplace_back(
        token, std::make_shared<const std::function<void()>>(std::move(observer)));
    return token;
}

void HCNetworkActivityIndicatorManager::removeActivityCountObserver(Token token) {
    std::lock_guard lock(core_->mutex);
    std::erase_if(core_->observers, [token](const auto& entry) { return entry.first == token; });
}

void HCNetworkActivityIndicatorManager::networkRequestDidStart(
    const platform::Notification& notification) {
    core_->requestChanged(notification, true);
}

void HCNetworkActivityIndicatorManager::networkRequestDidFinish(
    const platform::Notification& notification) {
    core_->requestChanged(notification, false);
}

void HCNetworkActivityIndicatorManager::updateNetworkActivityIndicatorVisibility() {
    core_->update();
}

void HCNetworkActivityIndicatorManager::updateNetworkActivityIndicatorVisibilityDelayed() {
    core_->updateDelayed();
}
