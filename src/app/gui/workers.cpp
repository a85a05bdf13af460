#include "app/gui/workers.h"

#include <thread>

#include "app/daemon/client.h"
#include "app/login.h"
#include "app/temp/temp_mount.h"
#include "core/service/credentials.h"
#include "core/service/pair.h"

namespace vantorell::gui {
namespace {

namespace core = vantorell_desktop_core;
using temp::TempMount;

void report(const Worker& worker, const Failure& failure) {
  if (!worker.cancel().stop_requested()) worker.send(event::Failed{failure.text()});
}

Result<core::api::PairResult> pair(const Worker& worker, std::string_view identity,
                                   std::string_view name, base::Clock& clock) {
  const auto show = [&](const core::pair::Invitation& invitation) {
    worker.code(invitation.qr_payload, invitation.approve_url, invitation.code);
  };
  return core::pair::pair(identity, name, show, clock, worker.cancel());
}

Result<std::string> mount_in_daemon(const Worker& worker, const Order& order, base::Clock& clock) {
  if (!TRY(core::credentials::load(order.identity))) {
    const auto key = TRY(pair(worker, order.identity, device_name(std::nullopt), clock));
    TRY(core::credentials::store(key));
    worker.send(event::Approved{});
  }
  if (worker.cancel().stop_requested()) return base::stopped();
  return daemon::request(core::ipc::Mount{order.identity, order.folder, order.mode},
                         worker.cancel());
}

Result<TempMount> mount_here(const Worker& worker, const Order& order, base::Runtime& runtime) {
  const auto mountpoint = TRY(TempMount::prepare(order.folder, runtime.clock()));
  const auto name = temp::default_name();
  const auto key = TRY(pair(worker, order.identity, name, runtime.clock()));
  worker.send(event::Approved{});
  return TempMount::start(key, mountpoint, name, runtime);
}

/// Drops commands until `wanted` comes, or none will.
void await(const Worker& worker, Cmd wanted, std::stop_token stop = {}) {
  while (worker.next_command(stop).value_or(wanted) != wanted) {
  }
}

/// Pushes all that can be pushed, failed files included. False if the user would not wait.
bool drain(const Worker& worker, TempMount& mount) {
  const std::stop_source give_up;
  const std::jthread listener([&](std::stop_token drained) {
    await(worker, Cmd::StopWaiting, drained);
    give_up.request_stop();
  });
  // Trying again may make work, and then the user must be offered a way out of the wait.
  if (!mount.syncing()) mount.retry(give_up.get_token());
  if (mount.syncing()) worker.send(event::Draining{});
  return mount.drain(give_up.get_token());
}

/// Shows the files that exist only here. True if the user wants them tried again.
bool offer_retry(const Worker& worker, const std::vector<std::string>& list) {
  for (;;) {
    worker.send(event::Unsynced{list});
    const auto command = worker.next_command().value_or(Cmd::Discard);
    if (command == Cmd::Retry || command == Cmd::Discard) return command == Cmd::Retry;
  }
}

/// Pushes changes for as long as the user cares to.
void wind_down(const Worker& worker, TempMount& mount) {
  while (drain(worker, mount)) {
    const auto unsynced = mount.unsynced();
    if (unsynced.empty() || !offer_retry(worker, unsynced)) return;
  }
}

}  // namespace

void persistent(const Worker& worker, const Order& order, base::Clock& clock) {
  const auto reply = mount_in_daemon(worker, order, clock);
  if (!reply) return report(worker, reply.error());
  worker.send(event::Done{*reply});
}

void temporary(const Worker& worker, const Order& order, base::Runtime& runtime) {
  auto mount = mount_here(worker, order, runtime);
  if (!mount) return report(worker, mount.error());

  worker.send(event::Mounted{mount->label()});
  await(worker, Cmd::Unmount);
  wind_down(worker, *mount);
  auto failed = mount->failed();
  std::move(*mount).close(std::move(failed));
  worker.send(event::Exit{});
}

}  // namespace vantorell::gui
