#include "Ratios.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

namespace {

struct Measured {
    double cpuPerIteration = 0;
    double realPerIteration = 0;
    std::map<std::string, double> counters;
    // Of a benchmark with repetitions: the times are the median of this many runs.
    std::int64_t repetitions = 0;
};

// Shows the runs as the console reporter does and keeps what the ratios need.
// Without colours, so that the lines read the same in a file or through a pipe.
class KeepingReporter final : public benchmark::ConsoleReporter {
public:
    KeepingReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            if (run.run_type == Run::RT_Aggregate) {
                // A repeated benchmark stands by its median, so that one run's noise cannot
                // pass or fail its goal.
                if (run.aggregate_name == "median") {
                    keep(runs_[run.run_name.str()], run).repetitions = run.repetitions;
                }
                continue;
            }
            if (run.repetitions <= 1) {
                keep(runs_[run.benchmark_name()], run);
            }
        }
    }

    [[nodiscard]] const std::map<std::string, Measured>& runs() const { return runs_; }

private:
    static Measured& keep(Measured& measured, const Run& run) {
        measured.cpuPerIteration = run.GetAdjustedCPUTime();
        measured.realPerIteration = run.GetAdjustedRealTime();
        for (const auto& [name, counter] : run.counters) {
            measured.counters[name] = counter.value;
        }
        return measured;
    }

    std::map<std::string, Measured> runs_;
};

void printGoal(const Ratio& ratio, double value) {
    if (ratio.goal > 0) {
        std::printf("  goal <= %.2f: %s", ratio.goal, value <= ratio.goal ? "met" : "missed");
    }
    std::printf("\n");
}

// " (medians of N runs)" when both sides are medians of repeated runs.
std::string medianOf(const Measured& benchmark, const Measured& reference) {
    if (benchmark.repetitions < 2 || reference.repetitions < 2) {
        return {};
    }
    if (benchmark.repetitions == reference.repetitions) {
        return " (medians of " + std::to_string(benchmark.repetitions) + " runs)";
    }
    return " (medians of " + std::to_string(benchmark.repetitions) + " and " +
           std::to_string(reference.repetitions) + " runs)";
}

void printRatios(const std::map<std::string, Measured>& runs, const Ratio& ratio) {
    for (const auto& [name, measured] : runs) {
        // The benchmark itself, or each of its runs with arguments ("name/arg:1").
        if (name != ratio.benchmark && name.rfind(ratio.benchmark + "/", 0) != 0) {
            continue;
        }
        if (!ratio.reference.empty()) {
            const auto reference = runs.find(ratio.reference);
            const auto time = [&](const Measured& run) {
                return ratio.wallClock ? run.realPerIteration : run.cpuPerIteration;
            };
            if (reference != runs.end() && time(reference->second) > 0) {
                const double value = time(measured) / time(reference->second);
                std::printf("ratio %s / %s%s%s: %.2f", name.c_str(), ratio.reference.c_str(),
                            ratio.wallClock ? " (wall clock)" : "",
                            medianOf(measured, reference->second).c_str(), value);
                printGoal(ratio, value);
            }
        } else if (const auto counter = measured.counters.find(ratio.counter);
                   counter != measured.counters.end()) {
            std::printf("ratio %s / theory (%s): %.2f", name.c_str(), ratio.counter.c_str(),
                        counter->second);
            printGoal(ratio, counter->second);
        }
    }
}

}  // namespace

int runWithRatios(int argc, char** argv, std::span<const Ratio> ratios, Repeats repeats) {
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleaved = "--benchmark_enable_random_interleaving=true";
    if (repeats == Repeats::interleaved && !arguments.empty()) {
        // Before the command line's own, which may still say otherwise.
        arguments.insert(arguments.begin() + 1, interleaved.data());
    }
    argc = static_cast<int>(arguments.size());
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    for (const Ratio& ratio : ratios) {
        printRatios(reporter.runs(), ratio);
    }
    return 0;
}

}  // namespace bench
