/*
 * Settles a local change against a remote one by a table of ordered actions, and builds and
 * recognises the names of conflict copies. The recogniser formats a name with `conflict_name`
 * itself and compares the candidate with it, so a change to the format must keep `kTimeShape` and
 * the text after the time in step.
 */
#include "core/store/conflict.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/text.h"
#include "core/store/names.h"
#include "platform/file.h"

namespace vantorell_desktop_core::conflict {
namespace {

constexpr std::string_view kHostNameFile = "/proc/sys/kernel/hostname";
constexpr std::string_view kUnnamedDevice = "vantorell-desktop";
/// How `conflict_name` writes its time, a digit standing for any.
constexpr std::string_view kTimeShape = "0000-00-00 0000";

}  // namespace

std::vector<Action> decide(LocalChange local, RemoteChange remote) {
  using enum Action;
  using enum RemoteChange;
  // Bare names such as `Clash` mean the remote change here, so the cases spell out `LocalChange`.
  switch (local) {
    case LocalChange::Replace:
      if (remote == Changed) return {ConflictCopy, ApplyRemote};
      if (remote == Gone) return {RestoreRemote, KeepLocal};
      break;
    case LocalChange::Trash:
      if (remote == Changed || remote == Gone) return {DropLocal, ApplyRemote};
      if (remote == Moved) return {KeepLocal};
      break;
    case LocalChange::RenameOrMove:
      if (remote == Gone || remote == Moved) return {DropLocal, ApplyRemote};
      break;
    case LocalChange::IntoFolder:
      if (remote == Gone) return {RestoreFolder, KeepLocal};
      break;
    case LocalChange::Clash:
      if (remote == Clash) return {ConflictCopy, ApplyRemote};
      break;
  }
  return {KeepLocal, ApplyRemote};  // The two changes do not touch each other.
}

std::string conflict_name(std::string_view name, std::string_view device, base::SystemTime time) {
  // Raises times before 1970 to the epoch, so the year cannot be negative.
  time = std::max(time, base::SystemTime{});
  const auto midnight = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date(midnight);
  const std::chrono::hh_mm_ss clock(time - midnight);
  const auto [stem, extension] = names::split_ext(name);
  return fmt::format("{} (conflict {} {:04}-{:02}-{:02} {:02}{:02}){}", stem, device,
                     int{date.year()}, unsigned{date.month()}, unsigned{date.day()},
                     clock.hours().count(), clock.minutes().count(), extension);
}

bool is_conflict_name(std::string_view candidate, std::string_view name, std::string_view device) {
  const auto pattern = conflict_name(name, device, base::SystemTime{});
  const auto after = names::split_ext(name).extension.size() + 1;  // ")" and the extension
  // Equal sizes also keep every `substr` below within the candidate.
  if (candidate.size() != pattern.size() || pattern.size() < after + kTimeShape.size()) {
    return false;
  }
  // For "report.txt" and "laptop" the pattern has 44 characters and `after` is 5, so the time
  // starts at 44 - 5 - 15 = 24.
  const auto at = pattern.size() - after - kTimeShape.size();
  const auto fits = [](char given, char shape) {
    // Tests for digits alone, not for a real date: "9999-99-99 9999" fits too.
    return shape == '0' ? given >= '0' && given <= '9' : given == shape;
  };
  const std::string_view expected(pattern);
  return candidate.substr(0, at) == expected.substr(0, at) &&
         std::ranges::equal(candidate.substr(at, kTimeShape.size()), kTimeShape, fits) &&
         candidate.substr(at + kTimeShape.size()) == expected.substr(at + kTimeShape.size());
}

std::string device() {
  const auto text = platform::read_text_file(kHostNameFile).value_or("");
  // The kernel ends the name with a newline. A file that cannot be read and one that is blank both
  // lead to the fallback.
  const auto name = base::trim(text);
  return std::string(name.empty() ? kUnnamedDevice : name);
}

}  // namespace vantorell_desktop_core::conflict
