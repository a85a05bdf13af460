/*
 * Plays the worker's part against an App and checks the screens, form errors and commands that
 * follow. The App's hiring callback starts no thread: it only puts the worker and its order into a
 * mailbox, from which connect() takes them. A test then sends events through tell(), which runs
 * one logic() pass after them, and reads the App's answers with commands_to(). The worker returned
 * by connect() has to be kept, since the App tells workers apart. The QrImage test at the end
 * needs no App.
 */
#include "app/gui/app.h"

#include <gmock/gmock.h>

#include "platform/file.h"
#include "platform/folders.h"
#include "support/files.h"

namespace vantorell::gui {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const event::Code kCode = {"payload", "https://ada.example/approve", "123456"};

/// The window's state, with the test in the place of its workers.
class GuiApp : public testing::Test {
 protected:
  struct Hired {
    Worker worker;
    Order order;
  };

  Hired connect(bool persistent = false) {
    // The blank and the tab around the identity make each connection depend on trimming; the order
    // has to carry plain "ada.example".
    app.form().identity = " ada.example\t";
    app.form().persistent = persistent;
    app.perform(action::Connect{});
    // A refused Connect leaves the form on the screen and hires nobody. Throwing here reports the
    // form's error, where receive({}) would wait for an order that never comes.
    if (!app.shows<screen::Connecting>()) throw std::runtime_error(app.form().error.value_or(""));
    return *hired.receive({});
  }

  void tell(const Worker& worker, const std::vector<Event>& events) {
    // The whole batch is queued before the single logic() pass, so an event can meet a state that
    // the one before it has just changed.
    for (const Event& event : events) worker.send(event);
    app.logic();
  }

  static std::vector<Cmd> commands_to(const Worker& worker) {
    const std::stop_source now;
    // With the stop requested beforehand, next_command() hands out what is already queued and then
    // returns nothing, so the loop ends instead of waiting for more.
    now.request_stop();
    std::vector<Cmd> commands;
    while (const auto command = worker.next_command(now.get_token())) commands.push_back(*command);
    return commands;
  }

  const Path home = std::filesystem::canonical(*platform::home_folder());
  // Declared before `app`, whose callback sends into it, so that it is destroyed after the App.
  base::Mailbox<Hired> hired;
  App app{[this](const Worker& worker, const Order& order) { hired.send({worker, order}); }, [] {}};
};

TEST_F(GuiApp, FormIsCheckedBeforeAnyWorkBegins) {
  EXPECT_EQ(app.form().folder, *platform::home_folder() / "Vantorell");
  app.form().identity = "  ";
  app.perform(action::Connect{});
  EXPECT_EQ(app.form().error, "Enter your Vantorell identity.");
  EXPECT_FALSE(platform::path_exists(home / "Vantorell"));

  app.form().identity = "ada.example";
  // A hidden file is enough to make the folder count as not empty.
  app.form().folder = support::write_file(home / "full/.hidden", "").parent_path();
  app.perform(action::Connect{});
  EXPECT_EQ(app.form().error, fmt::format("{}/full: not empty", home));
  EXPECT_TRUE(app.shows<screen::Form>());

  // Trimmed and normalised, this becomes home/new/files. The successful connect() must also clear
  // the error left by the attempt before.
  app.form().folder = fmt::format(" {}/new/../new/files ", home);
  const auto [worker, order] = connect();
  EXPECT_EQ(app.form().error, std::nullopt);
  EXPECT_EQ(order.identity, "ada.example");
  EXPECT_EQ(order.folder, home / "new/files");
  EXPECT_EQ(order.mode, "on-demand");
}

TEST_F(GuiApp, CancelledWorkerCannotChangeTheScreen) {
  const auto first = connect().worker;
  tell(first, {kCode});
  EXPECT_EQ(std::get<screen::Pairing>(app.screen()).url, kCode.url);

  app.perform(action::Cancel{});
  EXPECT_TRUE(first.cancel().stop_requested());
  tell(first, {event::Approved{}});
  EXPECT_TRUE(app.shows<screen::Form>());

  const auto second = connect().worker;
  // The second worker is now at Connecting, where a failure does lead back to the form, as the
  // next event shows. Only the sender makes this one count for nothing.
  tell(first, {event::Failed{"late"}});
  EXPECT_TRUE(app.shows<screen::Connecting>());
  tell(second, {event::Failed{"denied"}});
  EXPECT_TRUE(app.shows<screen::Form>());
  EXPECT_EQ(app.form().error, "denied");
}

TEST_F(GuiApp, PayloadThatFitsNoQrCodeCancelsThePairing) {
  const auto worker = connect().worker;
  // A QR code holds at most 2,953 bytes, so 4,000 cannot be drawn. Approved is in the same batch
  // and must not carry on a pairing that has just been cancelled.
  tell(worker, {event::Code{.payload = std::string(4000, 'x')}, event::Approved{}});
  EXPECT_TRUE(app.shows<screen::Form>());
  EXPECT_EQ(app.form().error, "data too long");
  EXPECT_TRUE(worker.cancel().stop_requested());
}

TEST_F(GuiApp, OnlyATemporaryMountKeepsTheWindowFromClosing) {
  struct Case {
    const char* name;
    bool persistent;
    std::vector<Event> events;
    bool closes;
    std::vector<Cmd> commands;
  };
  // `commands` is empty unless given: a close sends Unmount only when the mount already runs.
  // While it starts there is nothing to unmount yet, and while it drains or has unsynced files the
  // window just stays.
  const Case cases[] = {
      {"connecting", false, {}, true},
      {"pairing", false, {kCode}, true},
      {"starting", false, {kCode, event::Approved{}}, false},
      {"failed to start", false, {event::Approved{}, event::Failed{}}, true},
      {"mounted", false, {event::Approved{}, event::Mounted{}}, false, {Cmd::Unmount}},
      {"draining", false, {event::Draining{}}, false},
      {"unsynced", false, {event::Unsynced{}}, false},
      {"asking the daemon", true, {kCode, event::Approved{}}, true},
      {"mounted by the daemon", true, {event::Done{}}, true},
  };
  for (const Case& test : cases) {
    // All cases share one App, so connect() must also be able to start over from the screen that
    // the case before left, Closed included.
    const auto worker = connect(test.persistent).worker;
    tell(worker, test.events);
    app.request_close();
    EXPECT_EQ(app.shows<screen::Closed>(), test.closes) << test.name;
    EXPECT_EQ(commands_to(worker), test.commands) << test.name;
  }
}

TEST_F(GuiApp, CloseWhileTheMountStartsUnmountsItOnceItRuns) {
  const auto worker = connect().worker;
  tell(worker, {event::Approved{}});
  app.request_close();
  // The close request was kept while the mount started. Mounted now leads straight to Draining and
  // an Unmount, and the window closes only with Exit.
  tell(worker, {event::Mounted{}});
  EXPECT_TRUE(app.shows<screen::Draining>());
  EXPECT_THAT(commands_to(worker), ElementsAre(Cmd::Unmount));
  tell(worker, {event::Exit{}});
  EXPECT_TRUE(app.shows<screen::Closed>());
}

TEST_F(GuiApp, CloseWhileTheMountStartsTakesEffectIfItFails) {
  const auto worker = connect().worker;
  tell(worker, {event::Approved{}});
  app.request_close();
  // Without the pending close, a failure would bring back the form.
  tell(worker, {event::Failed{}});
  EXPECT_TRUE(app.shows<screen::Closed>());
}

TEST_F(GuiApp, SignalsWaitForChangesUntilCtrlCIsRepeatedAndAskNothing) {
  const auto worker = connect().worker;
  tell(worker, {event::Approved{}, event::Mounted{}});
  app.interrupt();
  EXPECT_THAT(commands_to(worker), ElementsAre(Cmd::Unmount));

  tell(worker, {event::Draining{}});
  // A request to end adds nothing to an unmount under way; only the second interrupt() gives up
  // the wait.
  app.request_end();
  EXPECT_THAT(commands_to(worker), IsEmpty());
  app.interrupt();
  EXPECT_THAT(commands_to(worker), ElementsAre(Cmd::StopWaiting));

  // After a signal nobody is asked about unsynced files: the answer is Discard at once.
  tell(worker, {event::Unsynced{{"a.txt"}}});
  EXPECT_THAT(commands_to(worker), ElementsAre(Cmd::Discard));
}

TEST(QrImage, ModulesAreWholePixelsWithin264) {
  // These make symbols of 21, 25 and 33 modules.
  for (const auto& [length, side] : {std::pair{10, 261}, {20, 264}, {50, 246}}) {
    const auto image = *QrImage::make(std::string(length, 'x'));
    EXPECT_EQ(image.side(), side);
    ASSERT_EQ(image.rgba.size(), side * side * 4);

    // Steps along the diagonal: `at` rows down and `at` pixels right, at four bytes a pixel.
    const auto pixel = [&](int at) {
      return std::span(image.rgba).subspan(at * (side + 1) * 4, 4);
    };
    // The last pixel of the quiet zone is white and the next is the dark corner of the finder
    // pattern: pixels 35 and 36 at scale 9.
    EXPECT_THAT(pixel(4 * image.scale - 1), ElementsAre(255, 255, 255, 255));
    EXPECT_THAT(pixel(4 * image.scale), ElementsAre(0, 0, 0, 255));
  }
}

}  // namespace
}  // namespace vantorell::gui
