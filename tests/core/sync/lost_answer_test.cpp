/*
 * Tests that an operation whose answer is lost is neither repeated nor forgotten. Each `Making`
 * pairs a local change with the request that carries it and the files both sides must end with.
 * The fixture makes the change but leaves it unsent, and each test then loses the answer in its
 * own way: a cut connection, a kill, or a stop followed by an upgrade. `expect_settled` sends what
 * is left, and a request count of one proves that nothing went out twice.
 */
#include <functional>

#include "core/sync/fixture.h"
#include "support/earlier_store.h"

// The service carries a request out, and its answer never arrives. What it made is ours, once.
namespace vantorell_desktop_core {
namespace {

struct Making {
  const char* name;
  dev_service::Route route;
  std::function<void(Device&, dev_service::Service&)> change;
  /// What both sides end with, given the name of a conflict copy of "a".
  std::function<Files(const std::string& copy)> made;
};

const std::array kMakings = {
    Making{"File", route::kUpload, [](Device& device, auto&) { device.write("/b", "ours"); },
           [](auto&) { return Files{{"a", "base"}, {"b", "ours"}}; }},
    Making{"Folder", route::kMkdir, [](Device& device, auto&) { device.mkdir("/new"); },
           [](auto&) { return Files{{"a", "base"}, {"new/", ""}}; }},
    Making{"Replacement", route::kReplace,
           [](Device& device, auto&) { device.write("/a", "ours"); },
           [](auto&) { return Files{{"a", "ours"}}; }},
    Making{"ConflictCopy", route::kUpload,
           [](Device& device, dev_service::Service& service) {
             // The device has not heard of the other edit, so its own can't replace "a" and goes
             // up as a new file. The route is therefore that of an upload.
             device.write("/a", "ours");
             service.put("/a", "theirs");
           },
           [](const std::string& copy) { return Files{{"a", "theirs"}, {copy, "ours"}}; }},
};

// Found by GoogleTest through the argument's namespace, so failures show the name instead of raw
// bytes.
void PrintTo(const Making& making, std::ostream* out) { *out << making.name; }

class LostAnswer : public EngineTest, public testing::WithParamInterface<Making> {
 protected:
  LostAnswer() {
    share({{"a", "base"}});
    GetParam().change(device, service);
  }

  // The copy's name depends on the minute. The clock stands five seconds into one after `share`,
  // so this holds until it passes the next.
  Files made() const { return GetParam().made(copy_of("a")); }

  /// The temporary ids of the content that waits to be sent.
  std::vector<std::string> staged() const {
    // To be read before anything is sent, since the rows then take final ids. Stays empty for a
    // folder, which has no content.
    std::vector<std::string> staged;
    for (const auto& [path, row] : device.rows()) {
      if (row.content_id && ids::is_pending(*row.content_id)) staged.push_back(*row.content_id);
    }
    return staged;
  }

  /// What a file that still holds `staged` content is compared with after a restart.
  void expect_kept(const std::vector<std::string>& staged) const {
    for (const auto& id : staged) {
      // The journal translates the temporary id into the one the content has now, and the cache
      // must still hold the bytes under it.
      const auto copy = device.on_demand().cache->get(must(device.journal().resolve(id)));
      ASSERT_TRUE(copy) << id;
      EXPECT_EQ(support::read_file(*copy), "ours") << id;
    }
  }
};

INSTANTIATE_TEST_SUITE_P(, LostAnswer, testing::ValuesIn(kMakings));

TEST_P(LostAnswer, OfACutConnectionMakesNothingTwice) {
  const auto ours = staged();
  service.cut(GetParam().route, Moment::After);
  expect_settled(made());
  EXPECT_EQ(service.count(GetParam().route), 1U);
  expect_kept(ours);
}

TEST_P(LostAnswer, AtAKillMakesNothingTwiceThoughTheListingFindsItFirst) {
  const auto ours = staged();
  {
    const auto answer = service.hold(GetParam().route, Moment::After);
    device.start_worker();
    ASSERT_TRUE(answer.await());
    // The hold is still in force, so the service has acted while the device ends without hearing
    // of it.
    device.crash();
  }
  const auto before = device.tree();
  device.poll();
  EXPECT_EQ(device.tree(), before) << "what we made waits for its operation";

  expect_settled(made());
  EXPECT_EQ(service.count(GetParam().route), 1U);
  expect_kept(ours);
}

TEST_P(LostAnswer, ToTheBuildBeforeMakesNothingTwiceAfterTheUpgrade) {
  {
    const auto answer = service.hold(GetParam().route, Moment::After);
    device.start_worker();
    ASSERT_TRUE(answer.await());
    // Inside the block for the same reason, and before the database is rewritten, so that the
    // worker does not write to it as well.
    device.stop_worker();
  }
  support::write_as_the_build_before(*device.db().conn());
  device.restart();

  expect_settled(made());
  EXPECT_EQ(service.count(GetParam().route), 1U);
}

using Overtaking = EngineTest;

TEST_F(Overtaking, BeforeOurIdIsFinalLeavesOnlyTheCopyToSendAgain) {
  service.configure({.pending_content_ids = true});
  device.write("/b", "ours");
  {
    const auto answer = service.hold(route::kUpload, Moment::After);
    device.start_worker();
    ASSERT_TRUE(answer.await());
    // Takes the place of our upload while its content id is still provisional. Our content then
    // survives only as a conflict copy.
    service.put("/b", "mine");
    service.finalize_content_ids();
    // Set once the first upload is in, so it strikes the copy's first attempt.
    service.fail(route::kUpload, 503);
  }
  device.push();

  expect_settled({{"b", "mine"}, {copy_of("b"), "ours"}});
  EXPECT_EQ(service.count(route::kUpload), 3U) << "ours, the copy refused, and the copy";
}

using Answer = EngineTest;

TEST_F(Answer, WithoutAnIdNamesNoEntry) {
  device.write("/b", "ours");
  device.mkdir("/new");
  service.fail(route::kUpload, 200, R"({"data": {"existed": false, "file": {"fileName": "b"}}})");
  service.fail(route::kMkdir, 200, R"({"data": {"fileName": "new", "fileTp": "FLDR"}})");
  device.start_worker();
  ASSERT_TRUE(clock.await_nap(60s) && clock.pass_nap(60s) && clock.await_nap(60s));
  device.stop_worker();

  // Read straight from the table: both operations must still be waiting with their error, not be
  // counted as done.
  const auto ops =
      must(device.db().conn()->query("SELECT * FROM pending_ops").all(journal::op_row));
  ASSERT_EQ(ops.size(), 2U);
  for (const auto& op : ops) EXPECT_EQ(op.last_error, "decode: answer without an id");
  // Nor may either answer have left a row under an empty id.
  EXPECT_FALSE(must(device.db().get("")));
}

}  // namespace
}  // namespace vantorell_desktop_core
