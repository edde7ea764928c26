// kavostore: the maker's store back end, simulated, on a loopback port: the featured list,
// the update check, the download addresses and the packages of a small catalogue, the store's
// web pages, and the maker's account service and the carrier's number-sync pages beside them.
// `kavostore --help` tells the options.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "logging/LGLog.h"
#include "logging/LGStderrLogger.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StopOnSignals.h"
#include "platform/foundation/FileSystem.h"
#include "sim/store/AccountService.h"
#include "sim/store/CarrierPage.h"
#include "sim/store/StoreCertificate.h"
#include "sim/store/StoreServer.h"

namespace {

// This text goes to standard output for --help, and to standard error after the error line when
// parsing fails. The addresses it names are the lines main logs once the server is up.
constexpr const char* kUsage =
    "Usage: kavostore [--port N] [--packages DIR] [--anchor FILE] [--manual-page FILE]\n"
    "Serves the simulated store back end on 127.0.0.1, over HTTP and, with a certificate it\n"
    "makes at start, over HTTPS (the line \"kavostore: serving securely on <address>\").\n"
    "The store's web pages (/main/getMain.as) and the account service (sign-in pages under\n"
    "/mobile/account/, tokens at /auth/oauth2/token, the token check and profile under /v2/)\n"
    "are served on the same ports; the sign-in page offers the test user\n"
    "tester@kavo.example (password kavo-test-pass). The carrier's number-sync log-in page\n"
    "(/myatt/) is there too, for subscriber@carrier.example (password carrier-test-pass).\n"
    "  --port N        the port (default: 0, any free one; the line \"kavostore: serving on\n"
    "                  <address>\" tells which)\n"
    "  --packages DIR  where the catalogue's packages are built (default: a folder of its own\n"
    "                  under the temporary folder, removed at the end)\n"
    "  --anchor FILE   where the certificate is written (DER), for the phone to trust as the\n"
    "                  store's anchor (default: the packages folder's \"anchor.der\")\n"
    "  --manual-page FILE\n"
    "                  the HTML every watch's user manual page (/m-manual/mod/...) answers,\n"
    "                  in place of the store's own: a page of a trial's or a test's own\n"
    "  --help          this text\n"
    "SIGINT or SIGTERM ends it.\n";

// Each path stays empty unless its option is given. main uses this to tell a folder the user named
// from its own temporary one, and to place the anchor inside the packages folder by default.
struct Options {
    std::uint16_t port = 0;
    std::optional<std::filesystem::path> packages;
    std::optional<std::filesystem::path> anchor;
    std::optional<std::filesystem::path> manualPage;
    bool help = false;
};

// The arguments are walked once, and a value option consumes the next one. Unknown options, a
// value option at the end or before an empty argument, and a bad port all give nullopt. --help
// only sets a flag, so later arguments are still checked. A repeated option keeps its last value.
std::optional<Options> parseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // An empty next argument counts as missing, so "--packages ''" fails as an unknown option
        // instead of naming an empty path.
        const bool hasValue = i + 1 < argc && argv[i + 1][0] != '\0';
        if (argument == "--help") {
            options.help = true;
        } else if (argument == "--port" && hasValue) {
            char* end = nullptr;
            // The whole value must parse within 0..65535. "8080" gives 8080, "80x" stops at 'x'
            // and fails, and "70000" and "-1" fail the range check. 0 lets the system pick a free
            // port.
            const long port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) {
                return std::nullopt;
            }
            options.port = static_cast<std::uint16_t>(port);
        } else if (argument == "--packages" && hasValue) {
            options.packages = argv[++i];
        } else if (argument == "--anchor" && hasValue) {
            options.anchor = argv[++i];
        } else if (argument == "--manual-page" && hasValue) {
            options.manualPage = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parseArguments(argc, argv);
    if (!options) {
        std::fprintf(stderr, "kavostore: unknown or incomplete option\n%s", kUsage);
        return 2;
    }
    if (options->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // A write to a client that has closed its connection would otherwise end the process with
    // SIGPIPE. With the signal ignored, the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    platform::RunLoop loop(platform::RunLoop::Clock::real);
    platform::ScopedMainRunLoop mainLoop(loop);
    // Before the server's threads start, so that only its own thread takes the signals.
    platform::StopOnSignals signals(loop);
    LGLog::addLogger(std::make_shared<LGStderrLogger>());

    // The page is read once, before the server starts. A read failure ends the program with status
    // 2, like a bad option.
    std::optional<std::string> manualPage;
    if (options->manualPage) {
        auto page = platform::fs::readFile(*options->manualPage);
        if (!page.ok()) {
            LG_ERROR("kavostore: no manual page: %@", page.error().message);
            LGLog::flushLog();
            return 2;
        }
        manualPage = std::move(page.value());
    }
    std::error_code error;
    // Only a folder main chose itself is removed at the end; a folder named with --packages is
    // kept.
    const bool ownFolder = !options->packages;
    // value_or evaluates its argument even when --packages is given. std::random_device makes the
    // name differ between runs, for example "kavostore-123456". If the temporary folder cannot be
    // found, error is set and the path is just that name, relative to the current directory.
    const std::filesystem::path packages =
        options->packages.value_or(std::filesystem::temp_directory_path(error) /
                                   ("kavostore-" + std::to_string(std::random_device()())));
    int status = 0;
    {
        auto store = kavostore::StoreServer::start(kavostore::defaultCatalogue(), packages,
                                                   options->port);
        if (!store.ok()) {
            LG_ERROR("kavostore: %@", store.error().message);
            status = 1;
        } else {
            store.value()->setManualPage(manualPage);
            // Both are built on the running store and declared after it, so they are destroyed
            // before it when the branch ends.
            const kavostore::AccountService accounts(*store.value());
            const kavostore::CarrierPage carrier(*store.value());
            // Every request is logged with its method, its target filtered through
            // AccountService::loggable, and the answer code.
            store.value()->observe([](const kavostore::StoreRequest& request, int answer) {
                LG_INFO("kavostore: %@ %@ %d", request.method,
                        kavostore::AccountService::loggable(request.target), answer);
            });
            LG_INFO("kavostore: serving on %@", store.value()->url());
            const auto certificate = kavostore::makeStoreCertificate();
            // The default anchor lies inside the packages folder, so with a folder of main's own
            // it is deleted at the end.
            const std::filesystem::path anchor = options->anchor.value_or(packages / "anchor.der");
            // The || chain stops at the first failure, so the anchor is written only once the
            // secure side serves. A failure at any step logs a single line while plain HTTP keeps
            // serving.
            if (!certificate.ok() ||
                !store.value()->serveSecurely(certificate.value().identity).ok() ||
                !platform::fs::writeFileAtomically(
                     anchor, std::string_view(reinterpret_cast<const char*>(
                                                  certificate.value().certificateDer.data()),
                                              certificate.value().certificateDer.size()))
                     .ok()) {
                LG_ERROR("kavostore: no HTTPS side");
            } else {
                LG_INFO("kavostore: serving securely on %@ (anchor %@)",
                        store.value()->secureURL(), anchor.string());
            }
            for (const auto& app : store.value()->catalogue()) {
                LG_INFO("kavostore: %@ %@ at %@", app.packageName, app.version,
                        store.value()->packageURL(app));
            }
            // The log is flushed before the loop blocks, so the address lines appear while the
            // store waits for requests.
            LGLog::flushLog();
            // This blocks until StopOnSignals stops the loop on SIGINT or SIGTERM.
            loop.run();
            LG_INFO("kavostore: stopping on signal %d", signals.received());
        }
    }
    if (ownFolder) {
        // Errors while removing the folder are written to error and otherwise ignored; the exit
        // status does not change.
        std::filesystem::remove_all(packages, error);
    }
    LGLog::flushLog();
    // The status is 1 when the store failed to start and 0 otherwise; option and manual-page
    // errors returned 2 earlier.
    return status;
}
