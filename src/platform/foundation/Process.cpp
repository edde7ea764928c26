#include "platform/foundation/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// The mask the process was started with, once keepCreatedFilesPrivate narrowed its own; -1
// before. Read between fork and exec, where no lock may be taken.
std::atomic<int> startedMask{-1};

// Closes first..last (last included), by hand up to limit where the kernel has no close_range
// (before 5.9, or a sandbox forbidding it). Async-signal-safe.
void closeFrom(unsigned first, unsigned last, unsigned limit) {
    if (::close_range(first, last, 0) == 0) {
        return;
    }
    for (unsigned fd = first; fd <= last && fd < limit; ++fd) {
        ::close(static_cast<int>(fd));
    }
}

// The program starts with the signals as a freshly started one has them: the exec keeps a
// blocked mask and ignored signals (our SIGPIPE, our blocked SIGINT and SIGTERM), and a browser
// that cannot be stopped or dies quietly on a closed pipe is not the desktop's browser.
// Handled signals the exec resets itself. Async-signal-safe.
void restoreDefaultSignals() {
    struct sigaction ignored {};
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (::sigaction(signal, nullptr, &ignored) == 0 && ignored.sa_handler == SIG_IGN) {
            ::sigaction(signal, &byDefault, nullptr);
        }
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In the child between fork and exec, where only async-signal-safe calls may run: the parent
// has other threads, whose locks the child inherits held. limit: the descriptors' bound, read
// before the fork.
[[noreturn]] void execInChild(const char* program, char* const* argv, int report, unsigned limit) {
    if (const int mask = startedMask.load(std::memory_order_relaxed); mask >= 0) {
        ::umask(static_cast<mode_t>(mask));
    }
    restoreDefaultSignals();
    // Only the standard streams go over (and the report, closed by the exec itself): the
    // program is another desktop's (a browser, a mail program) and has no business with our
    // sockets, files or pipes, whoever opened them.
    const auto reportFd = static_cast<unsigned>(report);
    if (reportFd > STDERR_FILENO + 1) {
        closeFrom(STDERR_FILENO + 1, reportFd - 1, limit);
    }
    closeFrom(reportFd + 1, ~0U, limit);
    ::execve(program, argv, environ);
    const int error = errno;
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

// The bound of descriptor numbers, for closing them by hand.
unsigned descriptorLimit() {
    // Past this a close() loop costs more than the odd descriptor it might still find.
    constexpr long kMost = 1L << 20;
    const long limit = ::sysconf(_SC_OPEN_MAX);
    return static_cast<unsigned>(limit > 0 && limit < kMost ? limit : kMost);
}

}  // namespace

void keepCreatedFilesPrivate() {
    const mode_t started = ::umask(S_IRWXG | S_IRWXO);
    int expected = -1;
    startedMask.compare_exchange_strong(expected, static_cast<int>(started));
}

void restoreStartingMask() {
    if (const int mask = startedMask.exchange(-1); mask >= 0) {
        ::umask(static_cast<mode_t>(mask));
    }
}

std::optional<int> startProgram(std::span<const std::string> arguments) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    const auto program = findProgram(arguments[0]);
    if (!program) {
        return std::nullopt;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // The child reports a failed exec on this pipe; a successful one closes it empty.
    const unsigned limit = descriptorLimit();
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        execInChild(program->c_str(), argv.data(), report[1], limit);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got = 0;
    if (child > 0) {
        while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
    }
    ::close(report[0]);
    if (child < 0) {
        return std::nullopt;
    }
    if (got > 0) {
        (void)waitForExit(static_cast<int>(child));
        return std::nullopt;
    }
    return static_cast<int>(child);
}

namespace {

bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> findProgram(std::string_view name) {
    if (name.empty()) {
        return std::nullopt;
    }
    if (name.find('/') != std::string_view::npos) {
        const std::filesystem::path path(name);
        return isExecutableFile(path) ? std::optional(path) : std::nullopt;
    }
    const char* searched = std::getenv("PATH");
    if (searched == nullptr) {
        return std::nullopt;
    }
    const std::string_view entries(searched);
    std::size_t at = 0;
    while (true) {
        const std::size_t end = std::min(entries.find(':', at), entries.size());
        const std::string_view folder = entries.substr(at, end - at);
        const std::filesystem::path candidate =
            (folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder)) / name;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
        if (end == entries.size()) {
            return std::nullopt;
        }
        at = end + 1;
    }
}

std::optional<int> waitForExit(int child) {
    int status = 0;
    while (waitpid(static_cast<pid_t>(child), &status, 0) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    if (!WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

}  // namespace platform
