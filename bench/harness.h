#pragma once

#include <algorithm>
#include <chrono>
#include <concepts>
#include <string_view>
#include <vector>

// A benchmark compares two measurements of the same run, so that its result holds on any machine.
// Each executable defines `run` and prints its rows of the table that scripts/bench shows.
namespace bench {

using Seconds = std::chrono::duration<double>;

/// Defined by each benchmark. Runs in a home folder of its own.
void run();

template <std::invocable Work>
Seconds timed(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::steady_clock::now() - start;
}

/// The median of what `measure` returns in `rounds` calls.
template <std::invocable Measure>
Seconds median_of(int rounds, Measure measure) {
  std::vector<Seconds> times(rounds);
  std::ranges::generate(times, measure);
  std::ranges::sort(times);
  return times[times.size() / 2];
}

/// One row: `ours` should cost at most `target` times `baseline`.
void report(std::string_view what, Seconds ours, Seconds baseline, double target);

/// One row: `ours` should be at most `target` times `baseline`, both in MiB.
void report_memory(std::string_view what, double ours, double baseline, double target);

/// The most memory that a process has held, in MiB. Ours, if none is named.
double peak_memory(std::string_view process_id = "self");

/// Lets `peak_memory` of this process start again from what it holds now.
void reset_peak_memory();

}  // namespace bench
