#include "platform/foundation/StopOnSignals.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace platform {

StopOnSignals::StopOnSignals(RunLoop& loop, std::vector<Handled> handled)
    : loop_(loop), handled_(std::move(handled)) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    for (const Handled& one : handled_) {
        sigaddset(&signals_, one.signal);
    }
    if (const int error = pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_); error != 0) {
        throw std::system_error(error, std::system_category(), "pthread_sigmask");
    }
    waiter_ = std::thread([this] { wait(); });
}

StopOnSignals::~StopOnSignals() {
    ending_.store(true);
    // Aimed at the waiter, so no other thread can take it; if the waiter is not in sigwait()
    // yet, the signal stays pending for it and the call returns at once.
    pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
    // A signal to the process that came after the waiter left would end the program the
    // moment the mask goes back; the program is already ending its own way.
    const timespec now{};
    while (sigtimedwait(&signals_, nullptr, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void StopOnSignals::wait() {
    while (true) {
        int signal = 0;
        if (sigwait(&signals_, &signal) != 0) {
            return;  // only an invalid set fails, and it would fail every time
        }
        if (ending_.load()) {
            return;
        }
        const auto handled =
            std::find_if(handled_.begin(), handled_.end(),
                         [signal](const Handled& one) { return one.signal == signal; });
        if (handled != handled_.end()) {
            loop_.post(handled->handler);
            continue;
        }
        received_.store(signal);
        loop_.stop();
    }
}

std::thread startThreadTakingNoSignals(std::function<void()> body) {
    sigset_t quiet;
    sigfillset(&quiet);
    // Aimed at the thread that caused them: blocked, they would end the process unhandled.
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
        sigdelset(&quiet, fault);
    }
    // The new thread starts with its starter's mask, which goes back once it has.
    sigset_t previous;
    pthread_sigmask(SIG_SETMASK, &quiet, &previous);
    struct Restore {
        const sigset_t& mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{previous};
    return std::thread(std::move(body));
}

}  // namespace platform
