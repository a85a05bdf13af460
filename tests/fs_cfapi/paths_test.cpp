/*
 * Checks how path prefixes are stripped, how paths compare, and which entries of a path map belong
 * to a folder.
 */
#include "fs_cfapi/paths.h"

#include <gmock/gmock.h>

#include "fs_cfapi/path_map.h"
#include "fs_cfapi/watch/marks.h"

namespace vantorell_desktop_fs_cfapi {
namespace {

using testing::ElementsAre;

TEST(Paths, PlainDropsOnlyThePrefixesThatItKnows) {
  EXPECT_EQ(paths::plain(R"(\\?\UNC\server\share)"), R"(\\server\share)");
  EXPECT_EQ(paths::plain(R"(\\?\C:\Users)"), R"(C:\Users)");
  // Text comes back whole when the prefix is followed by nothing, by a volume, or by a byte that
  // is not valid UTF-8.
  for (const Path unchanged : {"/home/ada", R"(\\?\)", R"(\\?\Volume{1}\a)", "\\\\?\\C:\xFF"}) {
    EXPECT_EQ(paths::plain(unchanged), unchanged);
  }
}

TEST(Paths, CaseAndTrailingSeparatorsDoNotCount) {
  EXPECT_TRUE(paths::same("/Mount/Ärger//", "/mount/ärger"));
  // A backslash is part of the name here, so only '/' is dropped from the end.
  EXPECT_FALSE(paths::same("/mount/a\\", "/mount/a"));
  EXPECT_EQ(watch::mark_key("/Mount/A/"), watch::mark_key("/mount/a"));
  EXPECT_NE(watch::mark_key("/mount/a"), watch::mark_key("/mount/b"));
}

TEST(PathMap, AFolderTakesItsItemsAlongAndNotItsNamesakes) {
  PathMap<int> map;
  // In byte order ' ' and '.' come before '/', and '0' right after it. So "/a b" and "/a.txt" sort
  // between "/a" and "/a/x", and a scan for the folder's items has to pass over them without
  // stopping.
  for (const auto* path : {"/a", "/a b", "/a.txt", "/a/x", "/a/y/z", "/a0", "/ab/x"}) {
    map.put(path, 0);
  }
  EXPECT_THAT(map.paths_from("/a"), ElementsAre("/a", "/a/x", "/a/y/z"));
  map.move("/a", "/ab/c");
  EXPECT_THAT(map.paths(),
              ElementsAre("/a b", "/a.txt", "/a0", "/ab/c", "/ab/c/x", "/ab/c/y/z", "/ab/x"));
}

}  // namespace
}  // namespace vantorell_desktop_fs_cfapi
