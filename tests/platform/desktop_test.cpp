/*
 * Runs the folder picker and the opener against small shell scripts that stand in for desktop
 * programs. PATH is narrowed to a temporary folder, so a test decides which programs exist by
 * writing them there, and each test ends by waiting until no child process is left.
 */
#include "platform/desktop.h"

#include <thread>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/must.h"

namespace platform::desktop {
namespace {

/// A desktop that has only the programs that the test installs.
class Desktop : public testing::Test {
 protected:
  // An exited child that nobody has waited for is still listed here, so this also catches zombies.
  ~Desktop() override {
    EXPECT_TRUE(support::eventually(
        [] { return support::read_file("/proc/thread-self/children").empty(); }));
  }

  const support::TempFolder programs;
  const support::ScopedVariable path{"PATH", programs.path()};
};

TEST_F(Desktop, FirstInstalledPickerHasTheLastWord) {
  EXPECT_EQ(pick_folder({}), std::nullopt);
  support::write_script(programs / "kdialog", "echo '/home/ada/Döner & more '");
  // Only the line's end is cut off; the space before it belongs to the folder's name.
  EXPECT_EQ(pick_folder({}), "/home/ada/Döner & more ");
  // This picker comes before kdialog, and its cancellation is final: kdialog would still have
  // given a folder.
  support::write_script(programs / "zenity", "echo cancelled; exit 1");
  EXPECT_EQ(pick_folder({}), std::nullopt);
}

TEST_F(Desktop, StopClosesThePicker) {
  // The full path is needed because PATH holds only the test's scripts. If the stop went
  // unnoticed, "/late" would come back as the choice.
  support::write_script(programs / "zenity", "/bin/sleep 600; echo /late");
  const std::stop_source stop;
  const std::jthread stopper([&] { stop.request_stop(); });
  EXPECT_EQ(pick_folder(stop.get_token()), std::nullopt);
}

TEST_F(Desktop, TargetReachesTheOpenerAsOneUntouchedArgument) {
  // Each argument gets its own brackets, so a target split at its spaces would show as several
  // pairs.
  support::write_script(programs / "xdg-open", R"(printf '[%s]' "$@" >"$0.got")");
  support::must(open("/a b/$(false); 'c'"));
  EXPECT_TRUE(support::eventually(
      [&] { return read_file(programs / "xdg-open.got").value_or("") == "[/a b/$(false); 'c']"; }));
}

}  // namespace
}  // namespace platform::desktop
