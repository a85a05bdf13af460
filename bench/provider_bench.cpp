// Measures a mount of the daemon, so that its memory is that of the whole process. The service and
// the program that uses the folder run here.

#include <list>
#include <stdexcept>
#include <string>

#include "base/units.h"
#include "fs_cfapi/watch/debouncer.h"
#include "harness.h"
#include "platform/file.h"
#include "support/eventually.h"
#include "support/must.h"
#include "system/machine.h"

namespace bench {
namespace {

using namespace std::chrono_literals;
using base::Path;
using support::must;
namespace fs = std::filesystem;

// The seeding and the loops below must agree on this: 10,000 files fill the folders 0 to 99.
constexpr std::size_t kPerFolder = 100;

// Throws after ten minutes, which ends the whole benchmark instead of leaving it to hang.
void await(auto condition) {
  if (!support::eventually(condition, 10min)) throw std::runtime_error("it never came to pass");
}

void run_program(const support::Arguments& arguments) {
  const auto outcome = support::run({arguments});
  if (outcome.code != 0) throw std::runtime_error(outcome.err);
}

Path folder_name(std::size_t number) { return fmt::format("folder-{:04}", number); }
Path file_name(std::size_t number) { return fmt::format("file-{:06}.txt", number); }

/// A daemon that has no mount yet.
struct Desktop {
  // The order matters: `status` makes sure that a daemon is running before its process id is read.
  Desktop() {
    service.configure({.log_requests = false});
    key = machine.login();
    machine.output_of({"status"});
    daemon = std::to_string(machine.daemon_id());
  }

  // Linux lists one entry per thread in this folder.
  std::size_t threads() const { return support::names_in("/proc/" + daemon + "/task").size(); }

  // Must come before `machine`, which is built from it and is destroyed first.
  dev_service::Service service;
  support::Machine machine{service};
  dev_service::Key key;
  std::string daemon;
};

struct Cost {
  Seconds time;
  double memory = 0;
};

/// From the request to mount until a program has seen every placeholder.
Cost populate(Desktop& desktop, std::size_t files) {
  desktop.service.seed("/", files, kPerFolder);
  const auto time = timed([&] {
    const auto mount = desktop.machine.mount();
    // Tests before it decrements, so the unsigned counter visits 99 down to 0 for 10,000 files and
    // stops without wrapping round.
    for (auto number = files / kPerFolder; number-- > 0;) {
      const auto folder = mount / folder_name(number);
      // The check for existence comes first, so no listing is tried on a folder that has not
      // appeared yet.
      await([&] { return fs::exists(folder) && support::names_in(folder).size() == kPerFolder; });
    }
  });
  // The peak covers the daemon's whole life, so a figure for one mount needs a `Desktop` that has
  // done nothing else.
  return {time, peak_memory(desktop.daemon)};
}

/// From a restart of the daemon until it has mounted again what it had placed.
Seconds remount(Desktop& desktop) {
  // Stopping is not timed. The `status` calls below then start a new daemon and are repeated until
  // it reports the mount.
  desktop.machine.stop_daemon();
  return timed(
      [&] { await([&] { return desktop.machine.output_of({"status"}).contains("\tmounted"); }); });
}

Seconds create_empty_files(const Path& plain, std::size_t files) {
  return timed([&] {
    for (std::size_t number = 0; number < files; ++number) {
      const auto folder = plain / folder_name(number / kPerFolder);
      // True for 0, 100, 200 and so on, so a folder exists before its first file is opened.
      if (number % kPerFolder == 0) fs::create_directory(folder);
      must(platform::File::open(folder / file_name(number), platform::File::Mode::Write));
    }
  });
}

void measure_population() {
  // All stays until the end, since a file system can be slow to create files after removing many.
  std::list<Desktop> desktops;
  const support::TempFolder plain;
  const auto small = median_of(3, [&] { return populate(desktops.emplace_back(), 10'000).time; });
  // A list never moves its elements, so this reference stays valid.
  auto& desktop = desktops.emplace_back();
  const auto large = populate(desktop, 100'000);
  report("mount 100,000 placeholders, against creating empty files", large.time,
         create_empty_files(plain.path(), 100'000), 4);
  report("mount 100,000 placeholders, against 10,000", large.time, small, 12);
  // Needs the mount that `populate` left behind. The memory in the next row was read before this
  // restart, so it belongs to the first daemon.
  report("remount 100,000 placeholders, against mounting them", remount(desktop), large.time, 1);
  // The baseline here is a fixed limit of 140 MiB, not a measurement.
  report_memory("peak memory with 100,000 placeholders, against its limit", large.memory, 140, 1);
}

void measure_first_read() {
  Desktop desktop;
  desktop.service.put("/small", support::noise(32 * base::kMiB));
  const auto id = desktop.service.put("/large", support::noise(512 * base::kMiB));
  const auto mount = desktop.machine.mount();
  // Both names must be visible first, or the wait for the listing would count as reading time.
  await([&] { return support::names_in(mount).size() == 2; });

  const auto first_read = [&](const Path& name) -> Cost {
    const auto time = timed(
        [&] { run_program({"dd", "if=" + (mount / name).string(), "of=/dev/null", "bs=1M"}); });
    return {time, peak_memory(desktop.daemon)};
  };
  // The small file has to be read first: a peak never falls, so after the large one both figures
  // would include its cost and the ratio would say nothing.
  const auto small = first_read("small");
  const auto large = first_read("large");
  // Fetches the same content straight from the service. `--fail` turns an HTTP error into a
  // failing exit code, so an error reply is never timed as a download.
  const auto curl = timed([&] {
    run_program({"curl", "--fail", "--header", "Authorization: Bearer " + desktop.key.api_key,
                 "--output", desktop.machine.home() / "saved",
                 desktop.service.address() + "/api/files/" + id});
  });
  report("first read of 512 MiB, against curl saving it", large.time, curl, 3);
  report_memory("peak memory after reading 512 MiB, against 32 MiB", large.memory, small.memory,
                1.25);
}

/// Until the service has them all, without the quiet period.
Seconds copy_in(std::size_t files) {
  constexpr std::size_t kMostThreads = 64;
  const support::TempFolder source;
  for (std::size_t number = 0; number < files; ++number) {
    support::write_file(source / file_name(number), support::noise(100, number));
  }
  Desktop desktop;
  const auto mount = desktop.machine.mount();

  const auto time = timed([&] {
    // The trailing "." copies what the folder holds, not the folder itself, so the files land at
    // the top of the mount.
    run_program({"cp", "-r", source / ".", mount});
    // Checked as soon as `cp` returns, before the wait for the uploads.
    if (desktop.threads() > kMostThreads) throw std::runtime_error("files are costing threads");
    await([&] {
      std::this_thread::sleep_for(10ms);  // Counting keeps the service from its work.
      return desktop.service.count_entries() == files;
    });
  });
  // This wait does not depend on the number of files. Left in, it would pull the ratio of the two
  // counts towards 1 and hide growth.
  return time - vantorell_desktop_fs_cfapi::watch::kQuietPeriod;
}

}  // namespace

void run() {
  measure_population();
  measure_first_read();
  report("copy in and upload 5,000 small files, against 1,000", copy_in(5000), copy_in(1000), 6);
}

}  // namespace bench
