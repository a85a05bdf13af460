// Serves a copy of a folder on loopback, and approves every pairing, until SIGINT or SIGTERM.
// The first line of its output is the address, for VANTORELL_API_HOST.

#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>

#include "base/path.h"
#include "dev_service/service.h"

namespace {

std::string read_whole(const base::Path& path) {
  const std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(fmt::format("cannot read {}", path));
  std::ostringstream content;
  content << file.rdbuf();
  return std::move(content).str();
}

void seed_from(dev_service::Service& service, const base::Path& folder) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const auto where = fmt::format("/{}", *base::path_below(folder, entry.path()));
    if (entry.is_directory()) service.mkdir(where);
    if (entry.is_regular_file()) service.put(where, read_whole(entry.path()));
  }
}

/// Keeps the ending signals from this thread and all that it starts, so that they can be awaited.
sigset_t block_ending_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc > 2) {
    fmt::print(stderr, "Usage: vantorell-dev-service [FOLDER]\n");
    return 2;
  }
  const auto ending_signals = block_ending_signals();

  dev_service::Service service;
  service.configure({.auto_approve = dev_service::Grant{}, .log_requests = false});
  if (argc == 2) seed_from(service, argv[1]);
  fmt::print("{}\nPair with it as {}\n", service.address(), dev_service::kIdentity);
  std::fflush(stdout);

  int signal = 0;
  return sigwait(&ending_signals, &signal);
} catch (const std::exception& error) {
  fmt::print(stderr, "vantorell-dev-service: {}\n", error.what());
  return 1;
}
