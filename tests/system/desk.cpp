/*
 * Plays one person's machine in a test: runs its daemon, mounts a folder and asks about it through
 * client commands. running_ says whether a daemon is meant to be up, and the last entry of
 * daemons_ is the current one. The constructor starts the daemon before it mounts, so that the
 * mount command finds it up.
 */
#include "system/desk.h"

#include <algorithm>
#include <ranges>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "support/eventually.h"

namespace support {

Desk::Desk(std::string name, std::string_view mode, dev_service::Service& service, Story& story,
           SavedBySize& saved)
    : name_(std::move(name)),
      story_(story),
      machine_(service),
      user_(name_, folder_, story, saved) {
  start();
  machine_.mount(mode, folder_.filename());
  story_.tell(name_, fmt::format("mounts in mode {}", mode));
}

void Desk::start() {
  if (std::exchange(running_, true)) return;
  story_.tell(name_, "starts");
  const Path pipe_file = machine_.cache_folder() / "run/daemon.pipe";
  // A killed daemon can leave its pipe behind, and the wait below would then end before the new
  // one is ready.
  std::ignore = platform::remove_file(pipe_file);
  daemons_.push_back(&machine_.start(machine_.command({"daemon"})));
  ASSERT_TRUE(eventually([&] { return platform::path_exists(pipe_file); }));
  std::ignore = status();  // It answers once it has mounted.
}

void Desk::end(int signal) {
  if (!std::exchange(running_, false)) return;
  story_.tell(name_, signal == SIGKILL ? "is killed" : "is shut down");
  daemons_.back()->signal(signal);
  EXPECT_EQ(daemons_.back()->wait().code, signal == SIGKILL ? 128 + SIGKILL : 0);
  unmount_under(folder_);
}

void Desk::pause() {
  if (!running_) return;
  story_.tell(name_, "pauses");
  machine_.output_of({"pause", "1"});
}

void Desk::sync_now() {
  if (!running_) return;
  for (const auto* command : {"pause", "resume"}) machine_.output_of({command, "1"});
}

std::string Desk::status() const {
  // Checked first, since a client command can start a daemon itself, and that would hide the
  // death.
  if (!daemons_.back()->running()) throw std::runtime_error(name_ + "'s daemon has died");
  return machine_.output_of({"status"});
}

// A refusal gives false here, where output_of would throw.
bool Desk::unmount() const { return machine_.run({"unmount", "1"}).out == "unmounted 1\n"; }

bool Desk::keeps_local(const Path& item) const {
  const auto log = daemons_.back()->err();
  // The space and the colon enclose the whole path, so a.txt does not match a line about
  // a.txt.bak.
  const auto subject = fmt::format(" {}: ", folder_ / item);
  return std::ranges::any_of(std::views::split(log, '\n'), [&](const auto& range) {
    const std::string_view line(range);
    return line.contains(subject) && line.ends_with("; kept local");
  });
}

std::string Desk::logs() const {
  std::string text;
  for (const Child* daemon : daemons_) text += fmt::format("{}'s log:\n{}", name_, daemon->err());
  return text;
}

}  // namespace support
