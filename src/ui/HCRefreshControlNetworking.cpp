/*
 * Binds a refresh control's refreshing state to one session task and one request operation through
 * an HCRequestStateObserver kept per control. The free functions fetch or create that observer on
 * the control and forward to it. The observer's switches call beginRefreshing and endRefreshing
 * only while the control still exists.
 */
#include "ui/HCRefreshControlNetworking.h"

namespace ui = platform::ui;
using platform::net::URLSessionTask;

HCRefreshControlNotificationObserver::HCRefreshControlNotificationObserver(
    ui::RefreshControl& control)
    : observer_(whileViewLives(control, &ui::RefreshControl::beginRefreshing),
                whileViewLives(control, &ui::RefreshControl::endRefreshing)) {}

void HCRefreshControlNotificationObserver::setRefreshingWithStateOfTask(
    const std::shared_ptr<URLSessionTask>& task) {
    // The earlier task is dropped first, so a null or non-running task leaves no task followed and
    // its late notifications cannot flip the control.
    observer_.stopObservingTasks();
    if (!task) {
        return;
    }
    const bool running = task->state() == URLSessionTask::State::running;
    observer_.set(running);
    if (running) {
        observer_.observeTask(*task);
    }
}

void HCRefreshControlNotificationObserver::setRefreshingWithStateOfOperation(
    const std::shared_ptr<HCURLConnectionOperation>& operation) {
    observer_.followOperation(operation);
}

namespace hc {

void setRefreshingWithStateOfTask(ui::RefreshControl& control,
                                  const std::shared_ptr<URLSessionTask>& task) {
    hcNotificationObserver<HCRefreshControlNotificationObserver>(control)
        .setRefreshingWithStateOfTask(task);
}

void setRefreshingWithStateOfOperation(ui::RefreshControl& control,
                                       const std::shared_ptr<HCURLConnectionOperation>& operation) {
    hcNotificationObserver<HCRefreshControlNotificationObserver>(control)
        .setRefreshingWithStateOfOperation(operation);
}

}  // namespace hc
