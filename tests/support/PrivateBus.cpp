/*
 * Starts a dbus-daemon of the test's own and helps spawn programs with redirected standard
 * streams. start writes a session-type config into a temporary folder, listening on a socket
 * directory there, allowing every send and name, and pointing at a services folder. The daemon
 * runs in the foreground and prints its address on standard output, which is the write end of a
 * pipe; the first line read from it becomes the address and is exported in the environment.
 * waitForName and offer rely on that address and folder, and the destructor terminates and reaps
 * the daemon and removes the variable.
 */
#include "support/PrivateBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "support/Spawn.h"

namespace testing_support {

namespace {

constexpr int kStartBoundMs = 10'000;

// One line from fd, waiting at most the bound.
std::string readLine(int fd) {
    std::string line;
    char c = 0;
    pollfd ready{fd, POLLIN, 0};
    // Stops at a newline, end of file, a read error, or 10 s with nothing to read, returning
    // whatever came before; an empty line means no address arrived.
    while (::poll(&ready, 1, kStartBoundMs) == 1 && ::read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

bool exitedWithSuccess(pid_t pid) {
    int status = 0;
    // A pid of 0 or less, from a spawn that failed, counts as failure without waiting; otherwise
    // this blocks until the child ends.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace

pid_t spawnWithDescriptors(const std::vector<std::string>& words, int stdinFd, int stdoutFd,
                           std::vector<std::string> extraEnvironment) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    }
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    }
    // Standard error always goes to /dev/null, even when the other two streams are inherited.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const pid_t pid = spawnProgram(words, &actions, std::move(extraEnvironment));
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::unique_ptr<PrivateBus> PrivateBus::start(std::string& whyNot) {
    std::unique_ptr<PrivateBus> bus(new PrivateBus());
    const auto config = bus->home() / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << bus->home().string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy><servicedir>"
                          << bus->services().string() << "</servicedir></busconfig>\n";
    std::filesystem::create_directories(bus->services());
    int address[2];
    // Both ends are close-on-exec, so the read end does not reach the child; the write end still
    // arrives as the child's standard output because dup2 clears that flag on the copy.
    if (::pipe2(address, O_CLOEXEC) != 0) {
        whyNot = "no pipe";
        return nullptr;
    }
    bus->bus_ =
        spawnWithDescriptors({"setpriv", "--pdeathsig", "TERM", "dbus-daemon",
                              "--config-file=" + config.string(), "--nofork", "--print-address=1"},
                             -1, address[1]);
    ::close(address[1]);
    bus->address_ = bus->bus_ > 0 ? readLine(address[0]) : "";
    ::close(address[0]);
    if (bus->address_.empty()) {
        whyNot = "dbus-daemon did not start";
        return nullptr;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address_.c_str(), 1);
    return bus;
}

bool PrivateBus::waitForName(std::string_view name) const {
    // The timeout is kStartBoundMs / 1000, that is 10 seconds, and the address is passed
    // explicitly in the child's environment.
    return exitedWithSuccess(
        spawnWithDescriptors({"gdbus", "wait", "--session", "--timeout",
                              std::to_string(kStartBoundMs / 1000), std::string(name)},
                             -1, -1, {"DBUS_SESSION_BUS_ADDRESS=" + address_}));
}

bool PrivateBus::offer(std::string_view name, const std::vector<std::string>& command) const {
    std::string exec;
    // Joins the words with single spaces, so {"daemon", "--flag"} gives "daemon --flag".
    for (const std::string& word : command) {
        exec += (exec.empty() ? "" : " ") + word;
    }
    // The bus looks in its folder again when a name it cannot start is asked for.
    std::ofstream file(services() / (std::string(name) + ".service"));
    file << "[D-BUS Service]\nName=" << name << "\nExec=" << exec << "\n";
    // Flushing returns the stream, which converts to false if opening or writing the file failed.
    return static_cast<bool>(file.flush());
}

PrivateBus::~PrivateBus() {
    // bus_ stays -1 when the daemon was never spawned, so nothing is signalled; waitpid reaps the
    // daemon after SIGTERM.
    if (bus_ > 0) {
        ::kill(bus_, SIGTERM);
        ::waitpid(bus_, nullptr, 0);
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace testing_support
