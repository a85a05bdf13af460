/*
 * Checks how names in the root change: which changes the provider is asked about, which are
 * refused, and which watchers hear of. The tests create, rename and delete through system calls or
 * a shell, then compare the result with the provider's record. Lowercase entries such as rename
 * and delete are questions or notices to the provider, uppercase ones such as Rename are what
 * watchers are told.
 */
#include <cstdio>

#include "platform/placeholders/connected_root.h"

namespace support {
namespace {

class Names : public ConnectedRoot {
 protected:
  int rename(const char* from, const char* to, unsigned flags = 0) {
    return error_number(
        ::renameat2(AT_FDCWD, (folder_ / from).c_str(), AT_FDCWD, (folder_ / to).c_str(), flags));
  }

  int remove(const char* name) { return error_number(std::remove((folder_ / name).c_str())); }

  int create(const char* name) {
    const File file(::open((folder_ / name).c_str(), O_WRONLY | O_CREAT, 0644));
    return error_number(file.handle());
  }

  std::vector<std::string> questions() { return provider_.calls({"delete", "rename", "renamed"}); }
};

TEST_F(Names, OnlyPlaceholdersNeedConsent) {
  provider_.add("a", "alpha");
  provider_.add("b", "beta");
  provider_.add_folder("empty");

  // The plain file asks nothing. Moving a onto b asks for the rename and for the loss of b, and
  // when the plain new replaces b, only that loss is asked about.
  EXPECT_EQ(shell("echo >plain; mv plain other; rm other; mv a b; cat b; echo >new; mv new b; "
                  "rmdir empty"),
            "alpha");
  EXPECT_THAT(questions(),
              ElementsAre("rename a b", "delete b", "renamed a b", "delete b", "delete empty"));
  EXPECT_FALSE(must(root_.info(folder_ / "b")).placeholder);
}

TEST_F(Names, ARefusalOfEitherHalfChangesNothing) {
  provider_.add("a", "alpha");
  provider_.add("b", "beta");
  provider_.answer("delete b", Status::AccessDenied);
  // A rename onto an item needs two consents, one for the move and one for what it replaces. Each
  // is refused once here.
  provider_.answer("rename b a", Status::AccessDenied);
  provider_.answer("rename a c", Status::NotSupported);

  EXPECT_EQ(remove("b"), EACCES);
  EXPECT_EQ(rename("a", "b"), EACCES);
  EXPECT_EQ(rename("b", "a"), EACCES);
  EXPECT_EQ(rename("a", "c"), EXDEV);
  EXPECT_EQ(shell("ls; cat a b"), "a\nb\nalphabeta");
  EXPECT_THAT(provider_.calls({"renamed", "Rename", "Remove"}), IsEmpty());

  // mv answers EXDEV by copying and deleting, so the move still succeeds, as c with the content of
  // a.
  EXPECT_EQ(shell("mv a c; ls; cat c"), "b\nc\nalpha");
}

TEST_F(Names, WhatCannotSucceedFailsBeforeTheProviderHearsOfIt) {
  provider_.add_folder("full");
  provider_.add("full/a", "");
  provider_.add_folder("other");
  provider_.add("b", "");

  EXPECT_EQ(remove("full"), ENOTEMPTY);
  EXPECT_EQ(rename("other", "full"), ENOTEMPTY);
  EXPECT_EQ(rename("b", "full/A"), EEXIST);
  EXPECT_EQ(rename("b", "full/a", RENAME_NOREPLACE), EEXIST);
  EXPECT_EQ(rename("b", "full/a", RENAME_EXCHANGE), EINVAL);
  EXPECT_THAT(questions(), IsEmpty());
}

TEST_F(Names, AreUniqueRegardlessOfCase) {
  const auto mine = provider_.add("Ärger", "");
  EXPECT_EQ(create("other"), 0);

  EXPECT_EQ(create("äRGER"), EEXIST);
  EXPECT_EQ(error_number(::mkdir((folder_ / "OTHER").c_str(), 0755)), EEXIST);
  EXPECT_EQ(rename("other", "ärger"), EEXIST);
  EXPECT_EQ(kind_of(root_.create(folder_ / "Other", {}, {"id"})), Kind::AlreadyExists);
  EXPECT_EQ(kind_of(root_.rename(mine, folder_ / "Other")), Kind::AlreadyExists);
  EXPECT_EQ(kind_of(root_.rename(mine, folder_ / "other")), Kind::AlreadyExists);

  // Here the only item with that name is the one being renamed, so a mere change of case is
  // allowed.
  EXPECT_EQ(rename("other", "OTHER"), 0);
  must(root_.rename(mine, folder_ / "ÄRGER"));
  EXPECT_EQ(create("Other"), EEXIST);
  EXPECT_EQ(remove("OTHER"), 0);
  EXPECT_EQ(create("Other"), 0);
  EXPECT_THAT(names_in(folder_), ElementsAre("Other", "ÄRGER"));
}

TEST_F(Names, TwinsMadeWhileDisconnectedStayUsable) {
  EXPECT_EQ(create("unrelated"), 0);
  provider_.disconnect();
  shell("echo 1 >twin; echo 2 >TWIN");
  provider_.connect();

  // Unlike a lone file, twin cannot change its case, because TWIN holds the name as well.
  EXPECT_EQ(rename("twin", "Twin"), EEXIST);
  // sed -i writes a new file and renames it over twin, which must not hit TWIN.
  EXPECT_EQ(shell("sed -i s/1/3/ twin; cat twin TWIN; rm twin"), "3\n2\n");
  EXPECT_EQ(create("twin"), EEXIST);
}

TEST_F(Names, WatchersHearWhatProgramsDoAndNothingElse) {
  // These changes come from the provider itself and must not appear among the events.
  must(root_.rename(provider_.add("remote", ""), folder_ / "moved"));
  must(root_.remove(folder_ / "moved"));

  shell("mkdir d; echo x >d/a; chmod 600 d/a; mv d e; rm -r e");
  // d/a is modified twice, by echo and by chmod.
  EXPECT_THAT(provider_.calls({"Create", "Modify", "Rename", "Remove"}),
              ElementsAre("Create d", "Create d/a", "Modify d/a", "Modify d/a", "Rename d e",
                          "Remove e/a", "Remove e"));
}

/// Whether `unlink` has started and sleeps, which it does only for the file system.
bool is_unlinking(const Child& program) {
  return read_file(fmt::format("/proc/{}/stat", program.id())).contains("(unlink) S");
}

TEST_F(Names, TheProviderWorksOnWhileAProgramWaitsForTheNamespace) {
  const auto doomed = provider_.add("doomed", "");
  const auto moved = provider_.add_folder("before");
  const auto updated = add_downloaded("updated", "old");
  EXPECT_EQ(names_in(folder_).size(), 3);

  // While the test holds this lock, the deletion cannot finish, so doomed still exists after the
  // provider's own changes.
  auto lock = root_.lock_namespace();
  // It holds the kernel's lock on the folder while it waits.
  Child program({.arguments = {"unlink", doomed}});
  EXPECT_TRUE(eventually([&] { return is_unlinking(program); }));
  must(root_.rename(moved, folder_ / "after"));
  must(root_.update(updated, {.metadata = provider_.serve("updated", "newer"), .dehydrate = true}));
  EXPECT_TRUE(root_.info(doomed));
  lock.unlock();

  EXPECT_EQ(program.wait().code, 0);
  EXPECT_TRUE(eventually([&] { return !platform::path_exists(moved); }));
  EXPECT_EQ(shell("ls; cat updated"), "after\nupdated\nnewer");
}

}  // namespace
}  // namespace support
