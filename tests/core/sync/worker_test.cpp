/*
 * Replays journalled changes against the service and checks what each outcome does to the
 * operation, to the retries and to the worker. Successful operations leave the journal, passing
 * failures are tried again and lasting ones stay marked as failed. The length of the worker's nap
 * on the test clock tells its state: 60 s when nothing is left to send, 1 s and more after a
 * passing failure, and 1 s between looks at a pending content id.
 */
#include "core/sync/fixture.h"

namespace vantorell_desktop_core {
namespace {

using dev_service::error_body;
using journal::Counts;
using journal::OpKind;

class Worker : public EngineTest {
 protected:
  // The first number counts the operations in the journal, failed ones included, and the second
  // the failed ones: two that both failed give {2, 2}.
  Counts counts() { return must(device.journal().counts()); }

  journal::PendingOp newest() {
    return must(device.db()
                    .conn()
                    ->query("SELECT * FROM pending_ops ORDER BY seq DESC")
                    .one(journal::op_row));
  }
};

TEST_F(Worker, ReplaysEveryKindOfChangeInOrder) {
  device.mkdir("/docs");
  device.write("/docs/a", "1");
  device.write("/docs/a", "2");
  device.rename("/docs/a", "/docs/b");
  device.rename("/docs/b", "/b");
  device.write("/c", "3");
  device.remove("/c");

  expect_settled({{"b", "2"}, {"docs/", ""}});
  // The write and the removal of `/c` are both sent rather than cancelling out, so the file ends
  // in the trash.
  EXPECT_EQ(service.trashed(), (Files{{"c", "3"}}));
  EXPECT_EQ(support::read_file(*device.on_demand().cache->get(*device.row("/b").content_id)), "2");
}

TEST_F(Worker, BacksOffUpToFiveMinutesAndStartsOverAfterASuccess) {
  service.begin_outage();
  device.write("/a", "1");
  device.start_worker();
  // The delay doubles from 1 s, and after 256 s the cap of 300 s replaces 512 s. These ten naps
  // follow ten failures; the eleventh attempt precedes the nap awaited below.
  for (const int nap : {1, 2, 4, 8, 16, 32, 64, 128, 256, 300}) {
    ASSERT_TRUE(clock.pass_nap(std::chrono::seconds(nap))) << nap;
  }
  ASSERT_TRUE(clock.await_nap(300s));
  EXPECT_EQ(newest().attempts, 11);

  service.end_outage();
  clock.advance(300s);
  ASSERT_TRUE(clock.await_nap(60s));
  service.fail(route::kUpload, 503);
  device.write("/b", "2");
  // The write wakes the worker from its idle nap of 60 s. Its failure costs 1 s and not 300 s,
  // because the success in between reset the delay.
  ASSERT_TRUE(clock.pass_nap(1s));
  expect_settled({{"a", "1"}, {"b", "2"}});
}

TEST_F(Worker, TellsAPassingFailureFromALastingOne) {
  const struct {
    int status;
    std::string body;
    std::string error;
    bool lasting;
  } cases[] = {
      {499, "", "HTTP 499 : ", true},
      {401, "", "unauthorized", true},
      {404, "", "not found", true},
      {413, "", "quota exceeded", true},
      {400, error_body("E-CORE-INVALID", "exceeds maximum file size"), "too large", true},
      {403, error_body("E-CROSSROOM"), "forbidden (E-CROSSROOM)", true},
      {403, error_body("E-LOCKED"), "forbidden (E-LOCKED)", true},
      {408, "", "HTTP 408 : ", false},
      {429, "", "HTTP 429 : ", false},
      {500, "", "HTTP 500 : ", false},
  };
  for (const auto& [status, body, error, lasting] : cases) {
    service.fail(route::kUpload, status, body);
    device.write("/" + error, "content");
    device.start_worker();
    // After a lasting failure the worker has nothing left to try and idles for 60 s, while a
    // passing one is due again after 1 s.
    ASSERT_TRUE(clock.await_nap(lasting ? 60s : 1s)) << error;
    device.stop_worker();
    EXPECT_EQ(newest().last_error, error);
    EXPECT_EQ(newest().failed, lasting) << error;
    device.push();
  }
  EXPECT_EQ(service.count("GET /api/files?limit=1"), 1U) << "only an unexplained refusal is probed";
  EXPECT_EQ(must(sync::failures(device.db())), (sync::Failures{1, 1}));
  // The 401 did not end the worker, because the probe showed that the key still works.
  EXPECT_FALSE(device.worker().dead());
}

TEST_F(Worker, AFolderThatWasMissingOnlyForAMomentFailsNothing) {
  share({{"docs/", ""}});
  device.write("/docs/a", "1");
  service.fail(route::kUpload, 404);
  expect_settled({{"docs/", ""}, {"docs/a", "1"}});
}

TEST_F(Worker, ARefusedKeyEndsItForGoodAndKeepsTheOperation) {
  device.write("/a", "1");
  service.revoke(device.session()->creds().api_key);
  // Cuts the probe that follows the first refusal, so the worker tries again after 1 s. The second
  // refusal comes with an answered probe and ends it, which makes two attempts.
  service.cut(route::kList);
  device.start_worker();
  ASSERT_TRUE(clock.pass_nap(1s)) << "a probe that gets no answer proves nothing";
  device.join_worker();

  // Starting a dead worker sends nothing more: `attempts` stays at 2.
  device.start_worker();
  device.join_worker();
  EXPECT_TRUE(device.worker().dead());
  EXPECT_EQ(counts(), (Counts{1, 0}));
  EXPECT_EQ(newest().attempts, 2);
}

TEST_F(Worker, AnIncompleteOperationFailsWithoutARequest) {
  must(device.journal().enqueue({.kind = OpKind::Mkdir}));
  must(device.journal().enqueue({.kind = OpKind::Replace, .entry_id = "e", .parent_id = "#root"}));
  device.push();

  EXPECT_EQ(counts(), (Counts{2, 2}));
  EXPECT_EQ(newest().last_error, "decode: journal op 2 incomplete");
  EXPECT_EQ(service.count(), 0U);
}

TEST_F(Worker, APauseLetsTheOperationInFlightFinish) {
  device.write("/a", "1");
  device.write("/b", "2");
  auto upload = service.hold(route::kUpload);
  device.start_worker();
  ASSERT_TRUE(upload.await());

  // The pause comes while `a` is held, so `a` still completes and leaves the journal, and `b`
  // stays queued.
  device.worker().pause();
  upload.release();
  device.join_worker();
  EXPECT_EQ(service.tree(), (Files{{"a", "1"}}));
  EXPECT_EQ(counts(), (Counts{1, 0}));
  expect_settled({{"a", "1"}, {"b", "2"}});
}

TEST_F(Worker, AStopEndsTheReplayAtOnceAndCountsForNothing) {
  share({{"a", "base"}});
  device.write("/a", "ours");
  const auto fetch = service.hold(route::kMetadata);
  device.start_worker();
  ASSERT_TRUE(fetch.await());

  device.restart();
  EXPECT_EQ(newest().attempts, 0);
  expect_settled({{"a", "ours"}});
}

TEST_F(Worker, WaitsForTheFinalContentIdAndBasesTheNextEditOnIt) {
  service.configure({.pending_content_ids = true});
  device.write("/a", "1");
  device.write("/a", "2");
  device.start_worker();
  // After one look without a final id the worker naps again. Both operations stay in the journal,
  // as the second edit needs the id of the first as its base.
  ASSERT_TRUE(clock.pass_nap(1s) && clock.await_nap(1s));
  EXPECT_EQ(counts(), (Counts{2, 0}));

  service.configure({});
  service.finalize_content_ids();
  expect_settled({{"a", "2"}});
}

TEST_F(Worker, AStopWhileWaitingForTheContentIdDoesNotSendTheFileAgain) {
  service.configure({.pending_content_ids = true});
  device.write("/a", "1");
  device.start_worker();
  ASSERT_TRUE(clock.await_nap(1s));

  device.restart();
  service.finalize_content_ids();
  // A second upload would leave another entry named `a` beside the first.
  expect_settled({{"a", "1"}});
}

}  // namespace
}  // namespace vantorell_desktop_core
