/*
 * Checks the mask that a seal lays over file content. Applying it changes the bytes in place and
 * applying it again restores them, so the tests use one helper for both directions and compare
 * pieces masked at an offset with the same piece of a whole.
 */
#include "core/store/seal.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/must.h"

namespace vantorell_desktop_core::seal {
namespace {

using support::must;

// Works on its own copy of the bytes, so the caller's plain text stays available for comparison.
std::string masked(const Seal& seal, const base::Path& path, std::uint64_t offset,
                   std::string bytes) {
  must(seal.apply(path, offset, bytes));
  return bytes;
}

TEST(Seal, MaskDependsOnKeyPathAndPositionAndUndoesItself) {
  const auto seal = must(Seal::random());
  const auto plain = support::noise(100'000);
  const auto whole = masked(seal, "a", 0, plain);

  EXPECT_TRUE(masked(seal, "a", 0, whole) == plain);
  EXPECT_TRUE(masked(seal, "a", 70'001, plain.substr(70'001)) == whole.substr(70'001));
  EXPECT_FALSE(masked(seal, "b", 0, plain) == whole);
  EXPECT_FALSE(masked(must(Seal::random()), "a", 0, plain) == whole);
  EXPECT_EQ(fmt::format("{}", seal), "Seal(<redacted>)");
}

TEST(Seal, NeverRunsPastTheEndOfItsKeystream) {
  constexpr std::uint64_t kEnd = 1ULL << 38;
  const Seal seal({});
  std::string bytes = "12345678";

  // At the end itself even an empty range is refused.
  EXPECT_FALSE(seal.apply("a", kEnd, {}));
  // Eight bytes from here would end one past the limit; from kEnd - 8 they end exactly on it.
  EXPECT_FALSE(seal.apply("a", kEnd - 7, bytes));
  EXPECT_EQ(bytes, "12345678");
  EXPECT_NE(masked(seal, "a", kEnd - 8, bytes), bytes);
}

TEST(Seal, FilledRangeUnmasksToZeros) {
  const support::TempFolder home;
  const auto path = support::write_file(home / "file", "head");
  const auto file = must(platform::File::open(path, platform::File::Mode::Write));
  const Seal seal({});

  must(seal.zero_fill(file, path, 2, 2));
  // The last argument is the end of the range and not its length: 150,004 - 4 gives 150,000 zeros.
  // The call before has an empty range and must leave the head alone.
  must(seal.zero_fill(file, path, 4, 150'004));

  const auto content = support::read_file(path);
  EXPECT_EQ(content.substr(0, 4), "head");
  EXPECT_TRUE(masked(seal, path, 4, content.substr(4)) == std::string(150'000, '\0'));
}

}  // namespace
}  // namespace vantorell_desktop_core::seal
