/*
 * Asks a Fetcher for the content of placeholders and checks the status and what reaches the
 * ticket. The fixture puts a file on the service, syncs the store and builds the request from the
 * id and size of that moment, so a later change makes the request stale. Content comes from the
 * journal, the cache or a download. Failures, cuts and holds on the download route bring about
 * errors, changes and cancellations during a fetch.
 */
#include "fs_cfapi/fetch.h"

#include <future>
#include <limits>

#include <gmock/gmock.h>

#include "base/units.h"
#include "support/files.h"
#include "support/log.h"
#include "support/must.h"
#include "support/service.h"

namespace vantorell_desktop_fs_cfapi::fetch {
namespace {

using base::kMiB;
using cloud::Status;
using dev_service::Moment;
using support::logged;
using support::must;
using testing::ElementsAre;
using testing::IsEmpty;
namespace route = dev_service::route;

// Accepts every transfer and joins the bytes in order of arrival, whatever their offsets.
// Comparing `data` with the content therefore also shows that nothing came out of order, twice or
// not at all.
struct RecordingTicket final : cloud::FetchTicket {
  Result<void> transfer(std::uint64_t offset, std::string_view bytes) override {
    offsets.push_back(offset);
    data += bytes;
    return {};
  }
  void report_progress(std::uint64_t, std::uint64_t completed) override {
    progress.push_back(completed);
  }
  bool cancelled() const override { return was_cancelled; }

  std::vector<std::uint64_t> offsets;
  std::vector<std::uint64_t> progress;
  std::string data;
  bool was_cancelled = false;
};

class Fetch : public testing::Test {
 protected:
  /// A file that the store knows of, as its placeholder would ask for it.
  cloud::Request put(const std::string& content) {
    const auto id = service.put("/file", content);
    must(store.feed->sync({}));
    return {.label = {.identity = id}, .file_id = 7, .file_size = content.size()};
  }

  Status fetch_whole(const cloud::Request& request, RecordingTicket& to) {
    return fetcher.fetch_data(request, to, {.length = request.file_size});
  }
  Status fetch_whole(const cloud::Request& request) { return fetch_whole(request, ticket); }

  // The order of the members counts: down to `fetcher`, the later ones are built from those above
  // and destroyed before them.
  const support::TempFolder state;
  dev_service::Service service;
  std::shared_ptr<core::session::Session> session = support::open_session(service);
  core::frontend::OnDemand store =
      must(core::frontend::OnDemand::open(session, state.path(), kMiB,
                                          std::make_shared<core::ignore::Policy>()))
          .on_demand;
  Entries entries{must(core::tree::DbTree::make(*session, store.db)), store.db, store.journal,
                  "/m"};
  Fetcher fetcher{session, store, entries};
  RecordingTicket ticket;
};

TEST(Span, CoversWholeBlocksUpToTheEndOfTheFile) {
  constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
  // The start is rounded down and the end up to multiples of 4096: 5000 becomes 4096 and 5100
  // becomes 8192.
  EXPECT_EQ(span(5000, 5100, 10000), (Span{4096, 8192}));
  EXPECT_EQ(span(4096, 8192, 10000), (Span{4096, 8192}));
  // 9001 would round up to 12288, but the end of the file limits it to 10000.
  EXPECT_EQ(span(9000, 9001, 10000), (Span{8192, 10000}));
  // Rounding this end up would pass the largest 64-bit number and wrap to 0; the result must be
  // the file size.
  EXPECT_EQ(span(0, kLargest - 1, kLargest), (Span{0, kLargest}));
}

TEST_F(Fetch, ADownloadArrivesInWholeMebibytes) {
  const auto content = support::noise(3'000'000);
  EXPECT_EQ(fetch_whole(put(content)), Status::Success);
  EXPECT_TRUE(ticket.data == content);
  // 3,000,000 bytes are two whole mebibytes and a rest of 902,848, so only the last piece may be
  // shorter.
  for (const auto offset : ticket.offsets) EXPECT_EQ(offset % kMiB, 0);
  EXPECT_EQ(ticket.progress.back(), content.size());
}

TEST_F(Fetch, ARangeIsTheSameWhetherOrNotTheServiceHonoursIt) {
  const auto content = support::noise(200'000);
  const auto request = put(content);
  for (const bool ignore_ranges : {false, true}) {
    // When the range is ignored, the answer is the whole file, and the block has to be cut out of
    // it.
    service.configure({.ignore_ranges = ignore_ranges});
    RecordingTicket range;
    EXPECT_EQ(fetcher.fetch_data(request, range, {.offset = 150'000, .length = 100}),
              Status::Success);
    // 150,000 lies in block 36, which starts at 36 * 4096 = 147,456. The range ends at 150,100,
    // within the same block, so a single block arrives.
    EXPECT_THAT(range.offsets, ElementsAre(147'456));
    EXPECT_TRUE(range.data == content.substr(147'456, 4096));
  }
}

TEST_F(Fetch, ContentThatWaitsInTheJournalIsServedFromThere) {
  const auto content = support::noise(3'000'000);
  const auto seq = must(store.journal->enqueue({}, support::write_file(state / "new", content)));
  const auto id = core::journal::local_id(seq);
  // Builds by hand the state of a new local file: its content is staged under `seq`, and the row's
  // ids derive from that number.
  must(store.db->upsert(
      {.entry_id = id, .parent_id = "#root", .content_id = core::journal::pending_cid(seq)}));
  const cloud::Request request{.label = {.identity = id}, .file_size = content.size()};

  EXPECT_EQ(fetch_whole(request), Status::Success);
  EXPECT_TRUE(ticket.data == content);
  EXPECT_THAT(ticket.progress, ElementsAre(kMiB, 2 * kMiB, 3'000'000));

  // The service has never had this entry, so no other source is left.
  std::filesystem::remove(store.journal->staged_path(seq));
  EXPECT_EQ(fetch_whole(request), Status::Unsuccessful);
  EXPECT_TRUE(logged("fetch local:1: no staged content"));
}

TEST_F(Fetch, AnEarlierVersionThatThePlaceholderHoldsComesFromTheCacheWhereItIsKept) {
  auto request = put("earlier");
  request.label.content_tag = service.entry("/file").content_id;
  must(store.cache->insert(request.label.content_tag,
                           support::write_file(state / "kept", "earlier")));
  // Replaces the file and syncs, while `request` keeps the tag of the earlier content.
  put("the present content");

  EXPECT_EQ(fetch_whole(request), Status::Success);
  EXPECT_EQ(ticket.data, "earlier");
  EXPECT_EQ(service.count(route::kDownload), 0);
}

TEST_F(Fetch, EachFailureHasItsStatusAndTransfersNothing) {
  const auto folder = service.mkdir("/docs");
  const auto request = put("some content");
  EXPECT_EQ(fetch_whole({.label = {.identity = folder}}), Status::InvalidRequest);
  EXPECT_EQ(fetch_whole({.label = {.identity = "\xFF"}}), Status::InvalidRequest);
  EXPECT_EQ(fetch_whole({.label = {.identity = "unknown"}}), Status::Unsuccessful);

  service.fail(route::kDownload, 503);
  EXPECT_EQ(fetch_whole(request), Status::NetworkUnavailable);
  service.cut(route::kDownload, Moment::MidBody);
  EXPECT_EQ(fetch_whole(request), Status::NetworkUnavailable);
  // A 416 means that there is nothing at the offset asked for, so the content counts as ended at 0
  // of the 12 bytes of "some content".
  service.fail(route::kDownload, 416);
  EXPECT_EQ(fetch_whole(request), Status::Unsuccessful);
  EXPECT_TRUE(logged("fetch: content ended at 0 of 12"));

  // One is shorter and one longer than the 12 bytes that the request expects.
  for (const auto* other : {"less", "much more content"}) {
    service.put("/file", other);
    EXPECT_EQ(fetch_whole(request), Status::Unsuccessful);
  }
  // The same ticket served the fetches above, so this covers them together, the download cut in
  // mid-body included.
  EXPECT_THAT(ticket.data, IsEmpty());
}

TEST_F(Fetch, ContentThatChangesDuringTheDownloadIsRefused) {
  const auto request = put("first");
  auto reply = service.hold(route::kDownload, Moment::MidBody);
  auto status = std::async(std::launch::async, [&] { return fetch_whole(request); });
  ASSERT_TRUE(reply.await());
  // As long as "first", so the size alone cannot reveal the change.
  put("other");
  reply.release();

  EXPECT_EQ(status.get(), Status::Unsuccessful);
  EXPECT_THAT(ticket.data, IsEmpty());
}

TEST_F(Fetch, OneCancellationEndsEveryFetchOfTheFileButNoLaterOne) {
  const auto request = put("content");
  const auto stalled = service.hold(route::kDownload, Moment::Before, 2);
  const auto fetch = [&] {
    // The fetches run at the same time, and a ticket has no lock, so each needs its own.
    RecordingTicket own;
    return fetch_whole(request, own);
  };
  auto first = std::async(std::launch::async, fetch);
  auto second = std::async(std::launch::async, fetch);
  // Both must have reached the service before the cancellation, or a late one would go on as a new
  // fetch.
  EXPECT_TRUE(stalled.await(2));

  fetcher.cancel_fetch_data(request);
  EXPECT_EQ(first.get(), Status::RequestCanceled);
  EXPECT_EQ(second.get(), Status::RequestCanceled);
  // The hold took only two requests, so this one is answered, and the earlier cancellation must
  // not cling to the file.
  EXPECT_EQ(fetch(), Status::Success);

  ticket.was_cancelled = true;
  EXPECT_EQ(fetch_whole(request), Status::RequestCanceled);
}

}  // namespace
}  // namespace vantorell_desktop_fs_cfapi::fetch
