#include "core/sync/fixture.h"

// Before an operation whose answer never came is sent again, what it may have made is looked for
// among the entries of its folder that no row knows.
namespace vantorell_desktop_core {
namespace {

using dev_service::error_body;

class Lookup : public EngineTest {
 protected:
  /// The service makes our "b", and the answer never comes.
  void make_b_and_crash() {
    device.write("/b", "ours");
    const auto answer = service.hold(route::kUpload, Moment::After);
    device.start_worker();
    ASSERT_TRUE(answer.await());
    device.crash();
  }

  /// Our "b" goes out and is cut off before the service sees it.
  void send_b_in_vain() {
    device.write("/b", "ours");
    service.cut(route::kUpload);
    device.start_worker();
    ASSERT_TRUE(clock.await_nap(1s));
  }
};

TEST_F(Lookup, FindsWhatWasSentUnderTheNameThatAnotherFileTookSince) {
  make_b_and_crash();
  service.add_file("/", "b", "theirs, longer");
  device.poll();  // Theirs takes the name, and ours is to be the conflict copy.
  const auto copy = copy_of("b");
  ASSERT_TRUE(device.find("/" + copy));
  const auto before = device.tree();
  device.poll();
  EXPECT_EQ(device.tree(), before) << "what we made waits for its operation";

  expect_settled({{"b", "theirs, longer"}, {copy, "ours"}});
  EXPECT_EQ(service.count(route::kUpload), 1U);
}

/// How the service refuses to show a file that another device has just deleted or moved away.
class UnreadableNamesake : public Lookup, public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(, UnreadableNamesake, testing::Values(404, 403));

TEST_P(UnreadableNamesake, IsAnotherFile) {
  send_b_in_vain();
  service.add_file("/", "b", "them");
  service.fail(route::kDownload, GetParam(), error_body("E-GONE"));

  device.push();
  EXPECT_EQ(must(device.journal().counts()), journal::Counts{});
  EXPECT_EQ(service.tree(), (Files{{"b", "them"}, {"b#2", "ours"}}));
  EXPECT_EQ(service.count(route::kUpload), 2U) << "the one cut off, and ours";
}

TEST_F(Lookup, TriesAgainWhenReadingWhatItMadeFailsInPassing) {
  make_b_and_crash();
  service.fail(route::kDownload, 503);

  expect_settled({{"b", "ours"}});
  EXPECT_EQ(service.count(route::kUpload), 1U);
  EXPECT_EQ(service.count(route::kDownload), 2U);
}

}  // namespace
}  // namespace vantorell_desktop_core
