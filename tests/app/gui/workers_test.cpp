/*
 * Runs the real worker functions on a thread and checks the events they send, the files they leave
 * and the keys the service still accepts. start() chooses between persistent() and temporary();
 * the test then reads events strictly in order with next(), which throws if another kind comes,
 * and steers the worker with command(). Most tests begin with mount(), which goes through the
 * pairing, and end with expect_closed(). Uploads are held at the service where a test must act
 * before they finish.
 */
#include "app/gui/workers.h"

#include <thread>

#include <gmock/gmock.h>

#include "app/temp/state_folder.h"
#include "core/service/credentials.h"
#include "core/sync/frontend.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/must.h"
#include "support/service.h"

namespace vantorell::gui {
namespace {

namespace route = dev_service::route;
using support::must;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

/// A worker on a real service and a real mount, with the test in the place of the window.
class GuiWorkers : public testing::Test {
 protected:
  GuiWorkers() { support::use_service(service); }

  // Assigning to `thread` stops and joins an earlier worker, but only after the new thread has
  // been created. Both use the same channels, so the earlier one should have sent its last event
  // by then.
  void start(bool keep) {
    thread = std::jthread([this, keep](std::stop_token cancel) {
      const Worker worker(channels, [] {}, cancel);
      const Order order{std::string(dev_service::kIdentity), folder, keep, "off"};
      keep ? persistent(worker, order, runtime.clock()) : temporary(worker, order, runtime);
    });
  }

  Event next_event() {
    // The deadline's token ends the wait after kPatience, so a missing event becomes an exception
    // and not a test that hangs.
    const base::Deadline patience(runtime.clock(), support::kPatience);
    const auto event = channels->events.receive(patience.token());
    if (!event) throw std::runtime_error("no event came");
    return *event;
  }

  template <class Kind>
  static Kind as(const Event& event) {
    if (const auto* expected = std::get_if<Kind>(&event)) return *expected;
    throw std::runtime_error(fmt::format("an event of kind {} came", event.index()));
  }

  template <class Kind>
  Kind next() {
    return as<Kind>(next_event());
  }

  /// The next list, whether or not there is a wait before it.
  std::vector<std::string> unsynced() {
    auto event = next_event();
    if (std::holds_alternative<event::Draining>(event)) event = next_event();
    return as<event::Unsynced>(event).list;
  }

  // Pairs, approves with `grant` and returns the label of the running mount. It consumes Code,
  // Approved and Mounted, so the next event a test reads is the first one after the mount.
  std::string mount(const dev_service::Grant& grant = {}) {
    start(false);
    next<event::Code>();
    service.approve(service.await_pairing(), grant);
    next<event::Approved>();
    return next<event::Mounted>().label;
  }

  void command(Cmd command) { channels->commands.send(command); }

  // Exit has to be the very next event, and the key must already be invalid at the service when it
  // arrives.
  void expect_closed() {
    next<event::Exit>();
    EXPECT_THAT(service.valid_keys(), IsEmpty());
  }

  dev_service::Service service;
  base::Runtime runtime;
  const support::TempFolder temporary_folder;
  const base::Path folder = std::filesystem::canonical(temporary_folder.path());
  const std::shared_ptr<Channels> channels = std::make_shared<Channels>();
  // Declared last and so destroyed first: the worker is stopped and joined while the service, the
  // runtime and the folder it uses still exist.
  std::jthread thread;
};

TEST_F(GuiWorkers, CancelledPairingEndsInSilenceAndDeniedOneInFailure) {
  for (const bool keep : {false, true}) {
    start(keep);
    next<event::Code>();
    // Replacing the thread requests a stop and joins it. The worker has ended by the next line, so
    // a look without waiting is enough to prove its silence.
    thread = {};
    EXPECT_FALSE(channels->events.try_receive());

    start(keep);
    next<event::Code>();
    const auto pairing = service.await_pairing();
    // Only the device of a temporary mount is marked as such in its name.
    EXPECT_EQ(pairing.device_name.ends_with(" (temporary)"), !keep);
    service.deny(pairing);
    EXPECT_THAT(next<event::Failed>().error, HasSubstr("denied"));
  }
}

TEST_F(GuiWorkers, IdleMountClosesAtOnceAndNeverStoresItsKey) {
  EXPECT_EQ(mount({.access = "R"}),
            fmt::format("Mounted ada.example at {} (temporary, read-only)", folder));
  // must() fails the test if the lookup itself fails; the expectation is that it succeeds and
  // finds no key.
  EXPECT_FALSE(must(vantorell_desktop_core::credentials::load(dev_service::kIdentity)));
  command(Cmd::StopWaiting);  // It means nothing yet.
  command(Cmd::Unmount);
  expect_closed();
}

TEST_F(GuiWorkers, UnmountWaitsForUploads) {
  mount();
  // Holding the upload keeps the unmount from finishing before Draining has been seen and the
  // early Discard sent.
  auto upload = service.hold(route::kUpload);
  support::write_file(folder / "a.txt", "precious");
  command(Cmd::Unmount);
  next<event::Draining>();
  command(Cmd::Discard);  // Nor does this.
  ASSERT_TRUE(upload.await());
  upload.release();

  expect_closed();
  EXPECT_EQ(service.content("/a.txt"), "precious");
  // Once everything is uploaded the folder is emptied, unlike after StopWaiting or Discard.
  EXPECT_THAT(support::names_in(folder), IsEmpty());
}

TEST_F(GuiWorkers, StopWaitingLeavesTheFilesInTheFolder) {
  mount();
  // The upload is not released while the worker runs, so StopWaiting alone can end the wait.
  const auto upload = service.hold(route::kUpload);
  support::write_file(folder / "a.txt", "precious");
  command(Cmd::Unmount);
  next<event::Draining>();
  command(Cmd::StopWaiting);

  expect_closed();
  EXPECT_EQ(support::read_file(folder / "a.txt"), "precious");
}

TEST_F(GuiWorkers, CancelClosesAMountThatTheWindowNoLongerShows) {
  mount();
  // A mounted worker still cleans up and sends Exit when it is cancelled, whereas a cancelled
  // pairing sends nothing. The event is already in the channel after the join.
  thread = {};
  expect_closed();
}

TEST_F(GuiWorkers, FileThatTheServiceRefusesIsNamedAndStaysInTheFolder) {
  // The eight bytes of "precious" exceed a quota of 1, so each attempt to upload them is refused.
  service.configure({.quota = 1});
  mount();
  support::write_file(folder / "a.txt", "precious");
  command(Cmd::Unmount);
  EXPECT_THAT(unsynced(), ElementsAre("a.txt"));
  // A second Unmount tries again and reports the same file. Discard then ends the mount without
  // deleting the local copy.
  command(Cmd::Unmount);
  EXPECT_THAT(unsynced(), ElementsAre("a.txt"));

  command(Cmd::Discard);
  expect_closed();
  EXPECT_EQ(support::read_file(folder / "a.txt"), "precious");
}

TEST_F(GuiWorkers, RetryWaitsForTheUploadsThatItBringsAbout) {
  mount();
  // A plain file in place of the staging folder makes the upload fail on this side, before the
  // service is involved, and the test can undo that later.
  const auto staged = temp::StateFolder::path() / vantorell_desktop_core::frontend::kStagedFolder;
  std::filesystem::remove(staged);
  support::write_file(staged, "in the way");
  support::write_file(folder / "a.txt", "precious");
  command(Cmd::Unmount);
  EXPECT_THAT(unsynced(), ElementsAre("a.txt"));

  std::filesystem::remove(staged);
  std::filesystem::create_directory(staged);
  // Held before Retry is sent, so that the upload cannot finish unnoticed: Retry must report
  // Draining and wait for it before Exit.
  auto upload = service.hold(route::kUpload);
  command(Cmd::Retry);
  next<event::Draining>();
  upload.release();
  expect_closed();
  EXPECT_EQ(service.content("/a.txt"), "precious");
}

}  // namespace
}  // namespace vantorell::gui
