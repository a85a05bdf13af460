/*
 * Checks the text helpers for UTF-8, letter case, trimming, quoting and decimal numbers, and
 * path_below() for paths.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include "base/path.h"

namespace base {
namespace {

TEST(Text, InvalidUtf8IsFoundAndReplaced) {
  EXPECT_TRUE(is_utf8("a€😀"));
  // In turn: a byte that UTF-8 never uses, an overlong form, a surrogate, and a character cut
  // short.
  for (const auto* bytes : {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "a\xE2\x82"}) {
    EXPECT_FALSE(is_utf8(bytes)) << quote(bytes);
  }
  EXPECT_EQ(lossy_utf8("é\xE2\x82z"), "é\uFFFDz");
}

TEST(Text, CutNeverSplitsACharacter) {
  // The € takes bytes two to four, so a limit of 3 falls inside it and the cut moves back to "a".
  EXPECT_EQ(cut_utf8("a€b", 3), "a");
  EXPECT_EQ(cut_utf8("a€b", 4), "a€");
}

TEST(Text, CaseAndWhiteSpaceFollowUnicode) {
  EXPECT_EQ(to_lower("ÄB.TXT"), "äb.txt");
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_ascii_lower("ÄB"), "Äb");
  EXPECT_EQ(trim("\u3000\t a b\u00A0\r\n"), "a b");
  EXPECT_EQ(trim(" \n"), "");
}

TEST(Text, QuoteEscapesWhatWouldMislead) {
  EXPECT_EQ(quote("a\"\\\t\n\x1b é"), R"("a\"\\\t\n\u{1b} é")");
}

TEST(Text, DecimalMustBeWholeAndFit) {
  EXPECT_EQ(parse_decimal<int>("+12"), 12);
  EXPECT_EQ(parse_decimal<int>("-12"), -12);
  // The last number is one more than a 32-bit int can hold.
  for (const auto* text : {"", "+", "+-1", "++1", "12x", " 1", "2147483648"}) {
    EXPECT_FALSE(parse_decimal<int>(text)) << text;
  }
}

TEST(Path, BelowComparesWholeComponents) {
  EXPECT_EQ(path_below("/a/b/", "/a/b/c/d"), Path("c/d"));
  // Equal paths give an empty path, which is a result; "/a/bc" merely begins with the same text
  // and gives none.
  EXPECT_EQ(path_below("/a/b", "/a/b/"), Path());
  EXPECT_EQ(path_below("/a/b/", "/a/b"), Path());
  EXPECT_FALSE(path_below("/a/b", "/a/bc"));
  EXPECT_FALSE(path_below("/a/b", "/a"));
}

}  // namespace
}  // namespace base
