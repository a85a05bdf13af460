/*
 * Checks how a process joins, leaves and reads from a console, with a pseudo terminal as that
 * console. A process can have only one controlling terminal, so each body runs in a forked Process
 * with a session of its own, and passes() brings its failed expectations back as an exit status.
 * The test itself stays outside, types into the terminal and watches its screen. Screen checks go
 * through eventually(), because the other process writes in its own time.
 */
#include "consolex/console.h"

#include <functional>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/eventually.h"
#include "support/must.h"
#include "support/terminal.h"

namespace consolex::console {
namespace {

using support::error_of;
using support::eventually;
using support::must;

/// Runs `body` in a process of its own, which leads a new session and so has no console.
class Process {
 public:
  explicit Process(const std::function<void()>& body) {
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    id_ = ::fork();
    // The parent leaves here with the child's id. The child runs the rest and never returns into
    // the test program.
    if (id_ != 0) return;
    ::setsid();
    body();
    // _exit() does not flush the standard streams, so messages of failed expectations would be
    // lost without this.
    std::fflush(nullptr);
    ::_exit(testing::Test::HasFailure() ? 1 : 0);
  }

  /// Waits for its end, and tells whether all its expectations held.
  bool passes() const {
    int status = 0;
    // The status is zero only for a normal end with code 0; a failed expectation or a signal makes
    // it something else. Call this once, since the first wait uses up the child's status.
    return ::waitpid(id_, &status, 0) == id_ && status == 0;
  }

 private:
  pid_t id_;
};

class Console : public testing::Test {
 protected:
  /// Makes the terminal the console and the standard input of a session's leader.
  void sit_at_terminal() const { ::dup2(::open(terminal.device().c_str(), O_RDWR), STDIN_FILENO); }

  static void write_to(int stream, std::string_view text) {
    std::ignore = ::write(stream, text.data(), text.size());
  }

  // Must come before `held`, which opens this terminal's device. O_NOCTTY there keeps the test
  // process from taking the terminal as its own console.
  support::Terminal terminal;
  /// Keeps the terminal from hanging up between the processes that use it.
  platform::File held{::open(terminal.device().c_str(), O_RDWR | O_NOCTTY)};
};

TEST_F(Console, ProcessWithoutOneJoinsItsParents) {
  const auto child = [] {
    ::close(STDIN_FILENO);
    ::close(STDOUT_FILENO);
    EXPECT_FALSE(has_console());
    const auto attached = attach();
    EXPECT_TRUE(attached && !attached->created && has_console());
    EXPECT_TRUE(::isatty(STDIN_FILENO));
    write_to(STDOUT_FILENO, "out ");
    // Standard error was left open and led elsewhere, so "err" on the screen shows that attach()
    // redirects it as well.
    write_to(STDERR_FILENO, "err");
    EXPECT_TRUE(detach() && !has_console());
  };
  const Process parent([&] {
    sit_at_terminal();
    // The child is waited for inside the parent, so the parent and its console exist as long as
    // the child needs them.
    EXPECT_TRUE(Process(child).passes());
  });

  EXPECT_TRUE(eventually([&] { return terminal.screen() == "out err"; })) << terminal.screen();
  EXPECT_TRUE(parent.passes());
}

TEST_F(Console, ProcessThatHasOneKeepsItsStreamsUntilItAsks) {
  const Process process([&] {
    sit_at_terminal();
    ::dup2(::open("/dev/null", O_WRONLY), STDERR_FILENO);
    // Neither mode touches the streams of a process that has a console, so "lost" goes to
    // /dev/null. Only set_std_handles() leads standard error to the terminal.
    EXPECT_TRUE(init(Mode::Auto) && init(Mode::Keep) && has_console());
    write_to(STDERR_FILENO, "lost");
    set_std_handles();
    write_to(STDERR_FILENO, "shown");
    EXPECT_TRUE(set_mode(Mode::Hide) && !has_console());
  });

  EXPECT_TRUE(eventually([&] { return terminal.screen() == "shown"; })) << terminal.screen();
  EXPECT_TRUE(process.passes());
}

TEST_F(Console, NoneCanBeCreated) {
  const auto child = [] {
    EXPECT_EQ(error_of(attach()), "could not create a console: Operation not supported");
    EXPECT_EQ(error_of(show()), "could not create a console: Operation not supported");
    EXPECT_TRUE(detach() && wait_key());
  };
  const Process parent([&] {
    // If the tests are run from a terminal, the streams inherited from it are replaced, so that
    // the child finds no console to join.
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      if (::isatty(stream)) ::dup2(::open("/dev/null", O_RDWR), stream);
    }
    EXPECT_TRUE(Process(child).passes());
  });

  EXPECT_TRUE(parent.passes());
}

TEST_F(Console, WaitsForOneFreshKeyWithoutEcho) {
  // The echo proves that this line is waiting as input before the process starts; wait_key() must
  // drop it and not take it for the key.
  terminal.type("early\n");
  ASSERT_TRUE(eventually([&] { return terminal.screen() == "early\n"; }));
  const Process process([&] {
    sit_at_terminal();
    EXPECT_TRUE(wait_key());
    // Only standard input leads to the terminal, which was opened for reading and writing.
    write_to(STDIN_FILENO, "went on");
  });

  // Echo goes off once wait_key() is at work. A key typed earlier could be dropped like the line
  // before it.
  ASSERT_TRUE(eventually([&] { return !terminal.echoes(); }));
  terminal.type("k");

  EXPECT_TRUE(eventually([&] { return terminal.screen() == "early\nwent on"; }));
  EXPECT_TRUE(process.passes());
  EXPECT_TRUE(terminal.echoes());
}

TEST(ConsoleMode, IsReadInAnyCaseAndOtherwiseExactly) {
  EXPECT_EQ(must(parse_mode("Auto")), Mode::Auto);
  EXPECT_EQ(must(parse_mode("SHOW")), Mode::Show);
  EXPECT_EQ(must(parse_mode("hide")), Mode::Hide);
  EXPECT_EQ(must(parse_mode("keep")), Mode::Keep);
  // The last text starts with the Kelvin sign, which Unicode lowers to a plain k; only ASCII
  // letters may be matched in either case.
  for (const std::string text : {"Auto ", "", "\u212Aeep"}) {
    EXPECT_EQ(error_of(parse_mode(text)),
              "invalid mode `" + text + "`; expected `auto`, `show`, `hide` or `keep`");
  }
}

}  // namespace
}  // namespace consolex::console
