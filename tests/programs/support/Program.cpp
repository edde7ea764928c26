#include "programs/support/Program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "support/Spawn.h"

namespace program_test {
namespace {

// Waits on the process through a descriptor that becomes readable when it exits; false also
// when no such descriptor can be had, so that the caller kills rather than waits unbounded.
bool exitsWithin(pid_t pid, std::chrono::milliseconds bound) {
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (process < 0) {
        return false;
    }
    pollfd exited{process, POLLIN, 0};
    const bool done = poll(&exited, 1, static_cast<int>(bound.count())) > 0;
    close(process);
    return done;
}

}  // namespace

namespace fs = std::filesystem;

namespace {
constexpr std::chrono::seconds kTerminationTime{20};
}  // namespace

Program::Program(const std::string& path, std::vector<std::string> arguments,
                 std::vector<std::string> extraEnvironment, std::optional<fs::path> logFile)
    : logFile_(std::move(logFile)) {
    int pipeEnds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (logFile_) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile_->c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    } else {
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        output_ = pipeEnds[0];
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    }

    // Killed with the test, however the test ends.
    std::vector<std::string> words{"setpriv", "--pdeathsig", "KILL", path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The phone looks for a newer version and uploads usage logs at launch, to the maker's
    // servers by default: a closed loopback port as every program's proxy keeps the tests
    // off the network, while the loopback servers the tests start stay reachable.
    std::vector<std::string> environment{"http_proxy=http://127.0.0.1:9",
                                         "https_proxy=http://127.0.0.1:9",
                                         "no_proxy=127.0.0.1,localhost"};
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // No display unless the test gives one (the first of a name wins): the phone then runs
    // without screens.
    environment.insert(environment.end(), {"DISPLAY=", "WAYLAND_DISPLAY="});
    pid_ = testing_support::spawnProgram(words, &actions, std::move(environment));
    if (pid_ < 0) {
        ADD_FAILURE() << "cannot start " << path;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (pipeEnds[1] >= 0) {
        close(pipeEnds[1]);
    }
}

Program::~Program() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) {
        close(output_);
    }
}

bool Program::waitForLine(std::string_view text, Clock::time_point deadline) {
    for (;;) {
        takeLines();
        // Lines a drain took are still this wait's to look at.
        while (seen_ < lines_.size()) {
            if (lines_[seen_++].find(text) != std::string::npos) {
                return true;
            }
        }
        if (output_ < 0 || !readSome(deadline)) {
            return false;
        }
    }
}

void Program::drainFor(std::chrono::milliseconds bound) {
    if (output_ >= 0) {
        readSome(Clock::now() + bound);
    }
    drain();
}

void Program::drain() {
    while (output_ >= 0 && readSome(Clock::now())) {
    }
    takeLines();
}

void Program::takeLines() {
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        lines_.push_back(pending_.substr(0, end));
        pending_.erase(0, end + 1);
    }
}

bool Program::saidOrSays(std::string_view text, Clock::time_point deadline) {
    drain();
    return std::any_of(
               lines_.begin(), lines_.end(),
               [&](const std::string& line) { return line.find(text) != std::string::npos; }) ||
           waitForLine(text, deadline);
}

bool Program::signal(int number) {
    return pid_ > 0 && kill(pid_, number) == 0;
}

int Program::terminate() {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, SIGTERM);
    return waitForExit();
}

int Program::waitForExit() {
    if (pid_ <= 0) {
        return -1;
    }
    const auto deadline = Clock::now() + kTerminationTime;
    while (output_ >= 0 && readSome(deadline)) {
    }
    int status = 0;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!exitsWithin(pid_, std::max(left, std::chrono::milliseconds(0)))) {
        kill(pid_, SIGKILL);
    }
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Program::transcript() const {
    if (logFile_) {
        std::ifstream file(*logFile_);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    std::string text;
    for (const auto& line : lines_) {
        text += line + "\n";
    }
    return text + pending_;
}

// False at the end of the output or when nothing came before the deadline.
bool Program::readSome(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready{output_, POLLIN, 0};
    if (left.count() < 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
        return false;
    }
    char buffer[4096];
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got <= 0) {
        outputEnded_ = outputEnded_ || got == 0;
        return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
    return true;
}

bool endProcess(pid_t pid, std::chrono::milliseconds bound) {
    if (pid <= 0) {
        return true;
    }
    kill(pid, SIGTERM);
    const bool ended = exitsWithin(pid, bound);
    if (!ended) {
        kill(pid, SIGKILL);
    }
    waitpid(pid, nullptr, 0);
    return ended;
}

bool isEmptyFolder(const fs::path& folder) {
    return fs::is_directory(folder) && fs::is_empty(folder);
}

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace program_test
