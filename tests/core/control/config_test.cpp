/*
 * Checks the trip of mount settings between a Config value and its TOML file: what load() makes of
 * a missing, hand-edited or broken file, what save() writes, and how an id for a new mount is
 * picked. Most tests go through the one path that Config::path() gives, and the first needs that
 * path to be empty when it starts. Expected files are compared as whole text, so a change in key
 * order or spacing fails here too.
 */
#include "core/control/config.h"

#include <gmock/gmock.h>

#include "support/files.h"
#include "support/flushes.h"
#include "support/must.h"

namespace vantorell_desktop_core::config {
namespace {

using support::error_of;
using support::must;
using support::read_file;
using support::write_file;
using testing::AllOf;
using testing::HasSubstr;
using testing::StartsWith;

// Written in the exact form that save() produces, so one text serves as input and as expected
// output. The first mount leaves out `ignore` and `max_file_size_mb` while the second sets both,
// which covers optional keys that must not be written when unset.
constexpr std::string_view kTwoMounts = R"(cache_max_mb = 512

[[mounts]]
id = "1"
account = "ada.example"
mountpoint = "/data/files"
mode = "on-demand"
paused = false

[[mounts]]
id = "3"
account = "bob.example"
mountpoint = "/team"
mode = "off"
paused = true
ignore = ["*.log", "build"]
max_file_size_mb = 200
)";

TEST(Config, NoFileMeansNoMounts) {
  EXPECT_EQ(must(Config::load()), Config{});

  must(Config{}.save());
  const Path file = must(Config::path());
  EXPECT_TRUE(file.string().ends_with("/.config/vantorell/mounts.toml"));
  EXPECT_EQ(read_file(file), "mounts = []\n");
  EXPECT_EQ(must(Config::load()), Config{});
}

TEST(Config, SavingKeepsWhatWasSetByHandAndDropsUnknownKeys) {
  // `x` stands at the top level, but `y` follows the last [[mounts]] header and so belongs to that
  // mount. Unknown keys are thus tried in both places.
  const Path file =
      write_file(must(Config::path()), fmt::format("# mine\nx = 1\n{}y = 2", kTwoMounts));

  const Config config = must(Config::load());
  EXPECT_EQ(config.cache_max_mb, 512);
  EXPECT_EQ(config.mounts.at(1),
            (MountEntry{"3", "bob.example", "/team", "off", true, {"*.log", "build"}, 200}));

  must(config.save());
  EXPECT_EQ(read_file(file), kTwoMounts);
}

TEST(Config, NoTextCanBreakOutOfItsString) {
  const std::string hostile =
      "a\"\n[[mounts]]\\u0041 ''' \t\x7f\xc2\x85 é 😀" + std::string(1, '\0');
  const Config config{.mounts = {{hostile, hostile, hostile, hostile, false, {hostile}}}};

  must(config.save());
  EXPECT_EQ(must(Config::load()), config);
}

TEST(Config, ContentIsFlushedBeforeItTakesTheNameAndThenTheNameIs) {
  // Empties the record first, since the exact list below must hold this save alone.
  support::take_flushed();
  must(Config{}.save());
  // The folder is flushed last because the rename changes its entry. Without the first flush a
  // crash could leave the final name on incomplete content, without the second it could undo the
  // rename.
  EXPECT_THAT(support::take_flushed(), testing::ElementsAre("mounts.toml.tmp", "vantorell"));
}

TEST(Config, FailedSaveLeavesTheFileAsItWas) {
  const Path file = write_file(must(Config::path()), kTwoMounts);

  EXPECT_EQ(error_of(Config{.mounts = {{.mountpoint = "/\xff"}}}.save()),
            "decode: path contains invalid UTF-8 characters");
  // A folder that occupies the temporary name makes the write fail. `+=` extends a copy of the
  // path, so `file` still names the real one.
  std::filesystem::create_directory(Path(file) += ".tmp");
  EXPECT_THAT(error_of(Config{}.save()), StartsWith("I/O: "));
  EXPECT_EQ(read_file(file), kTwoMounts);
}

TEST(Config, BrokenFileSaysWhatIsWrong) {
  const std::string entry = "[[mounts]]\nid = '1'\naccount = 'a'\nmountpoint = '/m'\n";
  const std::pair<std::string, std::string> cases[] = {
      {entry, "missing field `mode`"},
      {entry + "mode = 1", "invalid type: integer, expected a string at line 5 column 8"},
      {entry + "mode = 'off'\npaused = 1", "expected a boolean"},
      {entry + "mode = 'off'\nignore = ['a', 1]", "expected a string"},
      {"cache_max_mb = -1", "negative"},
      {"cache_max_mb = 1.0", "expected an integer"},
      {"mounts = 1", "expected an array"},
      {"mounts = [1]", "expected a table"},
      {"\n[[mounts", "line 2"},
      {"x = " + std::string(100'000, '['), "line 1"},
  };
  for (const auto& [text, reason] : cases) {
    EXPECT_THAT(error_of(Config::parse(text)),
                AllOf(StartsWith("decode: mounts.toml: "), HasSubstr(reason)));
  }

  // The bad byte sits in a comment, where TOML syntax has no quarrel with it; the failure comes
  // from reading the file as text, hence "I/O" and not "decode".
  write_file(must(Config::path()), "# \xff");
  EXPECT_THAT(error_of(Config::load()), StartsWith("I/O: "));
}

TEST(Config, NextIdIsTheSmallestThatIsFreeEverywhere) {
  // "02" does not occupy 2, as ids are compared as text. Once the callback claims "2" as well, "3"
  // is taken by the config and "4" is the first left.
  const Config config{.mounts = {{.id = "1"}, {.id = "02"}, {.id = "3"}}};

  EXPECT_EQ(config.next_id([](const auto&) { return false; }), "2");
  EXPECT_EQ(config.next_id([](const auto& id) { return id == "2"; }), "4");
}

}  // namespace
}  // namespace vantorell_desktop_core::config
