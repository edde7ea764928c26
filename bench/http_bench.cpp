// The URL-loading engine against the loopback server: a large download through a data task
// beside the curl program fetching the same URL, and small kept-alive GETs beside libcurl's
// easy interface reusing one handle.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <string>

#include "Ratios.h"
#include "http/HCURLSessionManager.h"
#include "platform/foundation/RunLoop.h"
#include "support/LoopbackServer.h"

namespace {

constexpr std::size_t kLargeBody = std::size_t{100} << 20;
constexpr int kSmallGets = 200;
// Each pair is repeated, the repetitions of all interleaved (see main), and compared by their
// medians: a thread hop or a large copy costs whatever the machine's mood of the moment makes
// it cost.
constexpr int kRepetitions = 9;
constexpr int kDownloads = 3;

testing_support::LoopbackServer& server() {
    static testing_support::LoopbackServer made;
    return made;
}

// One GET through a manager's data task, its completion heard on the main loop.
bool fetch(HCURLSessionManager& manager, platform::RunLoop& loop, const std::string& url,
           std::size_t expected) {
    bool done = false;
    bool ok = false;
    platform::net::URLRequest request;
    request.url = url;
    auto task = manager.dataTask(
        request, [&](const std::optional<platform::net::URLResponse>&, const platform::Value& body,
                     const std::optional<HCError>& error) {
            ok = !error && body.size() == expected;
            done = true;
        });
    if (!task) {
        return false;
    }
    (*task)->resume();
    loop.runUntil([&] { return done; });
    return ok;
}

void BM_DownloadDataTask(benchmark::State& state) {
    platform::RunLoop loop(platform::RunLoop::Clock::real);
    platform::ScopedMainRunLoop installed(loop);
    HCURLSessionManager manager;
    manager.setResponseSerializer(HCHTTPResponseSerializer::serializer());
    const std::string url = server().url("/bytes?size=" + std::to_string(kLargeBody));
    for (auto _ : state) {
        if (!fetch(manager, loop, url, kLargeBody)) {
            state.SkipWithError("download failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeBody));
}
BENCHMARK(BM_DownloadDataTask)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kDownloads)
    ->Repetitions(kRepetitions)
    ->DisplayAggregatesOnly();

void BM_DownloadCurlCommandLine(benchmark::State& state) {
    const std::string command = "curl --silent --fail --output /dev/null '" +
                                server().url("/bytes?size=" + std::to_string(kLargeBody)) + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeBody));
}
BENCHMARK(BM_DownloadCurlCommandLine)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kDownloads)
    ->Repetitions(kRepetitions)
    ->DisplayAggregatesOnly();

void BM_SmallGetsDataTask(benchmark::State& state) {
    platform::RunLoop loop(platform::RunLoop::Clock::real);
    platform::ScopedMainRunLoop installed(loop);
    HCURLSessionManager manager;
    manager.setResponseSerializer(HCHTTPResponseSerializer::serializer());
    const std::string url = server().url("/bytes?size=64");
    for (auto _ : state) {
        for (int i = 0; i < kSmallGets; ++i) {
            if (!fetch(manager, loop, url, 64)) {
                state.SkipWithError("GET failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallGets);
}
BENCHMARK(BM_SmallGetsDataTask)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions)
    ->DisplayAggregatesOnly();

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

void BM_SmallGetsCurlEasy(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* easy = curl_easy_init();
    const std::string url = server().url("/bytes?size=64");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    for (auto _ : state) {
        for (int i = 0; i < kSmallGets; ++i) {
            if (curl_easy_perform(easy) != CURLE_OK) {
                state.SkipWithError("GET failed");
                curl_easy_cleanup(easy);
                return;
            }
        }
    }
    curl_easy_cleanup(easy);
    state.SetItemsProcessed(state.iterations() * kSmallGets);
}
BENCHMARK(BM_SmallGetsCurlEasy)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions)
    ->DisplayAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    const std::string downloads = "/iterations:" + std::to_string(kDownloads);
    const std::string repeats = "/repeats:" + std::to_string(kRepetitions);
    const bench::Ratio ratios[] = {
        {.benchmark = "BM_DownloadDataTask" + downloads + repeats + "/real_time",
         .reference = "BM_DownloadCurlCommandLine" + downloads + repeats + "/real_time",
         .wallClock = true,
         .goal = 1.3},
        // The two thread hops of a task (to the session's thread and back to the main loop)
        // are the design's; what the goal bounds is the work around them.
        {.benchmark = "BM_SmallGetsDataTask" + repeats + "/real_time",
         .reference = "BM_SmallGetsCurlEasy" + repeats + "/real_time",
         .wallClock = true,
         .goal = 1.5},
    };
    return bench::runWithRatios(argc, argv, ratios, bench::Repeats::interleaved);
}
