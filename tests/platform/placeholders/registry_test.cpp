/*
 * Registers, looks up and unregisters sync roots on a real file system, and resolves paths that
 * lead to placeholders. The fixture has already registered folder_, with its own path as id, and
 * connected a provider to it. A connected root answers Busy, so the provider has to be
 * disconnected before that root can be unregistered.
 */
#include <sys/xattr.h>

#include "platform/folders.h"
#include "platform/placeholders/connected_root.h"

namespace support {
namespace {

using namespace platform::sync_roots;
using testing::HasSubstr;

using Registry = ConnectedRoot;

TEST_F(Registry, RemembersARootUntilItIsUnregistered) {
  // The folder name holds a newline and a byte that is not UTF-8, and the id holds separators and
  // "..", so the record must keep both exactly to compare equal below.
  const auto folder = write_file(temp_ / "odd\n\xFF name/file", "").parent_path();
  auto info = root_info("Vantorell!0!../a", folder);
  info.allow_pinning = true;
  info.in_sync_policy = kPreserveInsyncForSyncEngine | kFileLastWriteTime;
  must(register_root(info));
  EXPECT_EQ(must(find_root(info.id)), info);
  EXPECT_THAT(must(current_roots()), ElementsAre(root_info(folder_, folder_), info));

  // The folder goes first, so unregistering has to manage with the record alone.
  must(platform::remove_tree(folder));
  must(unregister_root(info.id));
  EXPECT_EQ(must(find_root(info.id)), std::nullopt);
  EXPECT_EQ(kind_of(unregister_root(info.id)), Kind::NotFound);
}

TEST_F(Registry, SaysWhyAFolderCannotBeARoot) {
  std::filesystem::create_directory_symlink(folder_, temp_ / "link");
  for (const auto& [folder, reason] :
       {std::pair{temp_ / "link", "is another sync root"},
        {provider_.add_folder("inner"), "lies inside another"},
        {temp_.path(), "contains another"},
        {*platform::home_folder() / ".local", "overlaps the registry"},
        {temp_ / "missing", "No such file"},
        {"/proc/sys", "cannot hold placeholders"}}) {
    EXPECT_THAT(error_of(register_root(root_info("second", folder))), HasSubstr(reason));
  }
  // This folder was refused above for containing a root; here the message must be about the empty
  // id instead.
  EXPECT_THAT(error_of(register_root(root_info("", temp_.path()))), HasSubstr("no valid id"));
  EXPECT_EQ(kind_of(cloud::SyncRoot::open(temp_.path(), clock_)), Kind::NotFound);
}

TEST_F(Registry, AConnectedRootIsNotOpenedOrUnregistered) {
  EXPECT_EQ(kind_of(cloud::SyncRoot::open(folder_, clock_)), Kind::Busy);
  EXPECT_EQ(kind_of(unregister_root(folder_.native())), Kind::Busy);
  EXPECT_ANY_THROW(provider_.connect());
  EXPECT_EQ(read_file(provider_.add("a", "still served")), "still served");
}

TEST_F(Registry, UnregisteringLeavesPlainFilesAndFolders) {
  provider_.add_folder("docs");
  provider_.add("docs/absent", "remote");
  add_downloaded("docs/present", "remote");
  write_file(folder_ / "local", "local");
  provider_.disconnect();
  must(root_.set_pin_state(folder_, PinState::Pinned));
  shell("ln -s nowhere link");

  must(unregister_root(folder_.native()));
  // docs/absent was never downloaded, so no plain file can be left of it.
  EXPECT_EQ(shell("find * | sort; cat docs/present"), "docs\ndocs/present\nlink\nlocal\nremote");
  for (const auto& path : {folder_, folder_ / "docs", folder_ / "docs/present"}) {
    // With no buffer, listxattr returns the size of the attribute names, so 0 means that none is
    // left.
    EXPECT_EQ(::listxattr(path.c_str(), nullptr, 0), 0) << path;
  }
}

TEST_F(Registry, APlaceholderHasACanonicalPathConnectedOrNot) {
  provider_.add_folder("docs");
  const auto path = provider_.add("docs/a", "remote");
  std::filesystem::create_directory_symlink("my files/docs", temp_ / "link");
  std::filesystem::create_symlink("loop", temp_ / "loop");

  // ".." is taken from where the link leads, so this is docs/a below the root and not below temp_.
  EXPECT_EQ(must(canonical_path(temp_ / "link/../docs/./a")), path);
  provider_.disconnect();
  EXPECT_EQ(must(canonical_path(temp_ / "link/a")), path);
  EXPECT_EQ(must(canonical_path(temp_ / "link/")), path.parent_path());
  EXPECT_EQ(kind_of(canonical_path(temp_ / "link/b")), Kind::NotFound);
  EXPECT_FALSE(canonical_path(temp_ / "loop"));
}

}  // namespace
}  // namespace support
