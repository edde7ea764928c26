#include "ui/HCAlertViewNetworking.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "http/HCHTTPRequestOperation.h"
#include "http/HCURLSessionManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/host/AppHost.h"

namespace hc {
namespace {

constexpr const char* kDismiss = "Dismiss";
constexpr const char* kError = "Error";

struct Buttons {
    AlertDelegate delegate;
    std::string cancel;
    std::vector<std::string> others;
};

void show(const HCError& error, const Buttons& buttons) {
    const AlertTexts texts = alertTextsFromError(error);
    platform::Alert alert;
    alert.title = texts.title;
    alert.message = texts.message;
    if (!buttons.cancel.empty()) {
        alert.buttons.push_back(buttons.cancel);
        alert.cancelButton = 0;
    }
    alert.buttons.insert(alert.buttons.end(), buttons.others.begin(), buttons.others.end());
    alert.pressed = buttons.delegate;
    platform::AppHost::current().showAlert(std::move(alert));
}

// The sender's first notification of the name reaches the handler, and the observation ends.
void observeFirst(const char* name, const void* sender,
                  std::function<void(const platform::Notification&)> handler) {
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    auto token = std::make_shared<platform::NotificationCenter::Token>(0);
    *token = center.addObserver(
        name,
        [&center, token, handler = std::move(handler)](const platform::Notification& notification) {
            center.removeObserver(*token);
            handler(notification);
        },
        nullptr, sender);
}

// Shows the error, if any, on the main queue.
void showLater(std::optional<HCError> error, const Buttons& buttons) {
    if (error) {
        platform::DispatchQueue::main().async(
            [error = std::move(*error), buttons] { show(error, buttons); });
    }
}

}  // namespace

AlertTexts alertTextsFromError(const HCError& error) {
    if (!error.localizedDescription.empty()) {
        if (!error.recoverySuggestion.empty() || !error.failureReason.empty()) {
            return {error.localizedDescription, !error.recoverySuggestion.empty()
                                                    ? error.recoverySuggestion
                                                    : error.failureReason};
        }
        return {kError, error.localizedDescription};
    }
    char code[32];
    std::snprintf(code, sizeof code, "%ld", error.code);
    return {kError, error.domain + " Error: " + code};
}

void showAlertViewForTaskWithErrorOnCompletion(
    const std::shared_ptr<platform::net::URLSessionTask>& task, AlertDelegate delegate) {
    showAlertViewForTaskWithErrorOnCompletion(task, std::move(delegate), kDismiss, {});
}

void showAlertViewForTaskWithErrorOnCompletion(
    const std::shared_ptr<platform::net::URLSessionTask>& task, AlertDelegate delegate,
    std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles) {
    if (!task) {
        return;
    }
    // The error is read while the notification is posted, when its sender is sure to be there.
    observeFirst(HCNetworkingTaskDidCompleteNotification, task.get(),
                 [buttons = Buttons{std::move(delegate), std::move(cancelButtonTitle),
                                    std::move(otherButtonTitles)}](
                     const platform::Notification& notification) {
                     showLater(HCError::fromValue(
                                   notification.userInfo[HCNetworkingTaskDidCompleteErrorKey]),
                               buttons);
                 });
}

void showAlertViewForRequestOperationWithErrorOnCompletion(
    const std::shared_ptr<HCURLConnectionOperation>& operation, AlertDelegate delegate) {
    showAlertViewForRequestOperationWithErrorOnCompletion(operation, std::move(delegate), kDismiss,
                                                          {});
}

void showAlertViewForRequestOperationWithErrorOnCompletion(
    const std::shared_ptr<HCURLConnectionOperation>& operation, AlertDelegate delegate,
    std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles) {
    if (!operation) {
        return;
    }
    // The finish is posted with the operation as sender, held through the post. An HTTP
    // operation's refused response (a status or type it does not accept) is its error too, but
    // known only once the response is serialized: that is done first, off the main thread, as
    // the operation's own completion does, so that such a failure is not taken for success.
    Buttons buttons{std::move(delegate), std::move(cancelButtonTitle),
                    std::move(otherButtonTitles)};
    observeFirst(
        HCNetworkingOperationDidFinishNotification, operation.get(),
        [buttons = std::move(buttons)](const platform::Notification& notification) {
            auto* sender = const_cast<HCURLConnectionOperation*>(
                static_cast<const HCURLConnectionOperation*>(notification.sender));
            auto finished =
                std::static_pointer_cast<HCURLConnectionOperation>(sender->shared_from_this());
            platform::DispatchQueue::global().async([finished, buttons] {
                auto error = finished->error();
                if (auto* http = dynamic_cast<HCHTTPRequestOperation*>(finished.get());
                    http != nullptr && !error) {
                    (void)http->responseObject();
                    error = http->error();
                }
                showLater(std::move(error), buttons);
            });
        });
}

}  // namespace hc
