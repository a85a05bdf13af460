/*
 * Covers the life of a sync root: its id, its registration, what mounting asks of it, and the
 * sweep that clears up after temporary mounts. The sweep tests build leftovers from a registered
 * folder and a separate state folder, run the sweep once, and then look at registrations, state
 * and files separately, since each can be kept or removed without the others. A lock in the state
 * folder marks a mount that is still in use.
 */
#include "fs_cfapi/root.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include "core/sync/frontend.h"
#include "fs_cfapi/mount.h"
#include "platform/cloud_files.h"
#include "platform/sync_roots.h"
#include "support/files.h"
#include "support/must.h"
#include "support/service.h"

namespace vantorell_desktop_fs_cfapi::root {
namespace {

namespace fs = std::filesystem;
namespace core = vantorell_desktop_core;
using support::error_of;
using support::must;
using testing::HasSubstr;
using testing::StartsWith;

class Roots : public testing::Test {
 protected:
  /// Registers a new folder that is named after the account.
  std::string register_account(const std::string& account) {
    fs::create_directory(home / account);
    auto id = must(sync_root_id(account));
    must(register_root(id, home / account, "ada.example"));
    return id;
  }

  /// The root and the state folder of a temporary mount.
  std::string leave_temp_mount(std::uint32_t process_id) {
    must(platform::create_private_folders(temp_dir(process_id)));
    return register_account(temp_account(process_id));
  }

  // Empty when nothing is registered under the id.
  static auto registration(const std::string& id) {
    return must(platform::sync_roots::find_root(id));
  }

  const support::TempFolder home;
};

TEST_F(Roots, AnIdNamesTheUserAndTheAccount) {
  EXPECT_EQ(must(sync_root_id(temp_account(42))), fmt::format("Vantorell!{}!temp-42", getuid()));
  // The '!' separates the parts of an id, so an account that contains one could not be told apart
  // from them.
  EXPECT_EQ(error_of(sync_root_id("a!b")), "sync root account with '!'");
}

TEST_F(Roots, RegisteringAgainChangesNothingUnlessTheFolderIsAnother) {
  const auto id = register_account("mount");
  fs::create_directory_symlink(home / "mount", home / "link");
  // A trailing slash and a link both lead to the registered folder, so the new name "other" is not
  // taken over.
  for (const auto* same : {"mount/", "link"}) must(register_root(id, home / same, "other"));
  EXPECT_EQ(registration(id)->display_name, "Vantorell (ada.example)");

  // This differs from "mount" only in case, but it is a second folder on disk. The registration
  // moves to it, and this time the name is replaced too.
  fs::create_directory(home / "Mount");
  must(register_root(id, home / "Mount", "other"));
  EXPECT_EQ(registration(id)->path, home / "Mount");
  EXPECT_EQ(registration(id)->display_name, "Vantorell (other)");

  // The id is new here, so the error comes from the missing folder and not from an earlier
  // registration.
  EXPECT_THAT(error_of(register_root(must(sync_root_id("2")), home / "missing", "other")),
              StartsWith(fmt::format("mount {}: ", home / "missing")));
}

TEST_F(Roots, MountingNeedsAStoreAndARegisteredFolder) {
  dev_service::Service service;
  base::Runtime runtime;
  const auto session = support::open_session(service);
  const auto engine = must(core::frontend::OnDemand::open(
      session, home / "state", 0, std::make_shared<core::ignore::Policy>()));
  const core::frontend::MountOptions options{.mode =
                                                 core::frontend::mode::OnDemand{engine.on_demand}};

  // Default options bring no on-demand engine, and with it no store.
  EXPECT_THAT(error_of(mount(session, home.path(), {}, runtime)),
              HasSubstr("need the metadata DB"));
  EXPECT_EQ(error_of(mount(session, "", options, runtime)), "cannot make an empty path absolute");
  // The store is there now, but nobody has registered this folder as a root.
  EXPECT_THAT(error_of(mount(session, home.path(), options, runtime)),
              StartsWith(fmt::format("mount {}: ", home.path())));
}

TEST_F(Roots, TheSweepRemovesOnlyTemporaryRootsWhoseProcessIsGone) {
  const auto alive = leave_temp_mount(1);
  const auto lock = must(temp_lock(temp_dir(1)));
  // The held lock stands for a running process. It has to last until after the sweep, or the first
  // mount would count as stale like the second.
  must(lock.try_lock());
  const auto stale = leave_temp_mount(2);
  // No journal knows of this file, so the sweep has to leave the mount's folder alone even as it
  // removes the registration and the state.
  const auto written = support::write_file(home / "temp-2/not journalled", "only copy");
  const auto without_state = register_account("temp-3");
  // Spared are the locked mount, an account without the "temp-" prefix, and one where more than a
  // number follows it.
  const auto spared = {alive, register_account("4"), register_account("temp-5x")};

  must(sweep_temp_roots());

  for (const auto& id : spared) EXPECT_TRUE(registration(id)) << id;
  for (const auto& id : {stale, without_state}) EXPECT_FALSE(registration(id)) << id;
  EXPECT_TRUE(fs::exists(temp_dir(1)));
  EXPECT_FALSE(fs::exists(temp_dir(2)));
  EXPECT_EQ(support::read_file(written), "only copy");
}

TEST_F(Roots, TheSweepRemovesOnlyTheFoldersOfTheServicesItems) {
  leave_temp_mount(2);
  const auto folder = home / "temp-2";
  {
    // The root is open only within this block, so the sweep finds a mount that nobody is using.
    const auto root = must(platform::cloud_files::SyncRoot::open(folder, base::Clock::system()));
    const auto service_folder = [&](const Path& path, const std::string& id) {
      must(root->create(path, {.kind = platform::cloud_files::ItemKind::Folder}, {.identity = id}));
    };
    service_folder(folder / "Shared", "e1");
    service_folder(folder / "Shared/Old", "e2");
    fs::create_directories(folder / "Shared/New");
    // The identity marks this folder as made here, unlike "e1" and "e2", so it must outlive the
    // sweep although it is a placeholder.
    must(root->convert(folder / "Shared/New", {.identity = "local:7"}));
    fs::create_directories(folder / "Made offline");
  }

  must(sweep_temp_roots());

  // "Shared" is the service's folder, but it stays because "New" inside it does. "Old" is empty
  // and goes, and the plain folder "Made offline" is not touched.
  EXPECT_EQ(support::names_in(folder), (std::set<std::string>{"Made offline", "Shared"}));
  EXPECT_EQ(support::names_in(folder / "Shared"), std::set<std::string>{"New"});
}

TEST_F(Roots, TheSweepKeepsStateThatHoldsChangesOrIsNotOurs) {
  // The third mount gets no state folder here, because a link takes that place below.
  const auto ids = {leave_temp_mount(1), leave_temp_mount(2), register_account("temp-3")};
  const auto db = must(core::db::Db::open(temp_dir(1) / "meta.sqlite"));
  // One queued change is what the message later counts as "1 unsynced change(s)".
  must(must(core::journal::Journal::make(db, temp_dir(1) / "staged"))->enqueue({}));
  // Noise is no database, so whether changes are waiting cannot be read from it, and the state
  // must be kept.
  support::write_file(temp_dir(2) / "meta.sqlite", support::noise(4096));
  // The third state folder is a link to a folder elsewhere. Removing its content through the link
  // would delete "bait/file".
  fs::create_directory_symlink(support::write_file(home / "bait/file", "").parent_path(),
                               temp_dir(3));

  testing::internal::CaptureStderr();
  must(sweep_temp_roots());
  const auto said = testing::internal::GetCapturedStderr();

  // The registrations go in all three cases, even where the state is kept.
  for (const auto& id : ids) EXPECT_FALSE(registration(id)) << id;
  EXPECT_THAT(said,
              HasSubstr(fmt::format(
                  "a crashed temp mount left 1 unsynced change(s); their data is kept in {}\n",
                  temp_dir(1))));
  EXPECT_THAT(said, HasSubstr(fmt::format("a crashed temp mount left {} (", temp_dir(2))));
  EXPECT_TRUE(fs::exists(temp_dir(1)) && fs::exists(temp_dir(2)));
  EXPECT_EQ(support::names_in(home / "bait"), std::set<std::string>{"file"});
}

}  // namespace
}  // namespace vantorell_desktop_fs_cfapi::root
