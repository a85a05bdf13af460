// Two people work at random on the same files, while the network fails and their daemons are
// killed. VANTORELL_TEST_SEED runs another seed than the usual ones. The real clock has a say too,
// so a seed does not always tell the same story.

#include <array>
#include <list>
#include <regex>
#include <thread>

#include <gmock/gmock.h>

#include "base/text.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "system/desk.h"

namespace support {
namespace {

using namespace std::chrono_literals;
using dev_service::Moment;
using testing::IsEmpty;
using testing::Not;
namespace route = dev_service::route;

constexpr int kRounds = 2;
constexpr int kStepsInRound = 36;

/// Between steps. They add up to times around the 2 s that a file must be quiet, and the 5 s for
/// which its deletion or renaming is held.
constexpr std::array kBreaks{0ms, 0ms, 0ms,  0ms,   0ms,   0ms,    0ms,    0ms,
                             0ms, 5ms, 20ms, 100ms, 400ms, 1000ms, 2000ms, 3000ms};

constexpr std::array kRoutes{route::kUpload, route::kReplace,  route::kMkdir,    route::kPatch,
                             route::kTrash,  route::kRestore,  route::kMetadata, route::kFeed,
                             route::kList,   route::kDownload, route::kAny};

/// Every replacement takes a second, and a round can leave many in line.
constexpr auto kTimeToSettle = 2 * kPatience;

/// An item in a form on which the service and the folders can agree. Entries may share a name, in
/// any letter case, and each of them then numbers those in a way of its own.
std::string comparable(const std::string& path, std::size_t size) {
  static const std::regex kNumber(R"(#\d+| \(\d+\))");
  return fmt::format("{} {}", base::to_lower(std::regex_replace(path, kNumber, "")), size);
}

class NothingLost : public testing::TestWithParam<std::uint64_t> {
 protected:
  void SetUp() override {
    service.configure(
        {.page_size = story.pick(std::array{2UZ, 1000UZ}), .pending_content_ids = story.one_in(4)});
    for (const auto* name : {"ann", "bob"}) {
      const auto* mode = story.pick(std::array{"on-demand", "pinned", "off"});
      desks.emplace_back(name, mode, service, story, saved);
    }
  }

  void TearDown() override {
    if (!HasFailure()) return;
    fmt::print("VANTORELL_TEST_SEED={}\n{}", GetParam(), story.text());
    for (const Desk& desk : desks) fmt::print("{}", desk.logs());
    for (const auto& [method, path, query, headers, body] : service.requests()) {
      if (method != "GET") fmt::print("{} {}?{} {:.70}\n", method, path, query, body);
    }
  }

  void step() {
    Desk& desk = story.one_in(2) ? desks.front() : desks.back();
    story.one_in(4) ? mishap(desk) : desk.user().act();
    std::this_thread::sleep_for(story.pick(kBreaks));
  }

  void mishap(Desk& desk) {
    switch (story.below(14)) {
      case 0: return end(desk);
      case 1: end(desk); return desk.start();
      case 2: return desk.pause();
      case 3: return set_outage(true);
      case 4: return set_outage(false);
      case 5: story.tell("service", "forgets its feed"); return service.forget_feed();
      case 6:
      case 7: return cut_connection();
      default:
        desk.start();
        story.tell(desk.name(), "syncs");
        return desk.sync_now();
    }
  }

  void end(Desk& desk) {
    // An orderly end would wait for the service, to learn how the upload in flight has fared.
    desk.end(!outage && story.one_in(4) ? SIGTERM : SIGKILL);
    restarted = true;
  }

  void set_outage(bool away) {
    if (std::exchange(outage, away) == away) return;
    story.tell("service", away ? "is away" : "is back");
    away ? service.begin_outage() : service.end_outage();
  }

  void cut_connection() {
    const auto route = story.pick(kRoutes);
    const auto moment = story.pick(std::array{Moment::Before, Moment::After, Moment::MidBody});
    story.tell("service", fmt::format("will cut \"{}\" {} it takes effect", route,
                                      moment == Moment::Before ? "before" : "after"));
    service.cut(route, moment);
  }

  /// Ends all trouble, and waits until nothing is left to sync.
  testing::AssertionResult settles() {
    set_outage(false);
    story.tell("all", "settles");
    service.clear_faults();
    for (Desk& desk : desks) desk.start();

    std::string left;
    const auto settled = [&] {
      for (Desk& desk : desks) desk.sync_now();
      std::this_thread::sleep_for(1s);
      const auto tree = service.tree();
      left.clear();
      for (Desk& desk : desks) left += disagreement(desk, tree);
      return left.empty() && service.tree() == tree;
    };
    if (eventually(settled, kTimeToSettle)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << left;
  }

  /// Empty if the desk has nothing to send and shows the service's tree. Its user heeds the
  /// warnings about what is kept local, so that nothing has to be excused.
  static std::string disagreement(Desk& desk, const dev_service::Tree& tree) {
    const auto status = desk.status();
    auto text = status.ends_with("\tmounted\n") ? "" : status;

    std::multiset<std::string> missing;
    for (const auto& [path, bytes] : tree) missing.insert(comparable(path, bytes.size()));
    for (const auto& [path, size] : listing_of(desk.folder())) {
      if (missing.extract(comparable(path, size))) continue;
      text += fmt::format("only {} has {} {}\n", desk.name(), path, size);
      if (const auto item = item_at(path); desk.keeps_local(item)) desk.user().rescue(item);
    }
    for (const auto& item : missing) text += fmt::format("{} lacks {}\n", desk.name(), item);
    return text;
  }

  /// So far only sizes were compared.
  void check_bytes(const Desk& desk) const {
    for (const auto& [path, size] : listing_of(desk.folder())) {
      if (size == 0) continue;
      EXPECT_EQ(read_file(desk.folder() / path), saved.at(size).bytes) << path;
    }
  }

  /// The contents of the service's files, in the trash or not.
  std::set<std::string> current_contents() const {
    std::set<std::string> contents;
    for (const auto& tree : {service.tree(), service.trashed()}) {
      for (const auto& [path, bytes] : tree) contents.insert(bytes);
    }
    return contents;
  }

  /// A content becomes a mere version only at the hands of somebody who had it before them. A
  /// restart excuses that: a file that is found in an entry's place then counts as an edit of it.
  void check_new_versions() {
    const auto current = current_contents();
    for (const auto& [id, bytes] : service.all_versions()) {
      const bool is_new = versions.insert(bytes).second;
      if (!is_new || restarted || bytes.empty() || current.contains(bytes)) continue;
      EXPECT_THAT(saved.at(bytes.size()).displaced_by, Not(IsEmpty()))
          << "overwritten unseen: " << bytes.size();
    }
    restarted = false;
  }

  void check_nothing_lost() const {
    const auto current = current_contents();
    for (const auto& [size, content] : saved) {
      const auto& [bytes, writer, displaced_by] = content;
      EXPECT_TRUE(displaced_by.contains(writer) || current.contains(bytes) ||
                  versions.contains(bytes))
          << "lost: " << size;
    }
  }

  Story story{GetParam()};
  SavedBySize saved;
  dev_service::Service service;
  /// Gives uploaded content its final id.
  std::jthread storing{[this](std::stop_token stop) {
    while (base::Clock::system().sleep(700ms, stop)) service.finalize_content_ids();
  }};
  std::list<Desk> desks;
  bool outage = false;
  std::set<std::string> versions;  ///< As of the last check.
  bool restarted = false;          ///< Since then.
};

TEST_P(NothingLost, WhateverTwoPeopleDoAndWhateverFails) {
  desks.front().user().move_in();
  if (!story.one_in(4)) {
    ASSERT_TRUE(settles());
  }
  for (int round = 0; round < kRounds; ++round) {
    for (int steps = 0; steps < kStepsInRound; ++steps) step();
    ASSERT_TRUE(settles());
    check_new_versions();
  }
  for (const Desk& desk : desks) check_bytes(desk);
  for (const Desk& desk : desks) EXPECT_TRUE(eventually([&] { return desk.unmount(); }));
  check_new_versions();
  check_nothing_lost();
}

std::vector<std::uint64_t> seeds() {
  const auto chosen = platform::environment_variable("VANTORELL_TEST_SEED");
  if (!chosen) return {1, 2, 3};
  return {base::parse_decimal<std::uint64_t>(*chosen).value()};
}

INSTANTIATE_TEST_SUITE_P(Seeds, NothingLost, testing::ValuesIn(seeds()),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace support
