#include "platform/foundation/Process.h"

#include <fcntl.h>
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

// In the child between fork and exec, where only async-signal-safe calls may run: the parent
// has other threads, whose locks the child inherits held.
[[noreturn]] void execInChild(const char* program, char* const* argv, int report) {
    if (const int mask = startedMask.load(std::memory_order_relaxed); mask >= 0) {
        ::umask(static_cast<mode_t>(mask));
    }
    // Only the standard streams go over (and the report, closed by the exec itself): the
    // program is another desktop's (a browser, a mail program) and has no business with our
    // sockets, files or pipes, whoever opened them.
    if (report > STDERR_FILENO + 1) {
        ::close_range(STDERR_FILENO + 1, static_cast<unsigned>(report) - 1, 0);
    }
    ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
    ::execve(program, argv, environ);
    const int error = errno;
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

void keepCreatedFilesPrivate() {
    const mode_t started = ::umask(S_IRWXG | S_IRWXO);
    int expected = -1;
    startedMask.compare_exchange_strong(expected, static_cast<int>(started));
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
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        execInChild(program->c_str(), argv.data(), report[1]);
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
