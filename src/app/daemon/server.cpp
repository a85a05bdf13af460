#include "app/daemon/server.h"

#include <cstdlib>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "app/daemon/connection.h"
#include "app/daemon/folders.h"
#include "app/daemon/log.h"
#include "app/daemon/mounts.h"
#include "app/ending.h"
#include "app/leftovers.h"
#include "base/say.h"
#include "platform/file.h"

namespace vantorell::daemon {
namespace {

using namespace std::chrono_literals;

/// Serves each client on a thread of its own. Destroying it first turns new clients away and then
/// waits for those threads, so that no request is at work afterwards.
class Server {
 public:
  Server(transport::Listener listener, SharedDaemon& daemon)
      : daemon_(daemon),
        listener_(std::move(listener)),
        acceptor_([this](std::stop_token stop) { accept_clients(stop); }) {}

 private:
  void accept_clients(std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (auto client = listener_.accept(stop)) {
        std::erase_if(connections_, [](const auto& served) {
          return served.wait_for(0s) == std::future_status::ready;
        });
        connections_.push_back(
            std::async(std::launch::async, serve, std::ref(daemon_), *std::move(client), stop));
      } else if (!stop.stop_requested()) {
        kLog.warn("accept: {}", client.error());
      }
    }
  }

  SharedDaemon& daemon_;
  std::vector<std::future<void>> connections_;
  transport::Listener listener_;
  std::jthread acceptor_;
};

/// The file whose lock makes this process the user's one daemon.
Result<platform::File> lock_out_other_daemons() {
  const auto folder = core::ipc::run_dir();
  if (!folder) return fail("no runtime or cache directory");
  TRY(private_dir(*folder));
  auto file = TRY(platform::File::open(*folder / "daemon.lock", platform::File::Mode::Write));
  if (!file.try_lock()) return fail("a vantorell daemon is already running");
  return file;
}

/// Stops the running mounts, which stay saved and registered, and gives the exit code.
int stop_all(Daemon& daemon) {
  int exit_code = EXIT_SUCCESS;
  for (const auto& [id, live] : std::exchange(daemon.live, {})) {
    if (const auto message = live->stop(Unsynced::Keep)) {
      base::say(*message);
      exit_code = EXIT_FAILURE;
    }
  }
  return exit_code;
}

}  // namespace

Result<int> run(base::Runtime& runtime) {
  // These come first, so that a signal during the start-up leads to an orderly stop too.
  const auto ctrl_c = TRY(platform::SignalListener::make({platform::Signal::CtrlC}));
  auto ending = TRY(Ending::make());

  const auto only_daemon = TRY(lock_out_other_daemons());
  sweep_temp_roots(kLog);
  auto config = TRY(core::config::Config::load());
  auto listener = TRY(transport::Listener::bind(runtime.clock()));

  SharedDaemon daemon({.runtime = runtime, .config = std::move(config)});
  // The thread is handed the lock, so that no request overtakes it.
  const std::jthread start_up([locked = daemon.lock()] { restore_all(*locked); });
  {
    const Server server(std::move(listener), daemon);
    ending.recv(ctrl_c.token());
    kLog.info("shutting down: flushing uploads, unmounting");
  }
  return stop_all(*daemon.lock());
}

}  // namespace vantorell::daemon
