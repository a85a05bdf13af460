#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <gmock/gmock.h>

#include "dev_service/service.h"
#include "platform/file.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/log.h"
#include "support/mounted_folder.h"
#include "support/must.h"
#include "support/test_clock.h"

namespace vantorell_desktop_fs_cfapi {

using namespace std::chrono_literals;
using base::Path;
using dev_service::Tree;
using support::eventually;
using support::logged;
using support::must;
using support::read_file;
using support::write_file;
namespace fs = std::filesystem;
namespace route = dev_service::route;

/// A mounted folder on the test clock, and the service as another device would change it.
class MountTest : public testing::Test {
 protected:
  /// Mounts, and waits until the folder shows what the service has.
  void start(support::MountSettings settings = {}) {
    folder.emplace(service, clock, std::move(settings));
    restart();
  }

  void restart() {
    folder->start();
    follow_feed();
  }

  Path at(const Path& name) const { return *folder / name; }

  /// Lets time pass until all local changes have reached the service, then follows the feed.
  void sync() {
    // Following the feed may bring more to classify.
    do {
      pass_time_until([&] { return folder->idle(); });
      follow_feed();
    } while (!folder->idle());
  }

  /// Lets time pass until all local changes have reached the journal.
  void journal_all() {
    pass_time_until([&] { return folder->mounted().pending() == 0; });
  }

  void pass_time_until(auto condition) {
    const bool met = eventually([&] {
      if (condition()) return true;
      clock.advance(250ms);
      return false;
    });
    if (!met) throw std::runtime_error("it never came to pass");
  }

  /// Reads the feed and waits until population has dealt with it.
  void follow_feed() {
    folder->poll();
    await_population();
  }

  /// Population works in order, so it has caught up once it has placed and removed a marker.
  void await_population() {
    auto& db = *folder->store().db;
    const auto drive = must(db.node_drive("#root"));
    must(db.upsert(
        {.entry_id = "local:0", .parent_id = "#root", .drive = drive, .local_name = ".marker"}));
    const bool placed = eventually([&] { return folder->state(".marker").has_value(); });
    must(db.mark_removed("local:0"));
    if (!placed || !eventually([&] { return !folder->state(".marker"); })) {
      throw std::runtime_error("population is stuck");
    }
  }

  /// Whether the folder comes to show exactly this.
  testing::AssertionResult shows(const Tree& expected) {
    Tree seen;
    const bool same = eventually([&] {
      try {
        seen = folder->tree();
      } catch (const std::exception&) {
        return false;  // It changed while it was read.
      }
      return seen == expected;
    });
    if (same) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "it shows " << testing::PrintToString(seen);
  }

  /// Whether the service has exactly this, and the folder comes to show it.
  testing::AssertionResult both_have(const Tree& expected) {
    if (const auto remote = service.tree(); remote != expected) {
      return testing::AssertionFailure() << "the service has " << testing::PrintToString(remote);
    }
    return shows(expected);
  }

  /// The contents of the service's conflict copies.
  std::vector<std::string> conflict_copies() const {
    std::vector<std::string> contents;
    for (const auto& [name, content] : service.tree()) {
      if (name.contains("(conflict ")) contents.push_back(content);
    }
    return contents;
  }

  platform::File open(const Path& name, int flags) const {
    return support::open_file(at(name), flags);
  }

  support::TestClock clock;
  dev_service::Service service{clock};
  std::optional<support::MountedFolder> folder;
};

/// The error of a file operation, if it has one.
std::errc error_from(auto operation) {
  try {
    operation();
  } catch (const std::system_error& error) {
    return static_cast<std::errc>(error.code().value());
  }
  return {};
}

}  // namespace vantorell_desktop_fs_cfapi
