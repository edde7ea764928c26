#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace program_test {

using Clock = std::chrono::steady_clock;

// A program started with its output on a pipe that the test reads line by line, or in a file
// when the test only wants to see it after a failure (a pipe nobody reads would fill up and
// stall the program).
class Program {
public:
    Program(const std::string& path, std::vector<std::string> arguments,
            std::vector<std::string> extraEnvironment,
            std::optional<std::filesystem::path> logFile = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Reads until a line holding `text` came, the output ended or the deadline passed.
    bool waitForLine(std::string_view text, Clock::time_point deadline);
    // Reads what the program said meanwhile, without waiting, so that it never stalls on a
    // full pipe while the test looks elsewhere.
    void drain();
    // Reads what the program says within the bound, waiting for it: a test that looks
    // elsewhere again and again goes at the program's pace instead of taking a core.
    void drainFor(std::chrono::milliseconds bound);
    // Whether its output came to an end, as it does when the program ends.
    [[nodiscard]] bool outputEnded() const { return outputEnded_; }
    // Whether a line holding `text` came already, or comes by the deadline.
    bool saidOrSays(std::string_view text, Clock::time_point deadline);

    // Sends the program a signal; false when it is not running.
    bool signal(int number);
    // Asks the program to end and returns its exit status; -1 when it did not exit normally
    // or had to be killed for not exiting in time.
    int terminate();
    // Waits for the program to end by itself and returns its exit status; -1 when it did not
    // exit normally or had to be killed for not exiting in time.
    int waitForExit();

    [[nodiscard]] pid_t pid() const { return pid_; }

    // What it said so far, for failure messages.
    [[nodiscard]] std::string transcript() const;

private:
    bool readSome(Clock::time_point deadline);
    void takeLines();

    std::optional<std::filesystem::path> logFile_;
    pid_t pid_ = -1;
    int output_ = -1;
    bool outputEnded_ = false;
    std::string pending_;
    std::vector<std::string> lines_;
    std::size_t seen_ = 0;  // the lines waitForLine looked at
};

// Asks the process to end with SIGTERM and waits for it within the bound, then kills it;
// whether it ended by itself.
bool endProcess(pid_t pid, std::chrono::milliseconds bound);

bool isEmptyFolder(const std::filesystem::path& folder);
std::string contentsOf(const std::filesystem::path& path);

}  // namespace program_test
