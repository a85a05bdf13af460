#include "system/daemon_fixture.h"

// A file that was sent just before a kill or a cut is looked for at the service before it is sent
// again, and is found there once.
namespace support {
namespace {

using dev_service::error_body;

using DaemonLookup = DaemonFixture;

TEST_F(DaemonLookup, NamesakeThatIsGoneWhenReadLeavesOursToSend) {
  service.put("/old.txt", "old");
  const Path files = mount_with("old.txt");
  service.cut(route::kUpload);
  auto lookup = service.hold(route::kList);
  write_file(files / "b.txt", "ours");

  // Another device's file of that name and size shows in the listing, and is deleted at once.
  ASSERT_TRUE(lookup.await());
  service.add_file("/", "b.txt", "them");
  service.fail(route::kDownload, 404, error_body("E-NOTFOUND"));
  lookup.release();

  EXPECT_TRUE(reaches_state("mounted"));
  EXPECT_EQ(service.tree(), (Tree{{"b.txt", "them"}, {"b.txt#2", "ours"}, {"old.txt", "old"}}));
  EXPECT_EQ(service.count(route::kUpload), 2U) << "the one cut off, and ours";
}

}  // namespace
}  // namespace support
