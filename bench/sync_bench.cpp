/*
 * Measures syncing without a mount, on a device that talks to a local service. The timed rows
 * compare a large count with a small one, and their targets lie a little above the ratio of the
 * counts, so cost that grows faster than the work misses them. The memory rows compare the growth
 * of this process's peak with a fixed size.
 */
#include <stdexcept>

#include <fmt/format.h>

#include "base/units.h"
#include "core/service/pair.h"
#include "core/sync/device.h"
#include "harness.h"
#include "support/child.h"
#include "support/eventually.h"
#include "support/must.h"

namespace {

using namespace vantorell_desktop_core;
using bench::Seconds;
using support::must;

constexpr int kRounds = 3;

/// A device on a service of its own.
struct Setup {
  Setup() { service.configure({.log_requests = false}); }

  // Must come before `device`, which is built from it.
  dev_service::Service service;
  Device device{service, base::Clock::system()};
};

// After the reset the peak equals what is held now, so the difference is what `work` added at its
// highest point.
double memory_growth(std::invocable auto work) {
  bench::reset_peak_memory();
  const auto before = bench::peak_memory();
  work();
  return bench::peak_memory() - before;
}

Seconds first_scan(std::size_t entries, std::size_t per_folder) {
  return bench::median_of(kRounds, [&] {
    Setup setup;
    setup.service.seed("/", entries, per_folder);
    const auto time = bench::timed([&] { setup.device.poll(); });
    // Keeps a scan that stopped early from passing as a fast one.
    if (must(setup.device.db().live_ids()).size() < entries) throw std::runtime_error("short scan");
    return time;
  });
}

/// With the feed running beside the worker, as in a mount.
Seconds replay_creations(int count) {
  return bench::median_of(kRounds, [&] {
    Setup setup;
    setup.device.poll();
    // Written before the worker starts, so queueing is not timed.
    for (int i = 0; i < count; ++i) setup.device.write(fmt::format("/file-{}.txt", i), "small\n");
    setup.device.start_feed();
    return bench::timed([&] {
      setup.device.start_worker();
      // In a new journal the writes are numbered from 1, so the operation numbered `count` is the
      // last of them.
      const auto last = journal::local_id(count);
      const auto done = [&] { return !must(setup.device.journal().has_pending(last)); };
      if (!support::eventually(done, std::chrono::minutes(2))) throw std::runtime_error("stuck");
    });
  });
}

void scan_memory() {
  Setup setup;
  setup.service.seed("/", 100'000);
  bench::report_memory("memory of a first scan of 100,000, against a mount's limit",
                       memory_growth([&] { setup.device.poll(); }), 140, 0.33);
}

/// The service keeps what it is sent, so here it runs in a process of its own.
void upload_memory() {
  constexpr int kMebibytes = 256;
  const support::Child service({{DEV_SERVICE}});
  // Waits for the line break, so that the address read below is complete.
  if (!support::eventually([&] { return service.out().contains('\n'); }))
    throw std::runtime_error("no service");
  const support::ScopedVariable host("VANTORELL_API_HOST",
                                     service.out().substr(0, service.out().find('\n')));
  auto key = must(
      pair::pair(dev_service::kIdentity, "bench", [](const auto&) {}, base::Clock::system(), {}));
  upload::Uploader uploader(must(session::Session::make(std::move(key))));

  const support::TempFolder folder;
  // The string of 256 MiB is gone when this statement ends, before the peak is reset, so it does
  // not count as the uploader's memory.
  const auto staged =
      support::write_file(folder / "1", std::string(base::mebibytes(kMebibytes), 'x'));
  const auto upload = [&] { must(uploader.create(api::Parent::Root{}, "large", staged, {})); };
  bench::report_memory("memory of an upload, against its size", memory_growth(upload), kMebibytes,
                       1.1);
}

}  // namespace

void bench::run() {
  // The memory rows go first: memory that the allocator keeps from earlier work would already
  // count as held and make the growth look smaller.
  upload_memory();
  scan_memory();
  report("first scan of 100,000 against 10,000, 100 to a folder", first_scan(100'000, 100),
         first_scan(10'000, 100), 12);
  report("first scan of 100,000 against 10,000, in one folder",
         first_scan(100'000, dev_service::kUnlimited), first_scan(10'000, dev_service::kUnlimited),
         12);
  report("replay of 5,000 creations against 1,000", replay_creations(5'000),
         replay_creations(1'000), 6);
}
