#include <chrono>
#include <filesystem>
#include <fstream>

#include <sys/xattr.h>
#include <unistd.h>

#include "core/store/conflict.h"
#include "support/mounts.h"
#include "system/daemon_fixture.h"

namespace support {
namespace {

/// What a person does to the folder while the daemon is dead, and what the next daemon makes of it.
class WhileStopped : public DaemonFixture {
 protected:
  /// Kills the daemon and clears the mount that it leaves, as a person would to reach the folder.
  void kill_daemon() {
    machine.stop_daemon(SIGKILL);
    unmount_under(files);
  }

  /// Starts the daemon again, and waits until it has classified what it found: a file written
  /// once the mount runs has its turn after those.
  void restart(const std::string& witness) {
    ASSERT_TRUE(eventually([&] { return state().starts_with("mounted"); }));
    write_file(files / witness, witness);
    ASSERT_TRUE(eventually([&] { return service.tree().contains(witness); })) << witness;
  }

  void copy(const Path& from, const Path& to) const {
    const Outcome outcome = run({{"cp", "-a", files / from, files / to}});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
  }

  const Path files = machine.home() / "files";
};

TEST_F(WhileStopped, CopiesStayAndReachTheServiceWithTheContentOfWhatTheyCopied) {
  service.put("/x.txt", "x");
  service.put("/f/y.txt", "y");
  mount_with("f/y.txt");
  kill_daemon();
  // Neither file has been read, so each is the link that holds its record.
  copy("x.txt", "x copy.txt");
  copy("f", "f copy");

  restart("witness");
  EXPECT_TRUE(service_reaches({{"f/", ""},
                               {"f/y.txt", "y"},
                               {"f copy/", ""},
                               {"f copy/y.txt", "y"},
                               {"witness", "witness"},
                               {"x copy.txt", "x"},
                               {"x.txt", "x"}}));
  EXPECT_EQ(read_file(files / "x copy.txt"), "x");
  EXPECT_EQ(read_file(files / "f copy/y.txt"), "y");
}

TEST_F(WhileStopped, AFileThatCannotBecomeAPlaceholderStopsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file immutable";
  machine.mount();
  write_file(files / "x.txt", "x");
  ASSERT_TRUE(service_reaches({{"x.txt", "x"}}));
  kill_daemon();
  // A plain copy of what the service has, in the place of the file's placeholder.
  must(platform::remove_file(files / "x.txt"));
  write_file(files / "x.txt", "x");
  {
    const ImmutableFile fixed(files / "x.txt");
    restart("first witness");
    EXPECT_TRUE(machine.daemon_running());
    EXPECT_EQ(read_file(files / "x.txt"), "x");
    machine.stop_daemon();
  }

  restart("second witness");
  machine.stop_daemon();
  EXPECT_GT(::getxattr((files / "x.txt").c_str(), "user.vantorell", nullptr, 0), 0)
      << "the layer's record";
  EXPECT_EQ(service.count(route::kUpload), 3);
  EXPECT_EQ(service.count(route::kReplace), 0);
}

/// How the daemon ended, as a shutdown or a crash leaves the folder.
struct Ending {
  const char* name;
  int signal;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

/// A folder that the daemon left as it ended, in each of the modes that keep files' data
/// differently.
class RenamedWhileStopped : public WhileStopped,
                            public testing::WithParamInterface<std::tuple<const char*, Ending>> {
 protected:
  void stop() {
    machine.stop_daemon(std::get<Ending>(GetParam()).signal);
    unmount_under(files);
  }

  void rename(const Path& from, const Path& to) const {
    std::filesystem::rename(files / from, files / to);
  }

  /// Starts the daemon again, and renames `witness` once it has mounted. That rename is held after
  /// whatever the first scan took for a program's, and its request shows that those had their turn.
  void restart_and_outlast_the_holds(const Path& witness, const Path& to) {
    ASSERT_TRUE(eventually([&] { return state().starts_with("mounted"); }));
    rename(witness, to);
    ASSERT_TRUE(eventually([&] { return service.exists("/" + to.native()); })) << to;
  }

  /// Has the feed read at once, as any local change does.
  void read_the_feed() const { write_file(files / "trigger", "trigger"); }

  const char* mode() const { return std::get<const char*>(GetParam()); }
};

TEST_P(RenamedWhileStopped, RenamesAndMovesStayAndReachTheServiceAsRenamesOfTheSameEntries) {
  const auto file = service.put("/mv.txt", "mv");
  const auto child = service.put("/G/g.txt", "g");
  const auto appended = service.put("/log.txt", "log");
  const auto folder = service.id("/G");
  mount_with("G/g.txt", mode());
  ASSERT_TRUE(eventually(
      [&] { return names_in(files) == std::set<std::string>{"G", "log.txt", "mv.txt"}; }));
  // Nothing but a file with its data can take an append while nothing is mounted.
  ASSERT_EQ(read_file(files / "log.txt"), "log");
  stop();

  rename("mv.txt", "moved.txt");
  rename("G", "H");
  rename("log.txt", "H/log.txt");
  std::ofstream(files / "H/log.txt", std::ios::app) << " more";

  restart("witness");
  const Tree expected = {{"H/", ""},
                         {"H/g.txt", "g"},
                         {"H/log.txt", "log more"},
                         {"moved.txt", "mv"},
                         {"witness", "witness"}};
  EXPECT_TRUE(service_reaches(expected));
  EXPECT_EQ(service.id("/moved.txt"), file);
  EXPECT_EQ(service.id("/H"), folder);
  EXPECT_EQ(service.id("/H/g.txt"), child);
  EXPECT_EQ(service.id("/H/log.txt"), appended);
  EXPECT_EQ(service.count(route::kUpload), 1U) << "the witness alone is new";
  EXPECT_TRUE(folder_reaches(files, expected));
}

TEST_P(RenamedWhileStopped, AnotherDevicesMovesStayThoughTheirPlaceholdersHadYetToFollow) {
  constexpr int kMoved = 400;
  const auto file = [](int index) { return fmt::format("file-{:06}.txt", index); };
  service.seed("/from", kMoved);
  service.mkdir("/into");
  mount_with("from" / Path(file(kMoved - 1)), mode());
  for (int index = 0; index < kMoved; ++index) service.move("/from/" + file(index), "/into");
  read_the_feed();
  // The feed has moved every row by the time that the first placeholder follows.
  ASSERT_TRUE(eventually([&] { return !names_in(files / "into").empty(); }));
  stop();

  restart_and_outlast_the_holds("trigger", "witness");
  Tree expected = {{"from/", ""}, {"into/", ""}, {"witness", "trigger"}};
  for (int index = 0; index < kMoved; ++index) expected.emplace("into/" + file(index), "seeded\n");
  EXPECT_TRUE(service_reaches(expected));
  EXPECT_EQ(service.count(route::kPatch), 1U) << "the witness alone is renamed";
  EXPECT_TRUE(folder_reaches(files, expected));
}

TEST_P(RenamedWhileStopped, AnotherDevicesRenameOfAFileBeingWrittenStays) {
  const auto log = service.put("/log.txt", "log");
  service.put("/follows.txt", "follows");
  mount_with("log.txt", mode());
  std::string written = "log";
  {
    std::ofstream writer(files / "log.txt", std::ios::app);
    service.rename("/log.txt", "renamed.txt");
    service.rename("/follows.txt", "followed.txt");
    read_the_feed();
    // The placeholder that nobody writes shows that the feed has moved both rows. The other is
    // never quiet for long enough to be taken in.
    ASSERT_TRUE(eventually([&] {
      writer << '.' << std::flush;
      written += '.';
      return platform::path_exists(files / "followed.txt");
    }));
  }
  stop();

  restart_and_outlast_the_holds("trigger", "witness");
  const Tree expected = {
      {"followed.txt", "follows"}, {"renamed.txt", written}, {"witness", "trigger"}};
  EXPECT_TRUE(service_reaches(expected));
  EXPECT_EQ(service.id("/renamed.txt"), log);
  EXPECT_EQ(service.count(route::kPatch), 1U) << "the witness alone is renamed";
  EXPECT_TRUE(folder_reaches(files, expected));
}

TEST_P(RenamedWhileStopped, ARenameOnEachSideIsWeighedByWhenItWasMade) {
  service.put("/first.txt", "first");
  service.put("/last.txt", "last");
  service.put("/Last/in.txt", "in");
  mount_with("last.txt", mode());
  stop();

  service.rename("/first.txt", "theirs first.txt");
  let_a_second_pass();
  rename("first.txt", "ours last.txt");
  rename("last.txt", "ours first.txt");
  rename("Last", "Ours first");
  let_a_second_pass();
  service.rename("/last.txt", "theirs last.txt");
  service.rename("/Last", "Theirs last");
  // A restart within the same second would tell nothing of which time it goes by.
  let_a_second_pass();

  restart("witness");
  const Tree expected = {{"Theirs last/", ""},
                         {"Theirs last/in.txt", "in"},
                         {"ours last.txt", "first"},
                         {"theirs last.txt", "last"},
                         {"witness", "witness"}};
  EXPECT_TRUE(service_reaches(expected));
  EXPECT_TRUE(folder_reaches(files, expected));
}

std::string name_of(const testing::TestParamInfo<RenamedWhileStopped::ParamType>& test) {
  std::string mode = std::get<const char*>(test.param);
  std::erase(mode, '-');
  return mode + std::get<Ending>(test.param).name;
}

INSTANTIATE_TEST_SUITE_P(, RenamedWhileStopped,
                         testing::Combine(testing::Values("on-demand", "pinned"),
                                          testing::Values(Ending{"Shutdown", SIGTERM},
                                                          Ending{"Crash", SIGKILL})),
                         name_of);

struct Edit {
  const char* mode;
  Ending ending;
  bool theirs;  ///< Another device edits the same files meanwhile.
};

void PrintTo(const Edit& edit, std::ostream* out) {
  *out << edit.mode << (edit.theirs ? " with theirs" : "") << " after ";
  PrintTo(edit.ending, out);
}

/// A file that a program edits while the daemon is stopped, and then gives back its size and time.
class EditedWhileStopped : public WhileStopped, public testing::WithParamInterface<Edit> {
 protected:
  static constexpr std::size_t kSeeded = 300;

  /// The tree without the seeded files, and with each conflict copy named after its file.
  static Tree edited_in(const Tree& tree) {
    namespace conflict = vantorell_desktop_core::conflict;
    Tree edited;
    for (const auto& [path, content] : tree) {
      if (path.starts_with("folder-")) continue;
      std::string name = path;
      for (const auto* file : {"restored.txt", "copied.txt"}) {
        if (conflict::is_conflict_name(path, file, conflict::device()))
          name = std::string(file) + ", copy";
      }
      edited.emplace(std::move(name), content);
    }
    return edited;
  }
};

INSTANTIATE_TEST_SUITE_P(, EditedWhileStopped,
                         testing::Values(Edit{"on-demand", {"Shutdown", SIGTERM}, false},
                                         Edit{"on-demand", {"Crash", SIGKILL}, true},
                                         Edit{"pinned", {"Crash", SIGKILL}, false},
                                         Edit{"pinned", {"Shutdown", SIGTERM}, true}),
                         [](const auto& test) {
                           std::string name = test.param.mode;
                           std::erase(name, '-');
                           return name + test.param.ending.name +
                                  (test.param.theirs ? "Theirs" : "");
                         });

TEST_P(EditedWhileStopped, IsSentAsAnEditAndNothingElseIs) {
  service.seed("/", kSeeded, kSeeded / 3);
  service.put("/restored.txt", "ours 1");
  service.put("/copied.txt", "ours 2");
  mount_with("copied.txt", GetParam().mode);
  // Every file has its data, and our own acts move their change times: the downloads, a move that
  // follows the service, and a program's change of mode.
  ASSERT_EQ(read_tree(files).size(), kSeeded + 5);
  service.rename("/folder-0000/file-000000.txt", "file-moved.txt");
  write_file(files / "trigger", "trigger");  // The feed is read after each change of ours.
  ASSERT_TRUE(
      eventually([&] { return platform::path_exists(files / "folder-0000/file-moved.txt"); }));
  std::filesystem::permissions(files / "folder-0001/file-000100.txt",
                               std::filesystem::perms::owner_read);
  ASSERT_TRUE(eventually([&] { return service.tree().contains("trigger"); }));
  ASSERT_TRUE(reaches_state("mounted"));
  service.clear_requests();
  machine.stop_daemon(GetParam().ending.signal);
  unmount_under(files);

  const Outcome edited =
      run({.arguments = {"bash", "-euc",
                         "time=$(stat -c %y restored.txt); "
                         "printf O 1<>restored.txt; "
                         "touch -d \"$time\" restored.txt; "
                         "printf 'ours 3' >../other; touch -r copied.txt ../other; "
                         "cp -p ../other copied.txt"},
           .folder = files});
  ASSERT_EQ(edited.code, 0) << edited.err;
  if (GetParam().theirs) {
    service.put("/restored.txt", "theirs");
    service.put("/copied.txt", "theirs");
  }

  restart("witness");
  const Tree ours = {{"copied.txt", "ours 3"},
                     {"restored.txt", "Ours 1"},
                     {"trigger", "trigger"},
                     {"witness", "witness"}};
  const Tree theirs = {{"copied.txt", "theirs"},   {"copied.txt, copy", "ours 3"},
                       {"restored.txt", "theirs"}, {"restored.txt, copy", "Ours 1"},
                       {"trigger", "trigger"},     {"witness", "witness"}};
  EXPECT_TRUE(eventually([&] {
    return edited_in(service.tree()) == (GetParam().theirs ? theirs : ours);
  })) << testing::PrintToString(edited_in(service.tree()));
  EXPECT_EQ(service.count(route::kReplace), 2U);
  EXPECT_EQ(service.count(route::kUpload), GetParam().theirs ? 3U : 1U);
  EXPECT_EQ(service.count_entries(), kSeeded + 7 + (GetParam().theirs ? 2 : 0));
}

}  // namespace
}  // namespace support
