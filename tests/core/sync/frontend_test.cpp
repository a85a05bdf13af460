/*
 * Tests the calls a front end makes on an engine: finding a file's versions, restoring one in
 * place or as a copy, printing them as lines, and opening a state folder. The version tests look a
 * file up with `version_child`, hand the result to `restore_version`, and reduce either result to
 * a word through `outcome`.
 */
#include "core/sync/fixture.h"
#include "core/sync/versions.h"

namespace vantorell_desktop_core::frontend {
namespace {

class Versions : public EngineTest {
 protected:
  // Gives "a" two versions. The oldest comes last in the service's list, which is why `restore`
  // brings back "old".
  Versions() {
    service.put("/a", "old");
    share({{"a", "new"}, {"docs/", ""}});
  }

  static std::string outcome(const auto& result) {
    if (result) return "done";
    if (const auto* error = std::get_if<ClientError>(&result.error())) return error->text();
    return std::holds_alternative<version_error::Changed>(result.error()) ? "changed" : "no file";
  }

  std::string restore(Restore how) {
    const auto file = version_child(tree, service.id("/a")).value();
    return outcome(restore_version(tree, *device.session(), "#root", file,
                                   service.versions("/a").back().id, how, {}));
  }

  // Built before the constructor's body shares the files, so it has to read the database at each
  // call.
  const Tree tree{device.view(), device.on_demand()};
};

TEST_F(Versions, BelongToUploadedFilesOnly) {
  device.write("/b", "local");
  EXPECT_EQ(outcome(version_child(tree, device.row("/b").entry_id)), "changed");
  EXPECT_EQ(outcome(version_child(tree, service.id("/docs"))), "no file");
  EXPECT_EQ(outcome(version_child(tree, "unknown")), "no file");
}

TEST_F(Versions, ARestoredVersionReachesTheMountAtOnce) {
  device.start_feed();
  // With the loop asleep and the clock still, only a wake-up from the restore can bring the
  // content in.
  ASSERT_TRUE(clock.await_nap(60s));

  EXPECT_EQ(restore(Restore::InPlace), "done");
  EXPECT_TRUE(eventually([&] { return device.tree().at("a") == "old"; }));
}

TEST_F(Versions, RestoringInPlaceOverwritesNothingUnseenOrUnsent) {
  service.put("/a", "theirs");
  EXPECT_EQ(restore(Restore::InPlace), "changed");

  device.poll();
  device.write("/a", "ours");
  EXPECT_EQ(restore(Restore::InPlace), "changed");
  // Two refusals, one request: the service refused the first, as the device had not seen "theirs";
  // the unsent edit stopped the second before it was sent.
  EXPECT_EQ(service.count(route::kRestoreVersion), 1U);

  service.fail(route::kDuplicate, 413);
  EXPECT_EQ(restore(Restore::AsCopy), "quota exceeded");
  EXPECT_EQ(restore(Restore::AsCopy), "done");
  EXPECT_EQ(service.tree(), (Files{{"a", "theirs"}, {"Copy of a", "old"}, {"docs/", ""}}));
}

TEST(VersionLines, AlwaysHaveFourFields) {
  const api::VersionView versions[] = {{"v\t2", "today", "ada\n\u0085é", 12}, {"v1", "then"}};
  // Tab, newline and U+0085 become one space each, though U+0085 takes two bytes in UTF-8; an
  // absent size or name becomes "-".
  EXPECT_EQ(version_lines(versions), "v 2\ttoday\t12\tada  é\nv1\tthen\t-\t-");
  EXPECT_EQ(version_lines({}), "");
}

using Opening = EngineTest;

TEST_F(Opening, FailsWhereAFileIsInTheWay) {
  const support::TempFolder folder;
  support::write_file(folder / "state/staged", "");
  for (const auto* state : {"state", "state/staged"}) {
    const auto engine = OnDemand::open(device.session(), folder / state, 0, nullptr);
    EXPECT_THAT(error_of(engine), testing::StartsWith("I/O: ")) << state;
  }
}

}  // namespace
}  // namespace vantorell_desktop_core::frontend
