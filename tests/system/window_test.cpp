/*
 * Works the real window through a display with keys, clicks and colours, against a development
 * service and a machine that are made anew for each test. Colours are the signal to go on: a test
 * sends keys, awaits the colour of the next screen, and only then sends more. Most tests pass
 * through `open`, which starts the window, and `mount_temporarily`, which also pairs it. They then
 * check what is left on the machine and at the service once the window has ended.
 */
#include <gmock/gmock.h>

#include "app/gui/theme.h"
#include "platform/file.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "system/display.h"
#include "system/machine.h"

namespace support {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;
using vantorell::gui::theme::Colour;

// Each screen has a colour that the one before it lacks.
constexpr Colour kForm = Colour::Accent;
constexpr Colour kFormWithError = Colour::Error;
constexpr Colour kMounted = Colour::Success;
constexpr Colour kUnsynced = Colour::Warning;

/// The real window, worked by keyboard and mouse.
class Window : public testing::Test {
 protected:
  Child& open() {
    auto command = display.showing(machine.command({}));
    // The scripts of a test come first in the search, so they win over installed programs of the
    // same name.
    command.environment["PATH"] =
        fmt::format("{}:{}", programs.path(), *platform::environment_variable("PATH"));
    auto& window = machine.start(command);
    await(kForm);
    return window;
  }

  void await(Colour colour) const { display.await_colour(std::to_underlying(colour)); }

  // Needs the pairing screen in front. The code on display is compared with the session that the
  // service holds, before that session is approved.
  void approve_by_qr_code() {
    const auto payload = display.scan_qr_code();
    const auto pairing = service.await_pairing();
    EXPECT_EQ(payload, fmt::format("vantorell:qr-pair:{}:{}", pairing.session_id, pairing.code));
    service.approve(pairing);
    await(kMounted);
  }

  Child& mount_temporarily() {
    auto& window = open();
    display.type("ada.example");
    display.press({"Return"});
    approve_by_qr_code();
    return window;
  }

  // Call it once the window has exited. The key that pairing issued has to be gone too, not just
  // the mount.
  void expect_nothing_left() const {
    EXPECT_THAT(machine.mounts(), IsEmpty());
    EXPECT_THAT(service.valid_keys(), IsEmpty());
  }

  static bool appears(const Path& file) {
    return eventually([&] { return platform::path_exists(file); });
  }

  dev_service::Service service;
  Display display;
  const TempFolder programs;  ///< They stand in for those of the desktop.
  // Declared after the service it is given and before `folder`, which is derived from it; members
  // are initialised in this order.
  Machine machine{service};
  const Path folder = machine.home() / "Vantorell";
};

TEST_F(Window, PairsMountsAndUnmountsByKeyboard) {
  service.put("/hello.txt", "hello");
  // The file lands in whatever folder the script is given, so its appearance below shows that the
  // right path was passed.
  write_script(programs / "xdg-open", R"(touch "$1/opened")");
  auto& window = mount_temporarily();
  ASSERT_TRUE(appears(folder / "hello.txt"));
  EXPECT_EQ(read_file(folder / "hello.txt"), "hello");

  display.press({"Tab", "space"});
  EXPECT_TRUE(appears(folder / "opened"));

  display.press({"Tab", "Return"});
  EXPECT_EQ(window.wait().code, 0);
  expect_nothing_left();
  // What was seen through the mount, `hello.txt` and `opened`, must not stay behind in the folder
  // beneath it.
  EXPECT_THAT(names_in(folder), IsEmpty());
  EXPECT_FALSE(platform::path_exists(machine.home() / "imgui.ini"));
}

TEST_F(Window, KeepAfterRestartHandsTheMountToTheDaemon) {
  service.put("/hello.txt", "hello");
  // Spaces and characters beyond ASCII have to survive the way from the picker's output to the
  // mount and its configuration.
  const Path picked = machine.folder("Bücher 書類 📚");
  write_script(programs / "zenity", fmt::format("echo '{}'", picked));
  auto& window = open();
  display.type("ada.example");
  display.press({"Tab", "Tab", "Return", "shift+Tab", "Tab"});  // Browse, and look at the result.
  // Tick the box, and choose the cache mode below the usual one.
  display.press({"Tab", "space", "Tab", "space", "Down", "Return"});
  display.press({"Tab", "Return"});
  approve_by_qr_code();

  display.press({"shift+Tab", "Return"});
  EXPECT_EQ(window.wait().code, 0);
  // The window has already exited here, so the mount no longer depends on it.
  EXPECT_THAT(machine.mounts(), ElementsAre(picked));
  EXPECT_THAT(read_file(machine.config_folder() / "mounts.toml"), HasSubstr("pinned"));
  ASSERT_TRUE(appears(picked / "hello.txt"));
  EXPECT_EQ(read_file(picked / "hello.txt"), "hello");
}

TEST_F(Window, StoredKeyNeedsNoPairingAndMistakesCanBeMended) {
  machine.login();
  // Forgets the requests of the login, so that the count at the end covers the window alone.
  service.clear_requests();
  open();
  display.press({"Return"});
  await(kFormWithError);

  display.type("ada.exampel");
  // Two characters go and two come: "ada.exampel" becomes "ada.examp", then "ada.example".
  display.press({"BackSpace", "BackSpace", "l", "e", "Tab"});
  display.type("typed");    // In place of the whole folder, and relative to where it was started.
  // These clicks are fixed positions in the window, so a change of layout has to be followed here.
  // The cache list must be opened before its entry can be hit.
  display.click(100, 340);  // Keep after restart.
  display.click(250, 386);  // Cache.
  display.click(250, 433);  // Online only.
  display.press({"Return"});
  await(kMounted);
  EXPECT_THAT(machine.mounts(), ElementsAre(machine.home() / "typed"));
  EXPECT_THAT(read_file(machine.config_folder() / "mounts.toml"), HasSubstr(R"("off")"));
  EXPECT_EQ(service.count(dev_service::route::kPairInit), 0);
}

TEST_F(Window, PairingOpensInTheBrowserAndCanBeBegunAnew) {
  // Renaming makes the result appear whole: once `xdg-open.got` exists, its text is complete.
  write_script(programs / "xdg-open", R"(echo "$1" >"$0.part"; mv "$0.part" "$0.got")");
  open();
  display.type("ada.example");
  display.press({"Return"});
  // The payload is not needed; a successful scan shows that the pairing screen is up before keys
  // go to it.
  display.scan_qr_code();
  display.press({"Tab", "Return"});
  ASSERT_TRUE(appears(programs / "xdg-open.got"));
  EXPECT_THAT(read_file(programs / "xdg-open.got"), HasSubstr(service.await_pairing().session_id));

  // The name is still in the form after cancelling, so the second Return is enough to begin a
  // second pairing.
  display.press({"Tab", "Return", "Return"});  // Cancel, and Connect.
  EXPECT_TRUE(eventually([&] { return service.count(dev_service::route::kPairInit) == 2; }));
}

TEST_F(Window, LongListOfUnsyncedFilesLeavesItsButtonsInSight) {
  // So small a quota keeps the files below from being uploaded, which makes closing stop at the
  // list of unsynced ones.
  service.configure({.quota = 1});
  auto& window = mount_temporarily();
  for (int number = 0; number < 30; ++number) write_file(folder / std::to_string(number), "ours");
  display.press({"shift+Tab", "Return"});
  await(kUnsynced);

  // The click only lands if thirty entries have not pushed the button away from this spot.
  display.click(300, 500);  // Discard and close.
  EXPECT_EQ(window.wait().code, 0);
  expect_nothing_left();
  // Discarding gives up the upload, not the data: all 30 files remain in the folder after the
  // unmount.
  EXPECT_EQ(names_in(folder).size(), 30);
}

TEST_F(Window, SignalEndsATemporaryMountInGoodOrder) {
  auto& window = mount_temporarily();
  write_file(folder / "a.txt", "precious");
  // Sent right after the write, without waiting for a sync, so the content found at the service
  // shows that ending the mount uploads what is pending.
  window.signal(SIGTERM);
  EXPECT_EQ(window.wait().code, 0);
  expect_nothing_left();
  EXPECT_EQ(service.content("/a.txt"), "precious");
}

TEST_F(Window, LostDisplayEndsATemporaryMountInGoodOrder) {
  auto& window = mount_temporarily();
  write_file(folder / "a.txt", "precious");
  display.shut_down();
  EXPECT_THAT(window.wait().err, HasSubstr("error: the display was lost\n"));
  expect_nothing_left();
  EXPECT_EQ(service.content("/a.txt"), "precious");
}

// Run without a display, the program fails with code 2, the error on one stream and exactly the
// text of `--help` on the other.
TEST(NoDisplay, ErrorIsFollowedByTheHelp) {
  dev_service::Service service;
  const Machine machine(service);
  const auto outcome = machine.run({});
  EXPECT_EQ(outcome.code, 2);
  EXPECT_THAT(outcome.err, StartsWith("error: "));
  EXPECT_EQ(outcome.out, machine.output_of({"--help"}));
}

}  // namespace
}  // namespace support
