/*
 * Exercises an Uploader without the worker: creating entries, replacing content and waiting until
 * the service gives that content its final id. The wait looks once a second on the test clock, so
 * it runs on a thread of its own while the test passes the naps. Its result tells whether the
 * entry holds our bytes, was overtaken by others or is still undecided.
 */
#include "core/sync/upload.h"

#include "core/sync/fixture.h"

namespace vantorell_desktop_core::upload {
namespace {

class Uploads : public EngineTest {
 protected:
  auto wait_in_background(std::string id, std::string old, std::string pending) {
    // Copies the arguments, which end before the thread does. The future waits for its thread when
    // destroyed, so `this` stays valid.
    return std::async(std::launch::async,
                      [=, this] { return uploader.wait(id, old, pending, staged, {}); });
  }

  auto replace_in_background(const dev_service::Entry& entry) {
    return std::async(std::launch::async, [=, this] {
      return must(uploader.replace(entry.id, entry.content_id, entry.name, staged, top, {}));
    });
  }

  const api::Parent top = api::Parent::Root{};
  // Must stand before `staged`, whose initializer writes a file into it.
  support::TempFolder folder;
  const Path staged = support::write_file(folder / "1", "ours");
  Uploader uploader{device.session()};
};

TEST_F(Uploads, CarryThePresetOfTheKeyAndTheTypeOfTheName) {
  Uploader photos(support::open_session(service, clock, {.profile = "photos"}));
  must(photos.create(top, "photo.JPG", staged, {}));
  must(uploader.create(top, "data.bin", staged, {}));

  EXPECT_EQ(service.entry("/photo.JPG").content_type, "image/jpeg");
  EXPECT_EQ(service.entry("/data.bin").content_type, "application/octet-stream");
  EXPECT_EQ(service.requests(route::kUpload).back().path, "/api/uploads/standard");
}

TEST_F(Uploads, SealedContentIsSentUnmasked) {
  const auto seal = std::make_shared<seal::Seal>(must(seal::Seal::random()));
  std::string content = "secret";
  must(seal->apply(staged, 0, content));
  support::write_file(staged, content);

  Uploader sealed(device.session(), seal);
  must(sealed.create(top, "a", staged, {}));
  EXPECT_EQ(service.content("/a"), "secret");

  // `@other` does not name the final id, so the wait compares bytes. The staged file is sealed, so
  // it has to be unsealed for that comparison too.
  auto landing = std::async(
      std::launch::async, [&] { return sealed.wait(service.id("/a"), "", "@other", staged, {}); });
  ASSERT_TRUE(clock.pass_nap(1s));
  EXPECT_EQ(landing.get().content_id, service.entry("/a").content_id) << "known by its bytes";
}

TEST_F(Uploads, TheOldContentIdIsFinalOnlyIfItIsThePendingOne) {
  const auto [id, parent, name, type, content_id, content_type] =
      service.entry(service.put("/a", "1"));

  // Seeing the old id normally means that the new content has not landed yet. Here the pending id
  // is `@@` plus that same id, so the old one is the final answer. The failed look costs one more
  // nap.
  auto same = wait_in_background(id, content_id, "@@" + content_id);
  service.fail(route::kMetadata, 500);
  ASSERT_TRUE(clock.pass_nap(1s) && clock.pass_nap(1s));
  EXPECT_EQ(same.get().content_id, content_id);

  auto never = wait_in_background(id, content_id, "@other");
  // The wait gives up after sixty looks a second apart and returns the pending id.
  for (int tries = 0; tries < 60; ++tries) ASSERT_TRUE(clock.pass_nap(1s));
  const auto unknown = never.get();
  EXPECT_EQ(unknown.content_id, "@other") << "the id that the service knows it by so far";
  EXPECT_FALSE(unknown.overtaken);
}

TEST_F(Uploads, AnotherNewIdIsOursOnlyIfItHoldsOurBytes) {
  const auto id = service.put("/a", "ours");
  auto same = wait_in_background(id, "", "@other");
  service.fail(route::kDownload, 500);
  ASSERT_TRUE(clock.pass_nap(1s) && clock.pass_nap(1s));
  EXPECT_EQ(same.get().content_id, service.entry(id).content_id) << "asked again after a failure";

  // As long as `ours`, so the size alone cannot tell the two apart.
  service.put(id, "mine");
  auto other = wait_in_background(id, "", "@other");
  ASSERT_TRUE(clock.pass_nap(1s));
  const auto overtaken = other.get();
  EXPECT_TRUE(overtaken.overtaken);
  EXPECT_EQ(overtaken.content_id, std::nullopt);
}

TEST_F(Uploads, ReplacementsOfOneEntryTakeTurnsAndCountAsInFlight) {
  const auto entry = service.entry(service.put("/a", "base"));
  auto first = replace_in_background(entry);
  ASSERT_TRUE(clock.await_nap(1s));
  auto second = replace_in_background(entry);
  auto idle = std::async(std::launch::async, [&] { return uploader.idle({}); });
  // `idle` looks every 100 ms. The second replacement is still waiting for its turn, so only one
  // request has reached the service.
  ASSERT_TRUE(clock.await_nap(100ms));
  EXPECT_FALSE(uploader.is_idle());
  EXPECT_EQ(service.count(route::kReplace), 1U);

  clock.advance(1s);
  EXPECT_EQ(std::get<Replaced>(first.get()).content_id, service.entry("/a").content_id);
  // The second was also based on `base`, which the first has replaced by now, so its content
  // becomes a copy beside the entry.
  EXPECT_EQ(std::get<Sibling>(second.get()).copy.file.file_name, copy_of("a"));
  EXPECT_TRUE(uploader.is_idle());
  clock.advance(100ms);
  EXPECT_TRUE(idle.get());
}

}  // namespace
}  // namespace vantorell_desktop_core::upload
