/*
 * Checks that the journal keeps its promises through a power cut, a full disk and a kill. The
 * first tests read the list of flushed files from take_flushed, whose order shows what is durable
 * before what. The full disk is imitated with a file size limit. The last test kills a real
 * recorder process again and again and compares what it printed with what the journal holds.
 */
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>

#include <sys/resource.h>

#include "base/scope_exit.h"
#include "base/text.h"
#include "core/store/fixture.h"
#include "core/store/journal.h"
#include "support/child.h"
#include "support/eventually.h"
#include "support/flushes.h"

namespace vantorell_desktop_core::journal {
namespace {

class Durability : public Store {
 protected:
  Path staged = home / "staged";
  Path source = support::write_file(home / "source", "content");
  std::shared_ptr<Journal> journal = must(Journal::make(db, staged));
};

TEST_F(Durability, ContentAndItsNameAreFlushedBeforeTheRowAndNothingElseIs) {
  // Empties the list, so that flushes from the setup don't count.
  support::take_flushed();
  const auto seq = must(journal->enqueue({}, source));
  // The order matters: first the content, then the folder that holds its name, then the row. With
  // the row first, a power cut could leave an operation whose content is missing.
  EXPECT_THAT(support::take_flushed(),
              ElementsAre(testing::EndsWith(".part"), "staged", "meta.sqlite-wal"));

  add({file("a")});
  must(journal->next_ready());
  must(journal->retry_later(seq, "later"));
  EXPECT_THAT(support::take_flushed(), IsEmpty());

  must(journal->ack(seq));
  EXPECT_THAT(support::take_flushed(), ElementsAre("meta.sqlite-wal"));

  must(db->batch([&] {
    must(journal->record({}));
    return journal->record({});
  }));
  // Two records but one flush, as both share the commit of the batch.
  EXPECT_THAT(support::take_flushed(), ElementsAre("meta.sqlite-wal"));
}

// Were one undone by a power cut, the operation would be sent again: a second folder, say.
TEST_F(Durability, AcknowledgementOfAnOperationWithoutContentIsFlushedBeforeItReturns) {
  for (const auto kind : {OpKind::Mkdir, OpKind::Rename, OpKind::Move, OpKind::Trash}) {
    const auto seq = must(journal->enqueue({.kind = kind, .entry_id = "e", .parent_id = "p"}));
    const auto service_id =
        kind == OpKind::Mkdir ? std::optional<std::string>("made") : std::nullopt;
    support::take_flushed();

    must(journal->ack(seq, service_id));
    EXPECT_THAT(support::take_flushed(), ElementsAre("meta.sqlite-wal")) << name_of(kind);
  }
}

// Were it undone by a power cut, the next attempt would not look for what this one made.
TEST_F(Durability, AnAttemptIsFlushedBeforeItGoesOutAndRemembered) {
  const auto seq = must(journal->enqueue({.kind = OpKind::Mkdir, .parent_id = "p"}));
  EXPECT_FALSE(must(journal->next_ready())->sent);
  support::take_flushed();

  must(journal->sending(seq, "new"));
  EXPECT_THAT(support::take_flushed(), ElementsAre("meta.sqlite-wal"));
  const auto sent = must(journal->next_ready());
  EXPECT_TRUE(sent->sent);
  EXPECT_EQ(sent->sent_name, "new");
}

TEST_F(Durability, DiskThatFillsUpDuringTheCopyOrTheCommitLeavesTheJournalAsItWas) {
  const auto large = support::write_file(home / "large", support::noise(100'000));
  must(journal->enqueue({}, source));
  {
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    const base::ScopeExit restore([&] { ::setrlimit(RLIMIT_FSIZE, &before); });
    // The hard limit stays as it was, since an ordinary process could not raise it again
    // afterwards.
    const rlimit full{.rlim_cur = 4096, .rlim_max = before.rlim_max};
    // By default this signal ends the process; when it is ignored, the write returns an error
    // instead.
    std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &full);

    EXPECT_TRUE(journal->enqueue({}, large).error().is<ClientError::Io>());
    // This content is far below 4096 bytes, so the copy fits and the commit is what fails.
    EXPECT_TRUE(journal->enqueue({}, source).error().is<ClientError::Io>());
  }

  EXPECT_THAT(support::names_in(staged), ElementsAre("1"));
  // The two failures used up no number: the next one after 1 is 2.
  EXPECT_EQ(must(journal->enqueue({}, source)), 2);
}

TEST(KilledRecorder, LeavesAllThatItWasToldIsRecordedWithItsWholeContent) {
  const support::TempFolder home;
  std::set<Seq> told;
  for (int life = 1; life <= 5; ++life) {
    support::Child recorder({.arguments = {JOURNAL_RECORDER, home.path()}});
    const auto lines = [&] { return std::ranges::count(recorder.out(), '\n'); };
    // Each life waits for one more line than the last, so the kills fall at different points on
    // the same files.
    ASSERT_TRUE(support::eventually([&] { return lines() >= life; })) << recorder.err();
    recorder.signal(SIGKILL);
    recorder.wait();

    // A line that the kill cut short was never told.
    const auto printed = recorder.out();
    auto out = std::string_view(printed).substr(0, printed.rfind('\n') + 1);
    while (!out.empty()) told.insert(base::parse_decimal<Seq>(base::pop_field(out, '\n')).value());
  }

  const auto journal =
      must(Journal::make(must(db::Db::open(home / "meta.sqlite")), home / "staged"));
  std::set<Seq> recorded;
  while (const auto op = must(journal->next_ready())) {
    // The name holds the size as a decimal number, and the noise follows from that size, so the
    // expected content can be computed from the row alone.
    const auto size = std::stoul(op->name.value());
    EXPECT_TRUE(support::read_file(op->staged_blob.value()) == support::noise(size, size));
    recorded.insert(op->seq);
    // Takes the operation out of the journal; without it next_ready would keep finding work and
    // the loop would not end.
    must(journal->ack(op->seq));
  }
  // A subset, not equality: a kill may fall after the commit but before the line is printed.
  EXPECT_THAT(told, testing::IsSubsetOf(recorded));
}

}  // namespace
}  // namespace vantorell_desktop_core::journal
