#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Process.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace platform {
namespace {

// Runs a shell line and gives its exit status.
std::optional<int> run(const std::string& line) {
    const std::vector<std::string> arguments{"/bin/sh", "-c", line};
    const auto child = startProgram(arguments);
    if (!child) {
        return std::nullopt;
    }
    return waitForExit(*child);
}

TEST(ProcessTest, ArgumentsReachTheProgramAsTheyAreAndItsStatusComesBack) {
    const std::vector<std::string> arguments{"/bin/sh", "-c", "[ \"$1\" = 'a b;$c' ] && exit 7",
                                             "sh", "a b;$c"};
    const auto child = startProgram(arguments);
    ASSERT_TRUE(child);
    EXPECT_EQ(waitForExit(*child), 7);
    EXPECT_EQ(startProgram(std::vector<std::string>{"/nonexistent/program"}), std::nullopt);
    EXPECT_EQ(startProgram(std::vector<std::string>{}), std::nullopt);
}

TEST(ProcessTest, TheChildInheritsNoDescriptorButTheStandardStreams) {
    // Descriptors opened without close-on-exec, as a library might leave them.
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    const int file = open("/dev/null", O_RDONLY);
    ASSERT_GE(file, 0);
    for (const int descriptor : {ends[0], ends[1], file}) {
        EXPECT_EQ(run("[ -e /proc/self/fd/" + std::to_string(descriptor) + " ]"), 1)
            << "descriptor " << descriptor << " reached the child";
    }
    EXPECT_EQ(run("[ -e /proc/self/fd/0 ] && [ -e /proc/self/fd/1 ] && [ -e /proc/self/fd/2 ]"), 0);
    close(ends[0]);
    close(ends[1]);
    close(file);
}

// The signal masks of /proc/<pid>/status: bit n-1 stands for signal n.
std::string statusMask(const sigset_t& set) {
    unsigned long long bits = 0;
    for (int signal = 1; signal <= 64 && signal < NSIG; ++signal) {
        if (sigismember(&set, signal) == 1) {
            bits |= 1ULL << (signal - 1);
        }
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", bits);
    return text;
}

// What this thread blocks and the process ignores now.
std::pair<sigset_t, sigset_t> currentSignals() {
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    sigset_t ignored;
    sigemptyset(&ignored);
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
            sigaddset(&ignored, signal);
        }
    }
    return {blocked, ignored};
}

// The program itself blocks SIGINT and SIGTERM and ignores SIGPIPE; a program it starts must
// not carry that over the exec, but gets what the process was started with (SIGHUP ignored
// under nohup, a mask from the launcher), or nothing blocked or ignored when that is unknown.
TEST(ProcessTest, TheChildGetsTheSignalsTheProcessStartedWithAndNoneOfOurs) {
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "start kept" : "no start kept");
        const sigset_t blockedBefore = currentSignals().first;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction hangUpBefore {};
        ASSERT_EQ(sigaction(SIGHUP, &ignore, &hangUpBefore), 0);
        sigset_t launcher;
        sigemptyset(&launcher);
        sigaddset(&launcher, SIGUSR1);
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &launcher, nullptr), 0);
        auto [blockedAtStart, ignoredAtStart] = currentSignals();
        if (kept) {
            keepCreatedFilesPrivate();
        } else {
            sigemptyset(&blockedAtStart);
            sigemptyset(&ignoredAtStart);
        }

        sigset_t stopping;
        sigemptyset(&stopping);
        sigaddset(&stopping, SIGINT);
        sigaddset(&stopping, SIGTERM);
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stopping, nullptr), 0);
        struct sigaction pipeBefore {};
        ASSERT_EQ(sigaction(SIGPIPE, &ignore, &pipeBefore), 0);

        EXPECT_EQ(run("while read -r key value; do case $key in "
                      "SigBlk:) [ \"$value\" = " +
                      statusMask(blockedAtStart) +
                      " ] || exit 1;; "
                      "SigIgn:) [ \"$value\" = " +
                      statusMask(ignoredAtStart) +
                      " ] || exit 2;; "
                      "esac; done < /proc/self/status"),
                  0);

        restoreStartingMask();
        sigaction(SIGPIPE, &pipeBefore, nullptr);
        sigaction(SIGHUP, &hangUpBefore, nullptr);
        pthread_sigmask(SIG_SETMASK, &blockedBefore, nullptr);
    }
}

// What the process makes is its user's alone, while a program it starts for the desktop makes
// its files with the mask the process was started with.
TEST(ProcessTest, CreatedFilesArePrivateAndStartedProgramsGetTheStartingMask) {
    namespace fs = std::filesystem;
    testing_support::TempDir temp;
    const mode_t before = ::umask(027);
    keepCreatedFilesPrivate();
    std::ofstream(temp.path() / "file") << "x";
    fs::create_directories(temp.path() / "folder" / "inner");
    const auto folder = temp.path() / "folder";
    EXPECT_EQ(run("[ \"$(umask)\" = 0027 ] && touch '" + (folder / "child").string() + "'"), 0);
    restoreStartingMask();
    EXPECT_EQ(::umask(before), 027U);

    const auto modeOf = [](const fs::path& path) {
        return static_cast<unsigned>(fs::status(path).permissions()) & 0777U;
    };
    EXPECT_EQ(modeOf(temp.path() / "file"), 0600U);
    EXPECT_EQ(modeOf(folder), 0700U);
    EXPECT_EQ(modeOf(folder / "inner"), 0700U);
    EXPECT_EQ(modeOf(folder / "child"), 0640U);
}

// What the process sets for itself (how its own toolkit runs) is none of a browser's business;
// a value the person started the process with is theirs and stays, for the process too.
TEST(ProcessTest, AStartedProgramGetsTheEnvironmentWithoutWhatTheProcessSetForItself) {
    testing_support::ScopedEnvironment own("KAVO_TEST_OWN", std::nullopt);
    testing_support::ScopedEnvironment given("KAVO_TEST_GIVEN", "theirs");
    setOwnEnvironment("KAVO_TEST_OWN", "ours");
    setOwnEnvironment("KAVO_TEST_GIVEN", "ours");
    EXPECT_STREQ(std::getenv("KAVO_TEST_OWN"), "ours");
    EXPECT_STREQ(std::getenv("KAVO_TEST_GIVEN"), "theirs");
    EXPECT_EQ(run("[ -z \"${KAVO_TEST_OWN+set}\" ] && [ \"$KAVO_TEST_GIVEN\" = theirs ] && "
                  "[ -n \"$PATH\" ]"),
              0);
}

TEST(ProcessTest, FindProgramTakesTheFirstExecutableFileOnThePath) {
    namespace fs = std::filesystem;
    testing_support::TempDir temp;
    const auto program = [&](const fs::path& folder, const std::string& name, fs::perms mode) {
        fs::create_directories(folder);
        std::ofstream(folder / name) << "#!/bin/sh\n";
        fs::permissions(folder / name, mode);
        return folder / name;
    };
    const auto executable = fs::perms::owner_all;
    const auto plain = fs::perms::owner_read | fs::perms::owner_write;
    program(temp.path() / "a", "tool", plain);  // not executable: passed over
    fs::create_directories(temp.path() / "b" / "tool");  // a folder: passed over
    const fs::path found = program(temp.path() / "c", "tool", executable);
    program(temp.path() / "d", "tool", executable);  // later on the path
    const std::string path = (temp.path() / "a").string() + ":" + (temp.path() / "b").string() +
                             ":" + (temp.path() / "c").string() + ":" +
                             (temp.path() / "d").string();
    testing_support::ScopedEnvironment environment("PATH", path);

    struct Case {
        std::string name;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"tool", found},
        {"missing", std::nullopt},
        {"", std::nullopt},
        {found.string(), found},                                  // a slash: the name itself
        {(temp.path() / "a" / "tool").string(), std::nullopt},  // ... when it can run
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findProgram(c.name), c.expected);
    }
    testing_support::ScopedEnvironment noPath("PATH", std::nullopt);
    EXPECT_EQ(findProgram("tool"), std::nullopt);
}

}  // namespace
}  // namespace platform
