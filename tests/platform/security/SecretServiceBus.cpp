#include "SecretServiceBus.h"

#include <dirent.h>
#include <fcntl.h>
#include <sdbus-c++/sdbus-c++.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

constexpr const char* kKeyringName = "org.freedesktop.secrets";

// The children the keyring daemon left to this process (its subreaper) when it daemonized.
std::vector<pid_t> orphans() {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        if (pid <= 0 || close == std::string::npos) {
            continue;
        }
        // "pid (name) state ppid ..."
        if (std::atoi(text.c_str() + close + 4) == ::getpid()) {
            found.push_back(pid);
        }
    }
    ::closedir(proc);
    return found;
}

// Whether nobody holds the name on the bus within a bound: the bus lets it go in its own time
// after its holder ended.
bool nameGone(const std::string& name) {
    try {
        const auto bus = sdbus::createSessionBusConnection();
        const auto daemon =
            sdbus::createProxy(*bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            bool held = true;
            daemon->callMethod("NameHasOwner")
                .onInterface("org.freedesktop.DBus")
                .withArguments(name)
                .storeResultsTo(held);
            if (!held) {
                return true;
            }
        }
    } catch (const sdbus::Error&) {
    }
    return false;
}

}  // namespace

std::unique_ptr<SecretServiceBus> SecretServiceBus::start(std::string& whyNot) {
    std::unique_ptr<SecretServiceBus> bus(new SecretServiceBus());
    bus->bus_ = testing_support::PrivateBus::start(whyNot);
    if (!bus->bus_) {
        return nullptr;
    }
    // The daemonized keyring is handed to this process, which ends it at the end.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (!bus->startKeyring(whyNot)) {
        return nullptr;
    }
    return bus;
}

bool SecretServiceBus::startKeyring(std::string& whyNot) {
    const auto& home = bus_->home();
    int password[2];
    if (::pipe2(password, O_CLOEXEC) != 0) {
        whyNot = "no pipe";
        return false;
    }
    const std::vector<std::string> environment{"HOME=" + home.string(),
                                               "XDG_DATA_HOME=" + (home / "data").string(),
                                               "XDG_RUNTIME_DIR=" + home.string()};
    const pid_t launcher = testing_support::spawnWithDescriptors(
        {"gnome-keyring-daemon", "--daemonize", "--unlock", "--components=secrets"}, password[0],
        -1, environment);
    ::close(password[0]);
    [[maybe_unused]] const ssize_t written =
        ::write(password[1], kPassword.data(), kPassword.size());
    ::close(password[1]);
    int status = 0;
    // The launcher returns once the daemon has taken its name on the bus.
    if (launcher <= 0 || ::waitpid(launcher, &status, 0) != launcher || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        whyNot = "gnome-keyring-daemon did not start";
        return false;
    }
    // The daemon may take its name on the bus after the launcher is gone.
    if (!bus_->waitForName(kKeyringName)) {
        whyNot = "the keyring never took its name on the bus (gdbus wait)";
        return false;
    }
    return true;
}

bool SecretServiceBus::restartKeyring(std::string& whyNot) {
    endKeyring();
    if (!nameGone(kKeyringName)) {
        whyNot = "the ended keyring's name stays on the bus";
        return false;
    }
    return startKeyring(whyNot);
}

void SecretServiceBus::endKeyring() {
    for (const pid_t pid : orphans()) {
        if (bus_ && pid != bus_->pid()) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
}

SecretServiceBus::~SecretServiceBus() {
    endKeyring();
}
