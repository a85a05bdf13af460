#include <fcntl.h>

#include "core/store/conflict.h"
#include "system/daemon_fixture.h"

// The service has answered, and the daemon dies before the file is marked as sent. Whatever the
// service holds then must not be sent again, since another device would show it twice.
namespace support {
namespace {

using DaemonKill = DaemonFixture;

TEST_F(DaemonKill, EditsWhoseAnswersAreCutByAKillAreEachReplacedOnce) {
  service.put("/a.txt", "base");
  const Path files = mount_with("a.txt");
  std::vector<std::string> earlier = {"base"};
  for (int edit = 1; edit <= 20; ++edit) {
    SCOPED_TRACE(edit);
    kill_before_the_answer(route::kReplace,
                           [&] { write_file(files / "a.txt", fmt::format("edit {}", edit)); });
    ASSERT_TRUE(reaches_state("mounted"));
    earlier.insert(earlier.begin(), fmt::format("edit {}", edit));
  }
  // What the last restart journals for the file comes before this folder, which waits out its
  // quiet period first.
  std::filesystem::create_directory(files / "later");
  ASSERT_TRUE(service_reaches({{"a.txt", earlier.front()}, {"later/", ""}}));
  EXPECT_EQ(unmount_when_quiet("1"), "unmounted 1");

  earlier.erase(earlier.begin());
  std::vector<std::string> versions;
  for (const auto& version : service.versions("/a.txt")) versions.push_back(version.content);
  EXPECT_EQ(versions, earlier);
  EXPECT_EQ(service.count(route::kReplace), 20U);
}

TEST_F(DaemonKill, AConflictCopyThatWasMadeJustBeforeAKillIsMadeOnce) {
  service.put("/a.txt", "base");
  const Path files = mount_with("a.txt");
  machine.output_of({"pause", "1"});
  write_file(files / "a.txt", "ours");
  ASSERT_TRUE(reaches_state("paused, 1 unsynced (0 failed)"));
  service.put("/a.txt", "theirs");
  {
    // While a program has it open for writing, the file cannot be marked as sent.
    const auto writer = open_file(files / "a.txt", O_WRONLY);
    EXPECT_EQ(reply({"resume", "1"}), "resumed 1");
    ASSERT_TRUE(reaches_state("mounted"));
    machine.stop_daemon(SIGKILL);
  }
  machine.output_of({"status"});

  // It shows theirs again once the file has been settled, whatever that sent.
  EXPECT_TRUE(eventually([&] { return read_file(files / "a.txt") == "theirs"; }));
  const Tree both = service.tree();
  ASSERT_EQ(both.size(), 2U) << testing::PrintToString(both);
  // The conflict copy's name sorts first.
  const auto& [copy, ours] = *both.begin();
  EXPECT_EQ(ours, "ours");
  EXPECT_TRUE(eventually([&] { return names_in(files) == std::set<std::string>{copy, "a.txt"}; }));
  EXPECT_EQ(read_file(files / copy), "ours");

  EXPECT_EQ(unmount_when_quiet("1"), "unmounted 1");
  EXPECT_EQ(service.tree(), both);
  EXPECT_EQ(service.count(route::kUpload), 1U);
}

/// A change that the service took under a content id that it has yet to make final.
struct Unfinished {
  std::string_view name;
  Path file;
  std::string_view ours;
  /// What another device has put there before ours goes out.
  std::optional<std::string_view> theirs;
  Tree settled;
  std::vector<std::string> earlier;
  std::size_t uploads = 0;
  std::size_t replacements = 0;
};

void PrintTo(const Unfinished& change, std::ostream* out) { *out << change.name; }

/// Stands for the name of a conflict copy of "a.txt", which tells the minute when it was made.
constexpr auto kCopy = "a.txt, copy";

/// The tree with the copy's name in that form. A second copy shows as well.
Tree with_copy_named(const Tree& tree) {
  namespace conflict = vantorell_desktop_core::conflict;
  Tree named;
  for (const auto& [path, content] : tree) {
    const bool copy = conflict::is_conflict_name(path, "a.txt", conflict::device());
    auto name = copy ? std::string(kCopy) : path;
    while (named.contains(name)) name += " again";
    named.emplace(std::move(name), content);
  }
  return named;
}

class DaemonKillBeforeTheFinalId : public DaemonFixture,
                                   public testing::WithParamInterface<Unfinished> {
 protected:
  /// The uploader waits a minute for a final id, and the test has to outwait it.
  static constexpr std::chrono::seconds kFinalIdWait{90};
};

// The answer's id is not final by the end of the uploader's wait, or it is a conflict copy's, whose
// id is not waited for. Then the journal lets go of the change before the file can be marked as
// sent, since a program keeps it open.
TEST_P(DaemonKillBeforeTheFinalId, LeavesOneVersionOfEachChange) {
  const auto& change = GetParam();
  service.configure({.pending_content_ids = true});
  service.put("/a.txt", "base");
  const Path files = mount_with("a.txt");
  machine.output_of({"pause", "1"});
  write_file(files / change.file, change.ours);
  ASSERT_TRUE(reaches_state("paused, 1 unsynced (0 failed)"));
  if (change.theirs) service.put("/" + change.file.string(), std::string(*change.theirs));
  {
    const auto writer = open_file(files / change.file, O_WRONLY);
    EXPECT_EQ(reply({"resume", "1"}), "resumed 1");
    ASSERT_TRUE(eventually([&] { return state() == "mounted"; }, kFinalIdWait)) << state();
    machine.stop_daemon(SIGKILL);
  }
  service.finalize_content_ids();
  machine.output_of({"status"});

  const auto settled = [&] {
    return with_copy_named(read_tree(files)) == change.settled &&
           with_copy_named(service.tree()) == change.settled;
  };
  EXPECT_TRUE(eventually(settled)) << testing::PrintToString(service.tree()) << " here "
                                   << testing::PrintToString(read_tree(files));
  EXPECT_EQ(unmount_when_quiet("1"), "unmounted 1");
  EXPECT_EQ(with_copy_named(service.tree()), change.settled);
  std::vector<std::string> earlier;
  for (const auto& version : service.all_versions()) earlier.push_back(version.content);
  EXPECT_EQ(earlier, change.earlier);
  EXPECT_EQ(service.count(route::kUpload), change.uploads);
  EXPECT_EQ(service.count(route::kReplace), change.replacements);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DaemonKillBeforeTheFinalId,
    testing::Values(Unfinished{.name = "ANewFile",
                               .file = "new.txt",
                               .ours = "new",
                               .settled = {{"a.txt", "base"}, {"new.txt", "new"}},
                               .uploads = 1},
                    Unfinished{.name = "AnEdit",
                               .file = "a.txt",
                               .ours = "ours",
                               .settled = {{"a.txt", "ours"}},
                               .earlier = {"base"},
                               .replacements = 1},
                    Unfinished{.name = "AConflictCopy",
                               .file = "a.txt",
                               .ours = "ours",
                               .theirs = "theirs",
                               .settled = {{kCopy, "ours"}, {"a.txt", "theirs"}},
                               .earlier = {"base"},
                               .uploads = 1,
                               .replacements = 1}),
    [](const auto& test) { return std::string(test.param.name); });

/// Our own edits of a file, the first of which the service holds under an id that is not final.
struct OwnContent {
  std::string_view name;
  Path file;
  /// A second comes once the first has been acknowledged.
  std::vector<std::string> edits;
  /// Whether a kill cuts the first short, before the service's answer.
  bool killed = true;
  std::vector<std::string> earlier;
  std::size_t uploads = 0;
  std::size_t replacements = 0;
};

void PrintTo(const OwnContent& change, std::ostream* out) { *out << change.name; }

class DaemonKillWhileProvisional
    : public DaemonFixture,
      public testing::WithParamInterface<std::tuple<OwnContent, std::string_view>> {
 protected:
  /// Without a kill, the uploader waits a minute for a final id, and so does a new file's creation.
  static constexpr std::chrono::seconds kFinalIdWait{90};

  std::size_t looks_at(const std::string& id) const {
    return service.count(fmt::format("GET /api/files/{}/metadata", id));
  }
  std::size_t downloads_of(const std::string& id) const {
    return service.count(fmt::format("GET /api/files/{}", id));
  }
};

// Whatever the content's id, the service holds our bytes, and a second edit is built on them. Once
// the id is final, the file keeps what it has: it is read with the service away, and never fetched.
TEST_P(DaemonKillWhileProvisional, SendsEachEditOnceAndKeepsItsData) {
  const auto& [change, mode] = GetParam();
  service.configure({.pending_content_ids = true});
  service.put("/a.txt", "base");
  const Path files = mount_with("a.txt", mode);
  const auto& first = change.edits.front();
  const auto sending = change.file == "a.txt" ? route::kReplace : route::kUpload;
  if (change.killed) {
    kill_before_the_answer(sending, [&] { write_file(files / change.file, first); });
  } else {
    write_file(files / change.file, first);
    ASSERT_TRUE(eventually([&] { return service.count(sending) == 1; }));
  }
  ASSERT_TRUE(eventually([&] { return state() == "mounted"; }, kFinalIdWait)) << state();
  const auto id = service.id("/" + change.file.string());
  ASSERT_THAT(service.entry(id).content_id, testing::StartsWith("@"));

  const auto& last = change.edits.back();
  if (change.edits.size() > 1) {
    const auto looked = looks_at(id);
    write_file(files / change.file, last);
    // The replay has looked at the entry, and again while it waits for the final id.
    ASSERT_TRUE(eventually([&] { return looks_at(id) >= looked + 2; }));
    EXPECT_EQ(state(), "mounted, 1 unsynced (0 failed)");
    EXPECT_EQ(service.content(id), first);
    service.finalize_content_ids();
    // The replacement's own id is made final while the uploader waits for it.
    ASSERT_TRUE(eventually([&] { return service.count(route::kReplace) == change.replacements; }));
  }
  service.finalize_content_ids();
  const auto downloads = downloads_of(id);
  // Another device's file follows ours in the feed, which is read after a change of ours. Once it
  // shows, ours has had the final id.
  service.put("/b.txt", "theirs");
  std::filesystem::create_directory(files / "later");
  ASSERT_TRUE(eventually([&] { return platform::path_exists(files / "b.txt"); }));
  service.begin_outage();
  EXPECT_EQ(read_file(files / change.file), last);
  service.end_outage();

  Tree settled = {{"a.txt", "base"}, {"b.txt", "theirs"}, {"later/", ""}};
  settled[change.file] = last;
  EXPECT_TRUE(folder_reaches(files, settled));
  EXPECT_TRUE(service_reaches(settled));
  EXPECT_EQ(unmount_when_quiet("1"), "unmounted 1");
  EXPECT_EQ(service.tree(), settled);
  EXPECT_EQ(downloads_of(id), downloads);
  std::vector<std::string> earlier;
  for (const auto& version : service.versions(id)) earlier.push_back(version.content);
  EXPECT_EQ(earlier, change.earlier);
  EXPECT_EQ(service.count(route::kUpload), change.uploads);
  EXPECT_EQ(service.count(route::kReplace), change.replacements);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DaemonKillWhileProvisional,
    testing::Combine(
        testing::Values(OwnContent{.name = "AnEdit",
                                   .file = "a.txt",
                                   .edits = {"ours"},
                                   .earlier = {"base"},
                                   .replacements = 1},
                        OwnContent{
                            .name = "ANewFile", .file = "new.txt", .edits = {"new"}, .uploads = 1},
                        OwnContent{.name = "ASecondEdit",
                                   .file = "a.txt",
                                   .edits = {"ours", "again"},
                                   .earlier = {"ours", "base"},
                                   .replacements = 2},
                        OwnContent{.name = "ASecondEditWithoutAKill",
                                   .file = "a.txt",
                                   .edits = {"ours", "again"},
                                   .killed = false,
                                   .earlier = {"ours", "base"},
                                   .replacements = 2},
                        OwnContent{.name = "ASecondEditOfANewFile",
                                   .file = "new.txt",
                                   .edits = {"new", "again"},
                                   .earlier = {"new"},
                                   .uploads = 1,
                                   .replacements = 1}),
        testing::Values("on-demand", "pinned")),
    [](const auto& test) {
      const bool pinned = std::get<std::string_view>(test.param) == "pinned";
      return fmt::format("{}{}", std::get<OwnContent>(test.param).name, pinned ? "Pinned" : "");
    });

}  // namespace
}  // namespace support
