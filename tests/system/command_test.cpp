/*
 * Runs the program as a child process and checks its exit code, its streams and what it shows on a
 * terminal. The cases expect code 2 for a mistake in the arguments and 1 for a command that fails.
 * `Machine` supplies the command lines, and `at` or `in_shell` wraps them where the streams
 * matter.
 */
#include <gmock/gmock.h>

#include "support/eventually.h"
#include "support/terminal.h"
#include "system/machine.h"

namespace support {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

class Executable : public testing::Test {
 protected:
  dev_service::Service service;
  // Declared after the service that it is built from, so it is destroyed first.
  Machine machine{service};
};

TEST_F(Executable, HelpGoesToStandardOutputAndMistakesToStandardError) {
  const auto version = machine.run({"-V"});
  EXPECT_EQ(std::tie(version.code, version.out, version.err),
            std::tuple(0, "vantorell 0.1.0\n", ""));
  EXPECT_THAT(machine.output_of({"--help"}),
              StartsWith("Vantorell desktop client\n\nUsage: vantorell <COMMAND>\n"));

  const auto mistake = machine.run({"mount", "ada.example"});
  EXPECT_EQ(std::tie(mistake.code, mistake.out), std::tuple(2, ""));
  EXPECT_THAT(mistake.err, StartsWith("error: MOUNTPOINT is required\n"));
}

TEST_F(Executable, HelpFitsTheTerminal) {
  Terminal terminal(30);
  run(at(terminal, machine.command({"help", "pause"})));

  EXPECT_TRUE(eventually([&] { return terminal.screen().contains("`on-demand`\nmount (the"); }));
}

TEST_F(Executable, MissingPathFailsBeforeAnythingIsStarted) {
  const Arguments cases[] = {{"pin", "gone"},
                             {"unpin", "gone"},
                             {"versions", "gone"},
                             {"restore", "gone", "v1"},
                             {"mount", "ada.example", "gone"},
                             {"mount", "--persist", "ada.example", "gone"}};
  for (const auto& arguments : cases) {
    const auto outcome = machine.run(arguments);
    EXPECT_EQ(std::tie(outcome.code, outcome.out, outcome.err),
              std::tuple(1, "", "error: gone: No such file or directory\n"));
  }
  EXPECT_FALSE(machine.daemon_running());
  EXPECT_EQ(service.count(), 0);
}

TEST_F(Executable, UnmountTargetIsAnIdOrBecomesAbsolute) {
  EXPECT_THAT(machine.run({"unmount", "12"}).err, StartsWith("error: no mount 12 "));
  // `gone` does not exist, yet `gone/..` drops out, and `1a` is a path although it starts with a
  // digit.
  EXPECT_THAT(machine.run({"unmount", "gone/../1a"}).err, HasSubstr(machine.home() / "1a"));
}

TEST_F(Executable, OutputThatCannotBeWrittenIsAFailure) {
  // Writes to /dev/full fail with ENOSPC.
  const auto outcome = run(in_shell(R"(exec "$@" >/dev/full)", machine.command({"-V"})));

  EXPECT_EQ(std::tie(outcome.code, outcome.err), std::tuple(1, "error: No space left on device\n"));
}

TEST_F(Executable, ClosedOutputFindsItsWayToTheParentsTerminal) {
  Terminal terminal;
  // The program starts with no streams and, after setsid, no controlling terminal. The trailing
  // `:` keeps the outer shell alive as its parent, which still has the terminal.
  run(at(terminal, in_shell(R"((exec setsid "$@" <&- >&- 2>&-); :)", machine.command({"-V"}))));

  EXPECT_TRUE(eventually([&] { return terminal.screen() == "vantorell 0.1.0\n"; }));
}

}  // namespace
}  // namespace support
