/*
 * Drives the journal of pending operations through recording, picking the next ready one, and
 * acknowledging, retrying or failing it, with a database and a folder of staged copies underneath.
 * Recording copies the content into that folder under the operation's sequence number. Until the
 * acknowledgement, rows and later operations refer to the entry and its content by temporary ids
 * such as local:1 and pending-1; the acknowledgement puts the service's ids in their place.
 * Sequence numbers start at 1 in each test, so the ids and file names that the tests expect follow
 * from the order of their calls.
 */
#include "core/store/journal.h"

#include <future>
#include <map>
#include <thread>

#include "core/store/fixture.h"

namespace vantorell_desktop_core::journal {
namespace {

using support::names_in;

class Journaling : public Store {
 protected:
  Seq create(const std::string& parent_id = "#root") {
    return must(journal->enqueue({.kind = OpKind::Create, .parent_id = parent_id}, source));
  }

  // Brings no content, so nothing is staged for the operation.
  Seq queue(OpKind kind, const std::string& entry_id, std::optional<std::string> parent_id = {}) {
    return must(journal->enqueue({.kind = kind, .entry_id = entry_id, .parent_id = parent_id}));
  }

  // Looking doesn't take the operation away: repeated calls give the same one until it is
  // acknowledged or failed. With nothing ready, the default PendingOp makes a comparison fail
  // instead of reading an empty optional.
  PendingOp next() { return must(journal->next_ready()).value_or(PendingOp{}); }

  // An operation consists of a row and a copy on disk, and either could stay behind without the
  // other, so both are checked.
  void expect_untouched() {
    EXPECT_EQ(must(journal->counts()), Counts{});
    EXPECT_THAT(names_in(staged), IsEmpty());
  }

  // Has to be declared before the journal, whose initializer uses it, since members are
  // initialized in the order of their declaration.
  Path staged = home / "staged";
  Path source = support::write_file(home / "source", "content");
  std::shared_ptr<Journal> journal = must(Journal::make(db, staged));
};

TEST_F(Journaling, RecordsAnOperationWithAPrivateCopyAndWakesTheWorker) {
  // The thread may begin to wait before or after the enqueue below, so the wake-up must also reach
  // a waiter that comes late.
  auto woken = std::async(std::launch::async, [&] { return journal->notified({}); });

  const PendingOp given{.kind = OpKind::Create,
                        .entry_id = "replaced",
                        .local_path_hint = "hint",
                        .parent_id = "p",
                        .drive = "room",
                        .name = "a.txt"};
  // The given entry_id is not kept: an operation that creates an entry gets an id made from its
  // sequence number, here local:1.
  EXPECT_EQ(must(journal->enqueue(given, source)), 1);
  // Changes the source after the enqueue, so that reading "content" below proves that the staged
  // file is a copy and not a link to the source.
  support::write_file(source, "edited later");

  const auto op = next();
  EXPECT_TRUE(woken.get());
  EXPECT_EQ(std::tie(op.entry_id, op.local_path_hint, op.parent_id, op.drive, op.name),
            std::tuple("local:1", "hint", "p", "room", "a.txt"));
  EXPECT_EQ(op.created_at, base::since_epoch<std::chrono::seconds>(clock.wall_time()));
  EXPECT_EQ(support::read_file(op.staged_blob.value()), "content");
  EXPECT_EQ(support::mode_of(*op.staged_blob), 0600);
  EXPECT_THAT(names_in(staged), ElementsAre("1"));

  EXPECT_EQ(journal->pending_blob("pending-1"), op.staged_blob);
  // In turn: a number without staged content, no number, a sign without digits, a path that would
  // lead out of the folder, and an id of the other temporary kind.
  for (const auto* id : {"pending-2", "pending-", "pending-+", "pending-../source", "local:1"}) {
    EXPECT_EQ(journal->pending_blob(id), std::nullopt) << id;
  }
}

TEST_F(Journaling, FailureToRecordLeavesNothingBehind) {
  // The first path doesn't exist and the second is a folder, so one can't be opened and the other
  // can't be read as a file.
  for (const auto& unreadable : {home / "missing", home.path()}) {
    EXPECT_TRUE(journal->enqueue({}, unreadable).error().is<ClientError::Io>());
    expect_untouched();
  }

  // Here staging and recording are separate steps, and the finished copy is moved into the record.
  // When the record is undone, the copy has to go with it.
  auto copy = must(journal->stage(source));
  EXPECT_FALSE(undone([&] { must(journal->record({}, std::move(copy))); }));
  expect_untouched();

  // Making a journal in such a folder succeeds; only the enqueue reports the name. The folder
  // therefore exists and has to be empty.
  EXPECT_EQ(error_of(must(Journal::make(db, home / "\xFF"))->enqueue({}, source)),
            "I/O: non-UTF-8 cache dir");
  EXPECT_THAT(names_in(home / "\xFF"), IsEmpty());

  // SQLite doesn't lower this limit below the current size of the database, so the file merely
  // can't grow any more. The name of 100,000 bytes needs new pages, and the insert fails.
  sql("PRAGMA max_page_count = 1");
  EXPECT_EQ(error_of(journal->enqueue({.name = std::string(100'000, 'x')}, source)),
            "I/O: database or disk is full");
  expect_untouched();
}

TEST_F(Journaling, OpeningClearsUnfinishedCopiesOnly) {
  // No operation 12 is recorded, yet its file stays: the .part ending alone decides what is
  // cleared.
  for (const auto* name : {"7-0.part", ".part", "12"}) support::write_file(staged / name, "");
  must(Journal::make(db, staged));
  EXPECT_THAT(names_in(staged), ElementsAre("12"));
}

TEST_F(Journaling, FailedOperationHoldsBackItsEntryAndItsChildrenButNoOthers) {
  const auto blocker = queue(OpKind::Rename, "a");
  const auto same_entry = queue(OpKind::Trash, "a");
  const auto child = queue(OpKind::Move, "b", "a");
  const auto unrelated = queue(OpKind::Trash, "c");

  // A retry keeps the operation's place at the head of the queue and only adds the error and the
  // attempt.
  must(journal->retry_later(blocker, "later"));
  EXPECT_EQ(next().seq, blocker);
  EXPECT_EQ(next().last_error, "later");
  EXPECT_EQ(next().attempts, 1);

  must(journal->fail(blocker, "never"));
  // A failed operation can't be revived by a retry. The second operation on "a" and the move into
  // "a" stay behind it, so the next one ready is the fourth.
  must(journal->retry_later(blocker, "still never"));
  EXPECT_EQ(next().seq, unrelated);
  must(journal->ack(unrelated));
  EXPECT_FALSE(must(journal->next_ready()));
  // The queued count includes the failed operation: the blocker, the second one on "a" and the
  // child make 3.
  EXPECT_EQ(must(journal->counts()), (Counts{.queued = 3, .failed = 1}));
  EXPECT_TRUE(must(journal->has_pending("a")));
  EXPECT_FALSE(must(journal->has_pending("c")));

  // As when a change on the service supersedes it.
  sql("DELETE FROM pending_ops WHERE failed");
  // With the blocker gone, the others become ready in the order in which they were recorded.
  EXPECT_EQ(next().seq, same_entry);
  must(journal->ack(same_entry));
  EXPECT_EQ(next().seq, child);
  EXPECT_THAT(announced(), ElementsAre("c", "a"));
}

TEST_F(Journaling, OperationOfAnUnknownKindIsFailed) {
  const auto known = queue(OpKind::Trash, "a");
  queue(OpKind::Trash, "b");
  // Only the stored row can have such a kind, so it is changed behind the journal's back. The same
  // next_ready call that gives out the earlier operation also marks this one as failed, and so it
  // can't stop the queue.
  sql("UPDATE pending_ops SET op = 'link' WHERE entry_id = 'b'");

  EXPECT_EQ(next().seq, known);
  EXPECT_EQ(
      must(db->conn()->query("SELECT last_error FROM pending_ops WHERE failed").one<std::string>()),
      "unknown journal op link");
}

TEST_F(Journaling, AcknowledgementPutsTheServicesIdsEverywhere) {
  // The three operations build on each other: local:1 is the folder, local:2 the file in it, and
  // the third replaces the content pending-2 of that file.
  const auto made = queue(OpKind::Mkdir, "", "#root");
  const auto created = create("local:1");
  must(journal->enqueue(
      {.kind = OpKind::Replace, .entry_id = "local:2", .base_content_id = "pending-2"}, source));
  add({folder("local:1"), file("local:2", "local:1", "pending-2")});
  must(db->lru_touch("same", 7));
  announced();

  must(journal->ack(made, "F"));
  EXPECT_EQ(next().parent_id, "F");
  // Entry and content get the same id here, so a mix-up of the two kinds of id in the tables would
  // show.
  must(journal->ack(created, "same", "same"));

  EXPECT_EQ(next().entry_id, "same");
  EXPECT_EQ(next().base_content_id, "same");
  const auto row = stored("same");
  EXPECT_EQ(std::tie(row.parent_id, row.content_id, row.hydrated), std::tuple("F", "same", true));
  EXPECT_EQ(must(db->local_alias("same")), "local:2");
  // The copies of acknowledged operations are gone, while the third operation still needs its own.
  EXPECT_THAT(names_in(staged), ElementsAre("3"));
  EXPECT_THAT(announced(), ElementsAre("F", "same"));

  // A caller may still hold the temporary ids.
  must(journal->ack(next().seq));
  must(journal->enqueue({.kind = OpKind::Replace,
                         .entry_id = "local:2",
                         .parent_id = "local:1",
                         .base_content_id = "pending-2"}));
  const auto late = next();
  EXPECT_EQ(std::tie(late.entry_id, late.parent_id, late.base_content_id),
            std::tuple("same", "F", "same"));
  // An id that was never acknowledged comes back unchanged, so callers can resolve any id without
  // asking first what kind it is.
  EXPECT_EQ(must(journal->resolve("local:99")), "local:99");
}

TEST_F(Journaling, AcknowledgedFolderStaysWhereItsChildrenWereLastPut) {
  const auto made = queue(OpKind::Mkdir, "", "#root");
  add({folder("local:1"), folder("G"), file("stays", "local:1"), file("moved", "local:1")});
  auto moved = stored("moved");
  moved.parent_id = "G";
  // Moving the row by an upsert makes the database remember where the entry stood before, which at
  // this point is local:1.
  must(db->upsert(moved));

  must(journal->ack(made, "F"));
  std::map<std::string, std::optional<db::Place>> placed;
  for (auto& place : must(db->live_places())) placed[place.entry_id] = std::move(place.placed);
  EXPECT_EQ(placed.at("stays"), std::nullopt);
  // The remembered place named the folder by its temporary id, so the acknowledgement has to
  // rewrite it there too. The entry that wasn't moved has no such place.
  EXPECT_EQ(placed.at("moved"), (db::Place{"F", "moved"}));
}

TEST_F(Journaling, ContentKeptInAConflictCopyIsNamedByTheCopysIdAndLeavesTheEntrysRow) {
  const auto seq = must(journal->enqueue(
      {.kind = OpKind::Replace, .entry_id = "E", .base_content_id = "old"}, source));
  add({file("E", ids::kRoot, "pending-1")});
  announced();

  // The content went into another entry, so pending-1 now leads to the copy's content, while the
  // row of "E" must not take that id as its own.
  must(journal->ack_as_copy(seq, "copy"));
  EXPECT_EQ(must(journal->resolve("pending-1")), "copy");
  EXPECT_EQ(stored("E").content_id, "pending-1") << "until the entry's own content is known";
  EXPECT_EQ(must(journal->counts()), Counts{});
  EXPECT_THAT(names_in(staged), IsEmpty());
  EXPECT_THAT(announced(), ElementsAre("E"));
}

TEST_F(Journaling, ContentWhoseIdIsNotFinalYetIsNamedByItAndLeavesTheRowsToTheFinalOne) {
  const auto seq = create();
  add({file("local:1", ids::kRoot, "pending-1")});

  // The entry's id is final but the content's is not, so the row moves to "E" and keeps pending-1,
  // although resolve already gives the provisional id.
  must(journal->ack(seq, "E", "@content"));
  EXPECT_EQ(must(journal->resolve("pending-1")), "@content");
  const auto row = stored("E");
  EXPECT_EQ(std::tie(row.content_id, row.hydrated), std::tuple("pending-1", false))
      << "so that the feed asks for the final id";
  EXPECT_THAT(names_in(staged), IsEmpty());

  // An operation recorded meanwhile keeps pending-1 as its base and isn't given the provisional
  // id.
  must(journal->enqueue({.kind = OpKind::Replace, .entry_id = "E", .base_content_id = "pending-1"},
                        source));
  EXPECT_EQ(next().base_content_id, "pending-1");

  // Another row shows the same content as the service did, before its id was final.
  add({file("F", ids::kRoot, "@content")});
  // Replaces the provisional id wherever something depends on it: the resolution of pending-1, the
  // row that still shows pending-1, the row that shows @content, and the base of the waiting
  // operation.
  must(take_final_id(*db->conn(), "@content", "content"));
  EXPECT_EQ(must(journal->resolve("pending-1")), "content");
  EXPECT_EQ(stored("E").content_id, "content");
  EXPECT_EQ(stored("F").content_id, "content");
  EXPECT_EQ(next().base_content_id, "content");
}

TEST_F(Journaling, RowFromTheFeedGivesWayOnlyToALocalRow) {
  const auto seq = create();
  add({file("local:1"), file("real")});
  const auto ino = stored("local:1").ino;

  // The feed has already brought a row for the same entry. The local row takes its place and keeps
  // its inode number, so whoever knows the file by that number doesn't lose it.
  must(journal->ack(seq, "real"));
  EXPECT_EQ(stored("real").ino, ino);

  // No local row is left this time, so the existing row must not be removed to make room for one.
  must(journal->ack(seq, "real"));
  EXPECT_THAT(must(db->children(ids::kRoot, {})), ElementsAre(stored("real")));
}

TEST_F(Journaling, FailedAcknowledgementKeepsTheOperationAndItsContent) {
  const auto seq = create();
  add({file("local:1")});
  // Lets the acknowledgement fail at the removal of the operation, so whatever it has changed by
  // then must be rolled back: the ids, the alias and the staged file.
  sql("CREATE TRIGGER jam BEFORE DELETE ON pending_ops BEGIN SELECT RAISE(ABORT, 'jammed'); END");

  EXPECT_EQ(error_of(journal->ack(seq, "real", "content")), "I/O: jammed");

  EXPECT_EQ(next().entry_id, "local:1");
  EXPECT_EQ(must(journal->resolve("local:1")), "local:1");
  EXPECT_THAT(names_in(staged), ElementsAre("1"));
  // This one comes from adding the row; the failed acknowledgement announces nothing.
  EXPECT_THAT(announced(), ElementsAre("local:1"));
}

TEST_F(Journaling, NoAcknowledgementComesBetweenRecordingAndWritingTheRow) {
  constexpr int kFiles = 20;
  std::jthread worker([&] {
    // Asks again at once when nothing is ready, and counts only acknowledgements, so the ids run
    // from real0 to real19 without gaps.
    for (int done = 0; done < kFiles;) {
      const auto op = must(journal->next_ready());
      if (op) must(journal->ack(op->seq, fmt::format("real{}", done++)));
    }
  });

  for (int i = 0; i < kFiles; ++i) {
    auto copy = must(journal->stage(source));
    // The batch covers both the record and the row. If the worker could acknowledge between them,
    // the row would be written under local:N after that id had been replaced, and the entry would
    // never appear under its real id.
    must(db->batch(
        [&] { return db->upsert(file(local_id(must(journal->record({}, std::move(copy)))))); }));
  }
  // The worker may still have operations to acknowledge when the last row is written, so the rows
  // are checked only after it has ended.
  worker.join();

  for (int i = 0; i < kFiles; ++i) EXPECT_TRUE(must(db->get(fmt::format("real{}", i))));
}

}  // namespace
}  // namespace vantorell_desktop_core::journal
