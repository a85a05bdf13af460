#include <csignal>
#include <cstdio>
#include <thread>

#include "platform/file.h"
#include "platform/placeholders/scripted_provider.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/mounts.h"
#include "support/must.h"

namespace {

using namespace support;

void say(std::string_view line) {
  fmt::print("{}\n", line);
  std::fflush(stdout);
}

/// Does to every local item what a provider does before and after it uploads it.
void take_over(cloud::SyncRoot& root, const Path& folder) {
  for (const auto& [name, item] : must(root.list(folder))) {
    const auto path = folder / name;
    if (item.kind == cloud::ItemKind::Folder) take_over(root, path);
    if (item.placeholder) continue;
    must(root.convert(path, {name}));
    must(root.update(path, {.mark_in_sync = item.revision}));
    if (item.kind != cloud::ItemKind::File) continue;
    say(fmt::format("{}: {}", name, read_file(must(root.open_content(path))->path())));
    must(root.update(path, {.dehydrate = true}));
  }
}

}  // namespace

/// A provider in a process of its own. It serves the folder, with the files "served" and "stalled",
/// until SIGTERM. Given a second argument, it reads "stalled" itself.
int main(int argc, char** argv) {
  sigset_t terminate;
  ::sigemptyset(&terminate);
  ::sigaddset(&terminate, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &terminate, nullptr);

  const Path folder = argv[1];
  ScriptedProvider provider(folder);
  for (const std::string name : {"served", "stalled"}) {
    std::ignore = provider.root().create(folder / name, provider.serve(name, "remote"), {name});
  }
  provider.stall("stalled");
  say("connected");

  std::optional<MountWatchdog> watchdog;
  if (argc > 2) watchdog.emplace(folder);
  const std::jthread reporter([&](std::stop_token stop) {
    const auto stalled = [&] { return provider.count("stalled stalled") > 0; };
    if (eventually([&] { return stalled() || stop.stop_requested(); }) && stalled()) say("stalled");
  });
  if (watchdog) std::ignore = platform::read_file(folder / "stalled");

  int signal = 0;
  ::sigwait(&terminate, &signal);
  provider.disconnect();
  take_over(provider.root(), folder);
}
