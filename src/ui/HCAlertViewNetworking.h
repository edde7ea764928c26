#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http/HCError.h"
#include "http/HCURLConnectionOperation.h"
#include "platform/net/URLSession.h"

// An alert shown through the application host when a session task or a request operation
// ends with an error. Set up on the main thread; the alert shows on the main queue.
namespace hc {

// Hears the index of the button pressed: the cancel button first, then the others in order.
using AlertDelegate = std::function<void(std::size_t button)>;

struct AlertTexts {
    std::string title;
    std::string message;
    friend bool operator==(const AlertTexts&, const AlertTexts&) = default;
};

// The description as the title over the recovery suggestion (else the failure reason); a
// description alone goes under "Error"; without one, the message names domain and code.
[[nodiscard]] AlertTexts alertTextsFromError(const HCError& error);

// Once the task completes: an alert of its error, when it has one, with a "Dismiss" button
// (or the titles given); nothing is left observing either way.
void showAlertViewForTaskWithErrorOnCompletion(
    const std::shared_ptr<platform::net::URLSessionTask>& task, AlertDelegate delegate);
void showAlertViewForTaskWithErrorOnCompletion(
    const std::shared_ptr<platform::net::URLSessionTask>& task, AlertDelegate delegate,
    std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles);
// The same when the operation finishes.
void showAlertViewForRequestOperationWithErrorOnCompletion(
    const std::shared_ptr<HCURLConnectionOperation>& operation, AlertDelegate delegate);
void showAlertViewForRequestOperationWithErrorOnCompletion(
    const std::shared_ptr<HCURLConnectionOperation>& operation, AlertDelegate delegate,
    std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles);

}  // namespace hc
