/*
 * Checks how the service's names become local ones: encoded into a single path component, numbered
 * where siblings differ only in case or not at all, and found again whatever the case. The pure
 * functions are tested with tables of cases and random text. The Siblings tests work on database
 * rows, where each call of place writes the names it was given, and so decides what the next call
 * finds taken.
 */
#include "core/store/names.h"

#include <random>

#include "base/text.h"
#include "core/store/fixture.h"

namespace vantorell_desktop_core::names {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Items = std::vector<NamingItem>;
using Names = std::vector<std::string>;

std::string letters(std::size_t count) { return std::string(count, 'a'); }

Names names_of(const std::vector<AssignedName>& assigned) {
  Names names;
  for (const auto& each : assigned) names.push_back(each.name);
  return names;
}

// Joins between one and most_pieces pieces. The callers' generators have the default seed, so each
// run sees the same texts.
std::string random_text(std::mt19937& random, const Names& pieces, std::size_t most_pieces) {
  std::string text;
  for (auto count = 1 + random() % most_pieces; count > 0; --count) {
    text += pieces[random() % pieces.size()];
  }
  return text;
}

TEST(EncodeName, ReplacesWhatAFileSystemWouldRefuse) {
  // Long names are cut to 251 bytes: 247 + 4 for ".txt", 126 + 125 for the longest extension that
  // is kept. One byte more, and the extension is cut like other text: 200 + 1 + 50. A character is
  // never split: 250 letters and the three bytes of "€" leave the 250 letters. Device names get an
  // underscore, unless replacing their last character has already made them harmless, as with
  // "con.".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "_"},
      {".", "．"},
      {"..", "．．"},
      {"...", "..．"},
      {".hidden", ".hidden"},
      {"\"*/:<>?\\|", "＂＊／：＜＞？＼｜"},
      {"\0\x1F\x7F į"s, "␀␟\x7F į"},
      {"CON.txt", "_CON.txt"},
      {"con .txt", "_con .txt"},
      {"conın$", "_conın$"},
      {"COM¹.log", "_COM¹.log"},
      {"lpt0", "_lpt0"},
      {"COM10", "COM10"},
      {"LPT", "LPT"},
      {"con ", "con\u3000"},
      {"con.", "con．"},
      {letters(300) + ".txt", letters(247) + ".txt"},
      {letters(250) + "€", letters(250)},
      {letters(200) + "." + letters(124), letters(126) + "." + letters(124)},
      {letters(200) + "." + letters(125), letters(200) + "." + letters(50)},
  };
  for (const auto& [name, encoded] : cases) EXPECT_EQ(encode_name(name), encoded);
}

TEST(EncodeName, AlwaysGivesOnePathComponent) {
  // Includes bytes that are not UTF-8, an overlong form of the slash, and a piece so long that
  // three of them exceed 255 bytes.
  const Names pieces = {".", "..", "/", "\0"s, " ", "con", "\xFF", "\xC0\xAF", "€", letters(120)};
  std::mt19937 random;
  for (int i = 0; i < 3000; ++i) {
    const auto name = encode_name(random_text(random, pieces, 8));
    ASSERT_TRUE(!name.empty() && name != "." && name != ".." && name.size() <= 255) << name;
    ASSERT_TRUE(base::is_utf8(name) && !name.contains('/') && !name.contains('\0')) << name;
  }
}

TEST(ContentType, GoesByTheLastExtensionInAnyCase) {
  EXPECT_EQ(content_type("a.zip.MD"), "text/markdown");
  // A leading dot starts no extension, and an unknown last extension isn't passed over for a known
  // one before it.
  for (const auto* name : {".md", "md", "a.", "a.zip.gz"}) EXPECT_FALSE(content_type(name)) << name;
}

TEST(AssignWith, OldestKeepsTheNameAndOthersGetTheFirstFreeNumber) {
  const base::SystemTime early(1s);
  const base::SystemTime late(2s);
  const auto long_extension = "." + letters(124);
  // Each case has the items, the names already taken and the names expected in the order of the
  // items. In the second, the items without a time count as older than the one with a time, and id
  // "2" comes before "3", so "2" keeps "x". In the fourth, "É (3)" is taken, so the numbers given
  // are 2 and 4. In the last, the stem shrinks to make room for the number: 249 + 4 + 2 = 255
  // bytes.
  const std::vector<std::tuple<Items, std::set<std::string>, Names>> cases = {
      {{{"1", "report.TXT", late}, {"2", "Report.txt", early}},
       {},
       {"report (2).TXT", "Report.txt"}},
      {{{"1", "x", early}, {"3", "x"}, {"2", "x"}}, {}, {"x (3)", "x (2)", "x"}},
      {{{"1", "x"}, {"2", "x"}, {"3", "x (2)"}}, {}, {"x", "x (3)", "x (2)"}},
      {{{"1", "é"}, {"2", "É"}}, {"É", "É (3)"}, {"é (2)", "É (4)"}},
      {{{"1", "x" + long_extension}}, {"x" + long_extension}, {"x" + long_extension + " (2)"}},
      {{{"1", letters(251) + ".b"}}, {letters(251) + ".b"}, {letters(249) + " (2).b"}},
  };
  for (const auto& [items, taken, names] : cases) {
    EXPECT_EQ(names_of(assign_with(items, taken)), names);
  }
}

class Siblings : public Store {
 protected:
  /// Names the items and writes their rows, as the feed does.
  Names place(const Items& items) {
    const auto assigned = must(assign_sticky(*db, ids::kRoot, {}, items));
    for (const auto& [id, name] : assigned) put(id, name);
    return names_of(assigned);
  }

  void put(const std::string& id, const std::string& name) {
    auto row = file(id);
    row.local_name = name;
    add({row});
  }

  // Gives an empty string when there is no such child.
  std::string found(std::string_view name) {
    const auto child = must(find_child(*db, ids::kRoot, {}, name));
    return child ? child->local_name : "";
  }
};

TEST_F(Siblings, OwnNameBlocksOnlyTheOthers) {
  // The last two ask for the same name, so "5" gets "x" and "6" gets "x (2)".
  place({{"2", "notes.txt"}, {"3", "a"}, {"4", "b"}, {"5", "x"}, {"6", "x"}});

  EXPECT_EQ(place({{"1", "NOTES.txt"}, {"2", "Notes.txt"}}), (Names{"NOTES (2).txt", "Notes.txt"}));
  // Each asks for the name that the other still has in the database, so a swap within one call
  // gives numbers to both.
  EXPECT_EQ(place({{"3", "b"}, {"4", "a"}}), (Names{"b (2)", "a (2)"}));
  // "5" blocks the plain name for both. "x (2)" belongs to "6", so it blocks "0", which goes on to
  // 3, but not "6" itself.
  EXPECT_EQ(place({{"0", "X"}, {"6", "X"}}), (Names{"X (3)", "X (2)"}));
}

TEST_F(Siblings, NumberThatBecomesFreeIsUsedAgain) {
  // Placed one by one, they get "x" and then "x (2)" to "x (6)".
  for (const auto* id : {"1", "2", "3", "4", "5", "6"}) place({{id, "x"}});

  must(db->mark_removed("4"));
  EXPECT_EQ(place({{"7", "x"}, {"8", "x"}}), (Names{"x (4)", "x (7)"}));
  put("3", "renamed");
  EXPECT_EQ(place({{"9", "x"}}), Names{"x (3)"});
  // Deletes the row without the database's own methods, and still the number has to be noticed as
  // free.
  sql("DELETE FROM entries WHERE entry_id = '2'");
  EXPECT_EQ(place({{"10", "x"}}), Names{"x (2)"});
  EXPECT_FALSE(undone([&] {
    place({{"11", "x"}});
    place({{"12", "x"}});
  }));
  // The numbers 8 and 9, given within the undone batch, have to be free again.
  EXPECT_EQ(place({{"13", "x"}}), Names{"x (8)"});
}

TEST_F(Siblings, ChildIsFoundInTheFolderAndDriveAskedForAndOnlyWhileLive) {
  auto in_room = file("b");
  in_room.drive = "room";
  add({file("a", "elsewhere"), in_room, file("c")});
  must(db->mark_removed("c"));

  // In turn: in another folder, in another drive, removed, and a name that no child has.
  for (const auto* name : {"A", "B", "C", ""}) EXPECT_EQ(found(name), "");
  EXPECT_TRUE(must(find_child(*db, ids::kRoot, "room", "B")));
}

TEST_F(Siblings, SearchAgreesWithFoldingEveryName) {
  // Characters whose case mapping is irregular: the Kelvin sign, the dotted and dotless i, a
  // combining dot, the final sigma, the sharp s, digraphs with a title case, and letters outside
  // the basic plane.
  const Names pieces = {"k", "K", "\u212A", "i", "I", "İ", "\u0307", "ı", "σ", "ς",
                        "Σ", "ß", "ẞ",      "ǅ", "ǆ", "Ǆ", "𐐀",      "𐐨", "."};
  std::mt19937 random;
  std::set<std::string> names;
  while (names.size() < 500) names.insert(random_text(random, pieces, 3));
  std::map<std::string, std::string> first_by_fold;
  for (const auto& name : names) {
    put(name, name);
    // The set is walked in byte order and emplace keeps the first entry, so among names that fold
    // alike the smallest one is expected.
    first_by_fold.emplace(fold(name), name);
  }

  for (int i = 0; i < 3000; ++i) {
    const auto name = random_text(random, pieces, 3);
    // For a fold that no name has, the map gives an empty string, just as found does.
    ASSERT_EQ(found(name), first_by_fold[fold(name)]) << name;
  }
}

}  // namespace
}  // namespace vantorell_desktop_core::names
