/*
 * Tests which files a mount keeps to itself: glob matches a name against a pattern, and Policy
 * combines built-in patterns, the mount's own and a size limit, and counts the files it holds
 * back.
 */
#include "core/store/ignore.h"

#include <limits>
#include <tuple>

#include <gtest/gtest.h>

namespace vantorell_desktop_core::ignore {
namespace {

TEST(Glob, MatchesWholeNamesByCharacters) {
  // "abcbc" needs a second try for the b, and € is one character though several bytes. Brackets
  // and backslashes stand for themselves. The last case would take practically forever if each
  // star tried every split.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"*", "", true},          {"a*b*c", "abcbc", true},
      {"a*b*c", "abcb", false}, {"?", "€", true},
      {"?", "", false},         {"?", "ab", false},
      {"[a]\\", "[a]\\", true}, {"*.tmp", "x.tmp.bak", false},
      {"*a", "*ba", true},      {"*a*a*a*a*a*a*a*a*a*a*b", std::string(250, 'a'), false},
  };
  for (const auto& [pattern, name, matches] : cases) {
    EXPECT_EQ(glob(pattern, name), matches) << pattern << ' ' << name;
  }
}

TEST(Policy, IgnoresScratchFilesAndTheMountsOwnPatterns) {
  const Policy policy({"*.o"});
  for (const auto* name : {"~$report.docx", "~WRL0001.tmp", ".notes.txt.swp", "draft~",
                           ".~lock.budget.ods#", "Thumbs.db", "desktop.ini", ".DS_Store", "a.o"}) {
    EXPECT_TRUE(policy.ignored(name)) << name;
  }
  // Near misses: case counts, and the other two lack the leading dot.
  for (const auto* name : {"thumbs.db", "notes.swp", "~lock.ods#"}) {
    EXPECT_FALSE(policy.ignored(name)) << name;
  }
}

TEST(Policy, SizeLimitHasADefaultAndNeverOverflows) {
  EXPECT_EQ(Policy().max_file_size(), 52'428'800);
  EXPECT_EQ(Policy({}, 0).max_file_size(), 0);
  // The limit is given in MiB: 2^44 times 2^20 is 2^64, one too many for 64 bits, so it stops at
  // the maximum.
  EXPECT_EQ(Policy({}, 1ULL << 44).max_file_size(), std::numeric_limits<std::uint64_t>::max());
}

TEST(Policy, CountsEachFileByItsLatestMark) {
  Policy policy;
  policy.mark(1, Kept::Ignored);
  policy.mark(1, Kept::TooLarge);
  policy.mark(2, Kept::Ignored);
  EXPECT_EQ(policy.kept(), (KeptCounts{.ignored = 1, .too_large = 1}));

  policy.mark(1, std::nullopt);
  EXPECT_EQ(policy.kept(), KeptCounts{.ignored = 1});
}

}  // namespace
}  // namespace vantorell_desktop_core::ignore
