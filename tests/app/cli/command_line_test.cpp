#include "app/cli/command_line.h"

#include <vector>

#include <gmock/gmock.h>

namespace vantorell::cli {
namespace {

using testing::HasSubstr;
using Words = std::vector<std::string>;

Parsed parse_words(Words words, std::optional<std::size_t> width = {}) {
  words.insert(words.begin(), "/usr/bin/vrl");
  return parse(words, width);
}

template <class Args>
Args parse_as(const Words& words) {
  const auto parsed = parse_words(words);
  if (const auto* error = std::get_if<UsageError>(&parsed)) throw std::runtime_error(error->text);
  return std::get<Args>(std::get<Cmd>(parsed));
}

std::string info(const Words& words, std::optional<std::size_t> width = {}) {
  return std::get<Info>(parse_words(words, width)).text;
}

TEST(CommandLine, OptionsMayStandAnywhereAndHaveNoDefaults) {
  const auto full = parse_as<Mount>({"mount", "--mode=x", "me", "--persist", "d", "--name", "n"});
  EXPECT_EQ(std::tie(full.id_tag, full.mountpoint, full.persist, full.name, full.mode),
            std::tuple("me", "d", true, "n", "x"));

  const auto bare = parse_as<Mount>({"mount", "me", "d"});
  EXPECT_FALSE(bare.persist || bare.name || bare.mode);

  const auto restore = parse_as<Restore>({"restore", "f", "v1", "--as-copy"});
  EXPECT_EQ(std::tie(restore.path, restore.file_id, restore.as_copy), std::tuple("f", "v1", true));
}

TEST(CommandLine, ValuesArriveAsTyped) {
  EXPECT_EQ(parse_as<Unmount>({"unmount", ""}).target, "");
  EXPECT_EQ(parse_as<Login>({"login", "--name", "", "me"}).name, "");
  EXPECT_EQ(parse_as<Login>({"login", "--name=", "me"}).name, "");
  EXPECT_EQ(parse_as<Login>({"login", "--name=--a=", "me"}).name, "--a=");
  EXPECT_EQ(parse_as<Pin>({"pin", "--", "--name="}).path, "--name=");
  for (const std::string path : {"status", "help", "caf\xE9", "[a,b]", "{}", " a ", "\"a\"", "-"}) {
    EXPECT_EQ(parse_as<Pin>({"pin", path}).path, path);
  }
}

TEST(CommandLine, MistakesAreNamedWithTheUsageOfTheirCommand) {
  const std::tuple<Words, std::string, std::string> cases[] = {
      {{"mnt"}, "unrecognized subcommand 'mnt'", "<COMMAND>"},
      {{"help", "mnt"}, "unrecognized subcommand 'mnt'", "<COMMAND>"},
      {{"--fast"}, "unexpected argument '--fast'", "<COMMAND>"},
      {{"--"}, "A subcommand is required", "<COMMAND>"},
      {{"status", "daemon"}, "unexpected argument 'daemon'", "status"},
      {{"status", "-V"}, "unexpected argument '-V'", "status"},
      {{"mount", "me"}, "MOUNTPOINT is required", "mount [OPTIONS] <ID_TAG> <MOUNTPOINT>"},
      {{"pin", ""}, "PATH must not be empty", "pin <PATH>"},
      {{"pause", "caf\xE9"}, "ID must be valid UTF-8", "pause <ID>"},
      {{"unmount", "1", "--discard=no"}, "--discard takes no value", "unmount [OPTIONS] <TARGET>"},
      {{"login", "me", "--name"}, "--name needs a value", "login [OPTIONS] <ID_TAG>"},
      {{"login", "me", "--name=a", "--name=b"},
       "--name is given more than once",
       "login [OPTIONS] <ID_TAG>"},
      {{"mount", "me", "d", "--mode", "--persist"},
       "--mode needs a value",
       "mount [OPTIONS] <ID_TAG> <MOUNTPOINT>"},
  };
  for (const auto& [words, complaint, usage] : cases) {
    EXPECT_EQ(std::get<UsageError>(parse_words(words)).text,
              fmt::format("error: {}\n\nUsage: vrl {}\n\nFor more information, try '--help'.",
                          complaint, usage));
  }
}

TEST(CommandLine, HelpIsTheSameHoweverItIsAskedFor) {
  EXPECT_EQ(info({"help", "unmount"}), R"(Remove a persistent mount

Usage: vrl unmount [OPTIONS] <TARGET>

Arguments:
  <TARGET>  Mount id (see `status`) or mountpoint

Options:
      --discard  Unmount even while uploads are in flight; unsent files are dropped
  -h, --help     Print help)");
  EXPECT_EQ(info({"unmount", "-h"}), info({"help", "unmount"}));
  EXPECT_EQ(info({"--help"}), info({"help"}));
  EXPECT_THAT(info({"help"}), HasSubstr("\n  status    List the daemon's mounts\n"));
}

TEST(CommandLine, HelpWrapsUnderItsOwnColumn) {
  EXPECT_THAT(info({"help", "unmount"}, 50),
              HasSubstr("      --discard  Unmount even while uploads are in\n"
                        "                 flight; unsent files are dropped\n"));
}

}  // namespace
}  // namespace vantorell::cli
