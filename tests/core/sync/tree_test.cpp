/*
 * Checks two views of the tree: listings read from the service and reused for a while, and entries
 * stored in the device's database. Steps of the clock and changes behind a view's back show when
 * it asks again. Other tests cover names that a view makes up itself, unreadable rows and endless
 * paging.
 */
#include "core/sync/tree.h"

#include "core/sync/fixture.h"
#include "core/sync/requests.h"
#include "support/log.h"

namespace vantorell_desktop_core {
namespace {

using testing::ElementsAre;
using Trees = EngineTest;

std::vector<std::string> names_of(const std::vector<tree::Child>& children) {
  std::vector<std::string> names;
  for (const auto& child : children) names.push_back(child.name);
  return names;
}

TEST_F(Trees, RemoteTreeReusesAListingForTenSeconds) {
  const auto id = service.put("/a", "1");
  tree::RemoteTree remote(device.session());
  const auto listed = [&] { return names_of(must(remote.children("#root", {}))); };
  // An entry is found by its id only once a listing has brought it in.
  EXPECT_FALSE(remote.get(id));
  EXPECT_THAT(listed(), ElementsAre("a"));

  service.put("/b", "2");
  clock.advance(9s);
  // Dropping another parent's listing leaves the root's alone: it is reused at 9 s and fetched
  // anew at 10 s.
  remote.invalidate("another");
  EXPECT_THAT(listed(), ElementsAre("a"));
  clock.advance(1s);
  EXPECT_THAT(listed(), ElementsAre("a", "b"));

  service.trash("/a");
  remote.invalidate("#root");
  EXPECT_THAT(listed(), ElementsAre("b"));
  EXPECT_EQ(remote.get(id)->name, "a");
}

TEST_F(Trees, RemoteTreePutsRoomsFirstAndGivesThemTheirName) {
  service.configure({.page_size = 1});
  service.add_room("team");
  service.put("~team/plan", "1");
  service.put("/~team", "2");
  service.put("/z", "3");
  tree::RemoteTree remote(support::open_session(service, clock, {.target = "*"}));

  service.fail(route::kChannels, 500);
  // A failure to read the rooms fails the whole listing and is not kept, so the next call
  // succeeds.
  EXPECT_FALSE(remote.children("#root", {}));
  const auto top = must(remote.children("#root", {}));
  // The room takes `~team` first, so the file of that name gets the suffix.
  EXPECT_THAT(names_of(top), ElementsAre("~team", "z", "~team (2)"));
  EXPECT_EQ(must(remote.children(top[0].id, {})).at(0).drive, "@ada.example~team");
}

TEST_F(Trees, ALauncherNamesItsEntryAndTheHostOfTheFiles) {
  const auto id = service.add_launcher("/", "Notes", "say \"hi\"\n");
  Device guest(service, clock, {.context_id_tag = "firm.example"});
  guest.poll();

  const auto launcher = *must(guest.view().get(id));
  EXPECT_EQ(launcher.name, "Notes.vantorell-doc");
  EXPECT_EQ(launcher.document, R"({"app":"say \"hi\"\n","fileId":")" + id +
                                   R"(","host":"https://ax-q.firm.example"})");
  EXPECT_EQ(launcher.size, launcher.document.size());
}

TEST_F(Trees, ABrokenDatabaseIsLoggedAndShowsNothing) {
  share({{"a", "1"}});
  const frontend::Tree tree(device.view(), device.on_demand());
  ASSERT_TRUE(tree.get(service.id("/a")));

  must(device.db().conn()->query("UPDATE entries SET size = 'large'").run());
  EXPECT_FALSE(tree.get(service.id("/a")));
  EXPECT_TRUE(support::logged("metadata db: I/O: "));
}

TEST_F(Trees, AListingWhosePagesRunInACircleEnds) {
  // Each page is empty and names the same next one, so only noticing the repeated `again` ends the
  // loop.
  service.fail(route::kList, 200, R"({"data":[],"next":"again"})", dev_service::kUnlimited);
  EXPECT_EQ(error_of(tree::fetch_all(*device.session(), api::Parent::Root{}, {})),
            "decode: listing repeats a page");
}

}  // namespace
}  // namespace vantorell_desktop_core
