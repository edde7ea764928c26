#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// From now on the files and folders the process creates are its user's alone (umask 077),
// while the programs startProgram starts for the desktop get back the mask the process was
// started with: what a browser or a mail program saves is none of our business. Keeps the
// signals blocked and ignored at start the same way. Once, as a program starts, before it has
// threads or blocks or ignores any signal.
void keepCreatedFilesPrivate();

// Undoes keepCreatedFilesPrivate: the process makes its files with the mask it was started with
// again, and forgets the signals it was started with. For tests, which share one process.
void restoreStartingMask();

// Gives an environment variable a value for this process alone, unless the process was started
// with it set (a person's own choice holds): the programs startProgram starts get the
// environment the process was started with. Once, as a program starts, before it has threads:
// nothing guards the environment against readers on other threads.
void setOwnEnvironment(const char* name, const char* value);

// Starts arguments[0] (looked up on PATH unless it holds a slash) with the arguments as its
// vector and the process's environment less what setOwnEnvironment set, never through a shell, with
// no descriptor but standard input, output and error, and the signals blocked and ignored that the
// process was started with (none before keepCreatedFilesPrivate): the child's process identifier,
// or nothing when it could not start.
[[nodiscard]] std::optional<int> startProgram(std::span<const std::string> arguments);

// Where startProgram would find the program: the name itself when it holds a slash, else the
// first entry of PATH holding an executable regular file of that name; nothing when there is
// none (or no PATH). Empty entries of PATH stand for the working folder, as for the shell.
[[nodiscard]] std::optional<std::filesystem::path> findProgram(std::string_view name);

// Waits for a child to end: its exit status, or nothing when it did not exit by itself.
std::optional<int> waitForExit(int child);

}  // namespace platform
