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
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// The mask the process was started with, once keepCreatedFilesPrivate narrowed its own; -1
// before. Read between fork and exec, where no lock may be taken.
std::atomic<int> startedMask{-1};

// The signal state the process was started with (what `nohup` or a desktop's launcher gave
// it), which the programs it starts get back. Plain storage, written once before any thread or
// fork, read between fork and exec; valid once startedSignalsKept is true.
struct StartedSignals {
    sigset_t blocked;
    sigset_t ignored;
};
StartedSignals startedSignals{};
std::atomic<bool> startedSignalsKept{false};

// The environment variables the process set for itself alone; written before any thread.
std::vector<std::string>& ownEnvironment() {
    static std::vector<std::string> names;
    return names;
}

// The process's environment as the programs it starts get it: without what it set for itself.
// Pointers into the environment, made before the fork (the child may not allocate).
std::vector<char*> startedEnvironment() {
    std::vector<char*> kept;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const std::string_view name = variable.substr(0, variable.find('='));
        if (std::find(ownEnvironment().begin(), ownEnvironment().end(), name) ==
            ownEnvironment().end()) {
            kept.push_back(*entry);
        }
    }
    kept.push_back(nullptr);
    return kept;
}

void keepStartedSignals() {
    if (startedSignalsKept.load(std::memory_order_acquire)) {
        return;
    }
    ::sigemptyset(&startedSignals.ignored);
    ::pthread_sigmask(SIG_BLOCK, nullptr, &startedSignals.blocked);
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
            ::sigaddset(&startedSignals.ignored, signal);
        }
    }
    startedSignalsKept.store(true, std::memory_order_release);
}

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

// The program gets the signals as the process was started with them: the exec keeps a
// blocked mask and ignored signals (our SIGPIPE, our blocked SIGINT and SIGTERM), and a browser
// that cannot be stopped or dies quietly on a closed pipe is not the desktop's browser; one
// ignored at start (SIGHUP under nohup) stays ignored. Without a kept start, nothing is blocked
// or ignored. Handled signals the exec resets itself. Async-signal-safe.
void restoreStartingSignals() {
    const bool kept = startedSignalsKept.load(std::memory_order_acquire);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction now {};
        if (::sigaction(signal, nullptr, &now) != 0) {
            continue;
        }
        const bool ignoredAtStart = kept && ::sigismember(&startedSignals.ignored, signal) == 1;
        if (ignoredAtStart != (now.sa_handler == SIG_IGN)) {
            ::sigaction(signal, ignoredAtStart ? &ignore : &byDefault, nullptr);
        }
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, kept ? &startedSignals.blocked : &none, nullptr);
}

// In the child between fork and exec, where only async-signal-safe calls may run: the parent
// has other threads, whose locks the child inherits held. limit: the descriptors' bound, read
// before the fork.
[[noreturn]] void execInChild(const char* program, char* const* argv, char* const* envp, int report,
                              unsigned limit) {
    if (const int mask = startedMask.load(std::memory_order_relaxed); mask >= 0) {
        ::umask(static_cast<mode_t>(mask));
    }
    restoreStartingSignals();
    // Only the standard streams go over (and the report, closed by the exec itself): the
    // program is another desktop's (a browser, a mail program) and has no business with our
    // sockets, files or pipes, whoever opened them.
    const auto reportFd = static_cast<unsigned>(report);
    if (reportFd > STDERR_FILENO + 1) {
        closeFrom(STDERR_FILENO + 1, reportFd - 1, limit);
    }
    closeFrom(reportFd + 1, ~0U, limit);
    ::execve(program, argv, envp);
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

void setOwnEnvironment(const char* name, const char* value) {
    if (std::getenv(name) != nullptr) {
        return;
    }
    ::setenv(name, value, 1);
    ownEnvironment().emplace_back(name);
}

void keepCreatedFilesPrivate() {
    keepStartedSignals();
    const mode_t started = ::umask(S_IRWXG | S_IRWXO);
    int expected = -1;
    startedMask.compare_exchange_strong(expected, static_cast<int>(started));
}

void restoreStartingMask() {
    if (const int mask = startedMask.exchange(-1); mask >= 0) {
        ::umask(static_cast<mode_t>(mask));
    }
    startedSignalsKept.store(false, std::memory_order_release);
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
    const std::vector<char*> envp = startedEnvironment();
    // The child reports a failed exec on this pipe; a successful one closes it empty.
    const unsigned limit = descriptorLimit();
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        execInChild(program->c_str(), argv.data(), envp.data(), report[1], limit);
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
