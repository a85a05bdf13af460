/*
 * Provides the `main` of a benchmark executable and the helpers that its `run` calls back into.
 * `main` sets up logging, a temporary home and a mount watchdog before `run` starts, and turns an
 * exception into exit code 1. The helpers print rows of the table and read or reset the peak
 * memory that /proc shows.
 */
#include "harness.h"

#include <csignal>
#include <cstdio>
#include <exception>

#include "base/log.h"
#include "support/files.h"
#include "support/mounts.h"

namespace bench {
namespace {

void print_row(std::string_view what, std::string_view ours, std::string_view baseline,
               double ratio, double target) {
  fmt::print("{:<62} {:>11} {:>11} {:>7.2f} {:>7.2f}  {}\n", what, ours, baseline, ratio, target,
             ratio <= target ? "met" : "MISSED");
  std::fflush(stdout);
}

std::string milliseconds(Seconds time) { return fmt::format("{:.2f} ms", time.count() * 1000); }

std::string mebibytes(double size) { return fmt::format("{:.1f} MiB", size); }

}  // namespace

void report(std::string_view what, Seconds ours, Seconds baseline, double target) {
  print_row(what, milliseconds(ours), milliseconds(baseline), ours / baseline, target);
}

void report_memory(std::string_view what, double ours, double baseline, double target) {
  print_row(what, mebibytes(ours), mebibytes(baseline), ours / baseline, target);
}

double peak_memory(std::string_view process_id) {
  constexpr std::string_view kField = "VmHWM:";
  const auto status = support::read_file(fmt::format("/proc/{}/status", process_id));
  // The line looks like `VmHWM:   20480 kB`; `stod` skips the blanks and stops at the unit, so
  // this gives 20 MiB.
  return std::stod(status.substr(status.find(kField) + kField.size())) / 1024;
}

void reset_peak_memory() { support::write_file("/proc/self/clear_refs", "5"); }

}  // namespace bench

int main() try {
  std::signal(SIGPIPE, SIG_IGN);
  base::init_logging("error");
  const support::TempFolder home;
  support::isolate_from_user(home.path());
  // Declared after `home`, so it is destroyed before that folder.
  const support::MountWatchdog watchdog(home.path());
  bench::run();
} catch (const std::exception& error) {
  fmt::print(stderr, "error: {}\n", error.what());
  return 1;
}
