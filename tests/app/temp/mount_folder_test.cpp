/*
 * Checks the two helpers for a temporary mount's folder: Inventory, which remembers the files
 * present at one moment and names those written later, and empty_dir(), which clears a folder
 * without following links.
 */
#include "app/temp/mount_folder.h"

#include <gmock/gmock.h>

#include "support/files.h"

namespace vantorell::temp {
namespace {

using support::names_in;
using support::write_file;

TEST(TempFolder, InventoryNoticesWhatIsWrittenAfterIt) {
  const support::TempFolder folder;
  for (const char* name : {"same", "edited", "removed"}) write_file(folder / "docs" / name, "old");
  const Inventory inventory(folder.path());

  write_file(folder / "docs/edited", "longer");
  write_file(folder / "new/added", "");
  std::filesystem::remove(folder / "docs/removed");

  // A new file counts even when it is empty, while a removed one is not listed. The names come
  // without their folders.
  EXPECT_THAT(inventory.written_since(), testing::ElementsAre("edited", "added"));
}

TEST(TempFolder, EmptyingKeepsTheFolderAndWhatLinksLeadTo) {
  const support::TempFolder folder;
  const support::TempFolder elsewhere;
  write_file(elsewhere / "precious", "");
  write_file(folder / ".hidden/deep/file", "");
  // Emptying has to remove the link itself; following it would delete `precious`.
  std::filesystem::create_directory_symlink(elsewhere.path(), folder / "link");

  empty_dir(folder.path());

  EXPECT_THAT(names_in(folder.path()), testing::IsEmpty());
  EXPECT_THAT(names_in(elsewhere.path()), testing::ElementsAre("precious"));
}

}  // namespace
}  // namespace vantorell::temp
