/*
 * Compares the `status` command, which asks the running daemon, with `--version`. The mount is
 * filled with 1,000 entries before the first measurement, so that its start does not disturb the
 * timings. A round times one shell that runs the command 50 times, and the median round is divided
 * down to a single run.
 */
#include <stdexcept>
#include <string>

#include "harness.h"
#include "support/eventually.h"
#include "system/machine.h"

namespace bench {
namespace {

constexpr int kRounds = 7;
constexpr int kRunsPerRound = 50;

/// The cost of one run. A shell does the repeating, so that our way of waiting is not measured.
Seconds cost_of(const support::Machine& machine, const std::string& argument) {
  auto command = machine.command({argument});
  const auto loop = fmt::format(R"(for run in $(seq {}); do "$0" "$1"; done)", kRunsPerRound);
  // The program and its argument follow the script and so become "$0" and "$1". With `-e`, one
  // failing run ends the loop and the benchmark.
  command.arguments.insert(command.arguments.begin(), {"sh", "-ec", loop});

  return median_of(kRounds, [&] {
    return timed([&] {
             if (const auto outcome = support::run(command); outcome.code != 0) {
               throw std::runtime_error(outcome.err);
             }
           }) /
           kRunsPerRound;
  });
}

}  // namespace

void run() {
  dev_service::Service service;
  service.seed("/", 1000);
  support::Machine machine(service);
  const auto files = machine.mount();
  if (!support::eventually([&] { return support::names_in(files).size() == 1000; })) {
    throw std::runtime_error("the mount was never filled");
  }

  report("status of a running daemon, against --version", cost_of(machine, "status"),
         cost_of(machine, "--version"), 1.5);
}

}  // namespace bench
