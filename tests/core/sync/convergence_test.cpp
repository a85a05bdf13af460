/*
 * Lets two devices change the same tree through one service and checks that all three end up equal
 * with no saved content lost. One test goes through a fixed outage. The other runs the feed and
 * worker threads of both devices through 200 seeded steps of edits, outages, cut requests and
 * crashes, then ends the disturbances and waits for agreement. Each saved content is unique, so it
 * can be searched for at the end.
 */
#include <array>
#include <random>
#include <set>

#include "core/sync/fixture.h"

namespace vantorell_desktop_core {
namespace {

using TwoDevices = EngineTest;

TEST_F(TwoDevices, EndWithTheSameTreeAndBothVersionsAfterAnOutage) {
  share({{"both", "base"}, {"docs/moved", "1"}, {"dropped", "2"}, {"renamed", "3"}});
  Device other(service, clock);
  other.poll();

  service.begin_outage();
  device.write("/both", "ours");
  device.rename("/docs/moved", "/moved");
  device.remove("/dropped");
  device.write("/docs/ours", "4");
  other.write("/both", "theirs");
  other.write("/docs/moved", "edited");
  other.rename("/renamed", "/docs/new name");
  other.rename("/docs", "/papers");
  EXPECT_FALSE(device.feed().sync({}));
  device.start_worker();
  // The worker has met the outage and waits to retry, so its operations have been tried at least
  // once before it is stopped.
  ASSERT_TRUE(clock.await_nap(1s));
  device.stop_worker();
  service.end_outage();

  // The other device pushes first, so its edit of "both" becomes the service's version and ours
  // becomes the copy.
  other.push();
  // The move and the edit of "moved" both apply, and "ours", written into /docs, ends up in the
  // renamed folder.
  const Files merged{{"both", "theirs"}, {copy_of("both"), "ours"}, {"moved", "edited"},
                     {"papers/", ""},    {"papers/new name", "3"},  {"papers/ours", "4"}};
  expect_settled(merged);
  other.poll();
  EXPECT_EQ(other.tree(), merged);
}

/// Two devices with both their loops running, at the mercy of a seeded series of events.
class Storm : public EngineTest, public testing::WithParamInterface<int> {
 protected:
  std::size_t below(std::size_t limit) { return random() % limit; }

  static void start(Device& user) {
    user.start_worker();
    user.start_feed();
  }

  void release_held(Device& user) {
    // Extracting takes the change out of the map before it is released, so it can't be released
    // twice.
    if (auto last = held.extract(&user)) user.release(std::move(last.mapped()));
  }

  void change_something(Device& user) {
    // A device has at most one held change, so the last one must be gone before another can be
    // stored for it.
    release_held(user);
    // Keeps the device's own threads from changing the rows between the listing below and the
    // change based on it.
    const auto atomically = user.db().conn();
    std::vector<Path> entries;
    std::vector<Path> folders{"/"};
    for (const auto& [path, row] : user.rows()) {
      entries.emplace_back(path);
      if (row.kind.is_folder()) folders.emplace_back(path);
    }
    // Only six names per folder, so that the devices often choose the same one.
    const auto place = folders[below(folders.size())] / fmt::format("n{}", below(6));
    const bool vacant = !user.find(place);
    // With no entries only the creating throws 0 to 3 are possible. Otherwise 4 to 6 edit a file,
    // 7 and 8 rename or move, and 9 removes; a throw that doesn't suit the chosen entry or place
    // does nothing.
    const auto dice = below(entries.empty() ? 4 : 10);
    if (dice < 4) {
      if (vacant) dice < 2 ? user.mkdir(place) : user.write(place, new_content());
      return;
    }

    const auto entry = entries[below(entries.size())];
    if (dice < 7) {
      if (user.row(entry).kind.is_file()) user.write(entry, new_content());
    } else if (dice == 9) {
      held.emplace(&user, user.hold_remove(entry));
    } else if (vacant && !base::path_below(entry, place)) {
      held.emplace(&user, user.hold_rename(entry, place));
    }
  }

  void disturb(Device& user) {
    // Outages begin in one of 16 cases and end in three, so they don't last for most of the run.
    // Half of the cases advance the clock, by 1 to 16 seconds.
    switch (below(16)) {
      case 0: return service.begin_outage();
      case 1: return service.cut(route::kAny, below(2) ? Moment::Before : Moment::After);
      case 2: return service.fail(route::kAny, 503);
      case 3:
        user.crash();
        start(user);
        // The restarted feed doesn't know the holds of the one before, so a change still held has
        // to be registered with it again.
        if (const auto kept = held.find(&user); kept != held.end()) user.hold_again(kept->second);
        return;
      case 4:
        service.finalize_content_ids();
        return service.configure({.page_size = 1 + below(9), .pending_content_ids = !below(3)});
      case 5:
      case 6:
      case 7: return service.end_outage();
      default: user.feed().trigger(); return clock.advance(std::chrono::seconds(1 << below(5)));
    }
  }

  // The set's size is the next number, so contents are "0", "1", "2" and so on, and none occurs
  // twice.
  std::string new_content() { return *saved.insert(std::to_string(saved.size())).first; }

  /// What keeps the device from agreeing with the service.
  std::string disagreement(Device& each) {
    const auto left =
        must(each.db().conn()->query("SELECT * FROM pending_ops").all(journal::op_row));
    // Waiting operations come first, since until they are through, the rows are expected to
    // differ.
    if (!left.empty()) {
      return fmt::format("{} of {}: {}", name_of(left[0].kind), left[0].entry_id,
                         left[0].last_error.value_or("waiting"));
    }
    const auto rows = each.rows();
    for (const auto& [path, row] : rows) {
      const auto entry = service.entry(row.entry_id);
      const auto parent = row.parent_id == ids::kRoot ? api::kRootId : row.parent_id;
      if (entry.parent_id != parent || entry.name != row.remote_name ||
          entry.content_id != row.content_id.value_or("")) {
        return path + " differs";
      }
    }
    // Each row has matched an entry by now, so a difference in number means entries that the
    // device doesn't show.
    return rows.size() == service.count_entries() ? "" : "entries are missing";
  }

  /// What was saved and is no file, earlier version or piece of trash.
  std::set<std::string> lost() {
    auto missing = saved;
    for (const auto& files : {service.tree(), service.trashed()}) {
      for (const auto& [path, content] : files) missing.erase(content);
    }
    for (auto* each : devices) {
      const auto files = must(each->db()
                                  .conn()
                                  ->query("SELECT entry_id FROM entries WHERE kind = 'file'")
                                  .all<std::string>());
      for (const auto& id : files) {
        // The service has no versions for an entry that it hasn't given an id.
        if (ids::is_local(id)) continue;
        for (const auto& version : service.versions(id)) missing.erase(version.content);
      }
    }
    return missing;
  }

  Device other{service, clock};
  const std::array<Device*, 2> devices{&device, &other};
  std::mt19937 random{static_cast<unsigned>(GetParam())};
  std::set<std::string> saved;
  // Declared last, so the holds are destroyed before the devices that they belong to.
  std::map<Device*, Device::Held> held;
};

INSTANTIATE_TEST_SUITE_P(Seed, Storm, testing::Range(0, 8));

TEST_P(Storm, BothDevicesAndTheServiceConvergeAndNothingIsLost) {
  for (auto* each : devices) start(*each);
  for (int step = 0; step < 200; ++step) {
    auto& user = *devices.at(below(devices.size()));
    // Two steps in three change something and one disturbs.
    below(3) ? change_something(user) : disturb(user);
  }
  for (auto* each : devices) release_held(*each);
  service.end_outage();
  service.configure({});
  // Content ids that are still provisional would keep the rows from settling.
  service.finalize_content_ids();

  std::string trouble;
  // Twice each, since the last operation of one device can land after the other was found in order.
  const auto quiet = [&] {
    // Moves the test clock at each attempt, so that naps and waits of the loops come to an end.
    clock.advance(5s);
    trouble = disagreement(device) + disagreement(other);
    trouble += disagreement(device) + disagreement(other);
    return trouble.empty();
  };
  EXPECT_TRUE(eventually(quiet)) << trouble;
  EXPECT_THAT(lost(), testing::IsEmpty());
}

}  // namespace
}  // namespace vantorell_desktop_core
