#include <filesystem>
#include <functional>

#include "system/daemon_fixture.h"

// A program saves a file without changing a byte of it. Nothing is sent, so another device's edit
// that is on its way meanwhile arrives as the file's next version, not as a conflict.
namespace support {
namespace {

/// How a program writes a file's bytes again, given the file and a copy of it outside the mount.
struct SameBytes {
  const char* name;
  std::function<Command(const Path& file, const Path& copy)> save;
};

void PrintTo(const SameBytes& way, std::ostream* out) { *out << way.name; }

const std::array kSavesOfTheSameBytes = {
    SameBytes{"SedThatMatchesNothing",
              [](const Path& file, const Path&) {
                return Command{{"sed", "-i", "s/nowhere/here/", file}};
              }},
    SameBytes{"CatIntoIt",
              [](const Path& file, const Path& copy) {
                return in_shell("cat \"$2\" > \"$1\"", {{file, copy}});
              }},
    SameBytes{"CpOverIt",
              [](const Path& file, const Path& copy) { return Command{{"cp", copy, file}}; }},
    // As an editor keeps a backup while it writes, and deletes that once the file is written.
    SameBytes{"RenameAwayAndWrite",
              [](const Path& file, const Path& copy) {
                return in_shell("mv \"$1\" \"$1~\" && cp \"$2\" \"$1\" && rm \"$1~\"",
                                {{file, copy}});
              }},
};

/// The service has "a.txt", which the mount has read once.
class SavingTheSameBytes : public DaemonFixture, public testing::WithParamInterface<SameBytes> {
 protected:
  SavingTheSameBytes() {
    service.put("/a.txt", "base\n");
    mount_with("a.txt");
    EXPECT_EQ(read_file(file), "base\n");
  }

  void save() const {
    const Outcome saved =
        run(GetParam().save(file, write_file(machine.home() / "a.txt", "base\n")));
    ASSERT_EQ(saved.code, 0) << saved.err;
  }

  const Path files = machine.home() / "files";
  const Path file = files / "a.txt";
};

INSTANTIATE_TEST_SUITE_P(, SavingTheSameBytes, testing::ValuesIn(kSavesOfTheSameBytes),
                         [](const auto& way) { return way.param.name; });

TEST_P(SavingTheSameBytes, SendsNothingAndLetsAnotherDevicesEditArriveWithoutAConflict) {
  const std::string theirs = "theirs\n";
  machine.output_of({"pause", "1"});
  service.put("/a.txt", theirs);
  save();
  machine.output_of({"resume", "1"});

  // Until the save is classified the file holds what the program wrote, and the feed leaves it.
  // Its size tells without opening it: each close of a file that waits for its quiet period begins
  // that period again.
  ASSERT_TRUE(eventually([&] { return std::filesystem::file_size(file) == theirs.size(); }));
  EXPECT_EQ(read_tree(files), (Tree{{"a.txt", theirs}}));
  EXPECT_TRUE(reaches_state("mounted"));
  EXPECT_EQ(service.tree(), (Tree{{"a.txt", theirs}}));
  ASSERT_EQ(service.versions("/a.txt").size(), 1U);
  EXPECT_EQ(service.versions("/a.txt").front().content, "base\n");
  EXPECT_EQ(service.count(route::kReplace) + service.count(route::kUpload), 0U);
  EXPECT_EQ(unmount_when_quiet("1"), "unmounted 1");
}

}  // namespace
}  // namespace support
