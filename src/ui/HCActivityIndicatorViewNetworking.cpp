/*
 * Ties one spinner's animation to a session task or a connection operation through an
 * HCRequestStateObserver, whose on and off actions start and stop the spinner while the view
 * lives. Setting a task drops the earlier one, sets the spinner from the task's current state and
 * then follows its changes. The hc free functions forward to the view's own observer.
 */
#include "ui/HCActivityIndicatorViewNetworking.h"

namespace ui = platform::ui;
using platform::net::URLSessionTask;

HCActivityIndicatorViewNotificationObserver::HCActivityIndicatorViewNotificationObserver(
    ui::Spinner& view)
    : observer_(whileViewLives(view, &ui::Spinner::startAnimating),
                whileViewLives(view, &ui::Spinner::stopAnimating)) {}

void HCActivityIndicatorViewNotificationObserver::setAnimatingWithStateOfTask(
    const std::shared_ptr<URLSessionTask>& task) {
    // Earlier tasks are dropped first, so a null or completed task leaves the spinner as it was
    // and follows nothing.
    observer_.stopObservingTasks();
    if (!task || task->state() == URLSessionTask::State::completed) {
        return;
    }
    observer_.set(task->state() == URLSessionTask::State::running);
    observer_.observeTask(*task);
}

void HCActivityIndicatorViewNotificationObserver::setAnimatingWithStateOfOperation(
    const std::shared_ptr<HCURLConnectionOperation>& operation) {
    observer_.followOperation(operation);
}

namespace hc {

void setAnimatingWithStateOfTask(ui::Spinner& view, const std::shared_ptr<URLSessionTask>& task) {
    hcNotificationObserver<HCActivityIndicatorViewNotificationObserver>(view)
        .setAnimatingWithStateOfTask(task);
}

void setAnimatingWithStateOfOperation(ui::Spinner& view,
                                      const std::shared_ptr<HCURLConnectionOperation>& operation) {
    hcNotificationObserver<HCActivityIndicatorViewNotificationObserver>(view)
        .setAnimatingWithStateOfOperation(operation);
}

}  // namespace hc
