// What the model benches share: a console reporter that keeps each run's time, so that a
// bench can print its ratio against the reference measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::bench {

// Keeps the console output and remembers the time per iteration of every run (and the
// median of repeated runs, under the name with "_median").
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanoseconds;

    RecordingReporter()
        : ConsoleReporter(OO_None)
    { }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median) {
                nanoseconds[run.benchmark_name()]
                    = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The median time of repeated runs, else the time of the one run, in nanoseconds.
inline std::optional<double> timeOf(const RecordingReporter& reporter, const std::string& name)
{
    for (const auto& key : {name + "_median", name}) {
        if (const auto found = reporter.nanoseconds.find(key); found != reporter.nanoseconds.end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

} // namespace tovrin::bench
