/*
 * Checks the JSON reader and writer. Note and Command are sample types: decode() turns a document
 * into one of them through the read() overload for that type, which lists its fields or picks a
 * variant by its tag. Other tests look at the tree that parse() builds, at the exact wording of
 * refusals, at the nesting limit and at the escaping done by Object. Most messages are compared
 * only by their beginning, since the position follows.
 */
#include <array>

#include <gmock/gmock.h>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "support/must.h"

namespace base::json {
namespace {

using namespace std::string_literals;
using support::error_of;
using support::must;
using testing::StartsWith;

// `size` may be null or absent and `seen` may be absent, which leaves it false; `name` and `stamp`
// must be there.
struct Note {
  std::string name;
  std::optional<std::uint64_t> size;
  std::int64_t stamp = 0;
  bool seen = false;
};

Status read(const Value& value, Note& note) {
  // The order of this list matters: a record written as an array is matched to it by position.
  return read_record(value, "struct Note",
                     {required("name", note.name), optional("size", note.size),
                      required("stamp", note.stamp), optional("seen", note.seen)});
}

struct Command {
  std::size_t verb = 0;
  std::string id;
};

Status read(const Value& value, Command& command) {
  constexpr std::array<std::string_view, 2> kVerbs = {"pause", "resume"};
  // TRY passes a failure on to the caller. On success `index` is the verb's position in kVerbs, so
  // "resume" gives 1, and `content` is what the remaining fields are read from.
  const auto variant = TRY(variant_by_tag(value, "enum Command", "cmd", kVerbs));
  command.verb = variant.index;
  return read_record(variant.content, "a verb", {required("id", command.id)});
}

// Nests arrays `depth` levels deep: 2 gives "[[]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Json, ReadsARecordByKeyOrByPositionAndSkipsWhatItDoesNotKnow) {
  // Keys are compared exactly, so "Name" is unknown and skipped, and an unknown key may even come
  // twice. An escaped key is decoded before it is compared. Both integers lie at the very end of
  // their ranges.
  const auto note = must(decode<Note>(
      R"( {"Name":1, "stamp":-9223372036854775808, "x":{"name":[]}, "x":null, "seen":true,
           "n\u0061me":"caf\u00e9", "size":18446744073709551615} )"));
  EXPECT_EQ(note.name, "café");
  EXPECT_EQ(note.size, UINT64_MAX);
  EXPECT_EQ(note.stamp, INT64_MIN);
  EXPECT_TRUE(note.seen);

  // Three elements are enough, because only the optional last field is left out.
  const auto positional = must(decode<Note>(R"(["a", null, 7])"));
  EXPECT_EQ(positional.size, std::nullopt);
  EXPECT_EQ(positional.stamp, 7);
}

TEST(Json, SaysWhyADocumentIsRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "missing field `name` at line 1 column 2"},
      {"{\n \"name\": null}", "invalid type: null, expected a string at line 2 column 13"},
      {R"({"size":null,"size":1})", "duplicate field `size`"},
      {R"({"size":5.0})", "invalid type: floating point, expected u64"},
      {R"({"size":5e0})", "invalid type: floating point, expected u64"},
      {R"({"size":"5"})", "invalid type: string, expected u64"},
      {R"({"size":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"size":18446744073709551616})", "invalid value: integer"},
      {R"({"stamp":9223372036854775808})", "invalid value: integer"},
      {R"({"seen":1})", "invalid type: integer, expected a boolean"},
      {R"("secret")", "invalid type: string, expected struct Note at"},
      {R"(["a",1])", "invalid length 2, expected struct Note with 4 elements"},
      {R"(["a",1,2,true,0])", "invalid length 5, expected struct Note with 4 elements"},
      {R"(["a",1,2] x)", "trailing characters"},
      {"[\"a\",1,2]\0"s, "trailing characters"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"name":"secret)", "EOF while parsing a value at"},
      {R"({"name":"a",})", "malformed JSON at"},
      {"{\"name\":\"\xFF\"}", "malformed JSON at"},
      {R"({"name":"\ud800"})", "malformed JSON at"},
  };
  for (const auto& [document, reason] : cases) {
    EXPECT_THAT(error_of(decode<Note>(document)), StartsWith(reason)) << document;
  }
}

TEST(Json, OnlySkippedMembersMayNestWithoutLimit) {
  // An unknown member of a plain record is skipped whatever its depth; going one call deeper for
  // each of 200,000 levels could exhaust the stack.
  const auto note = must(decode<Note>(R"({"x":)" + nested(200'000) + R"(,"name":"a","stamp":1})"));
  EXPECT_EQ(note.name, "a");

  const auto command = [](std::size_t depth) {
    return decode<Command>(R"({"cmd":"pause","id":"1","x":)" + nested(depth) + "}");
  };
  // The object itself counts as one level: 126 arrays inside it make 127 and pass, 127 make 128
  // and are refused.
  EXPECT_TRUE(command(126));
  EXPECT_THAT(error_of(command(127)), StartsWith("recursion limit exceeded"));
}

TEST(Json, WhatNestsBeyondTheLimitTakesItsKeyAlong) {
  // The member `k` is left out. The 5 after its object is an element of an array: it has no key.
  const auto parsed = parse(std::string(126, '[') + R"({"k":[[]]},5)" + std::string(126, ']'));
  ASSERT_TRUE(parsed);
  // The object sits at level 127 inside 126 arrays, so the value of `k` begins at level 128, past
  // the limit. The walk down follows first elements and stops at the array that holds the object
  // and the 5.
  const Value* innermost = &*parsed;
  while (innermost->items.front().kind == Value::Kind::Array) innermost = &innermost->items.front();

  ASSERT_EQ(innermost->items.size(), 2);
  EXPECT_TRUE(innermost->items.front().too_deep);
  EXPECT_EQ(innermost->items.back().text, "5");
  // The key `k` was read before its value was dropped and must not stick to the next value.
  EXPECT_EQ(innermost->items.back().key, "");
}

TEST(Json, FindsATagAmongTheKeysOrAsTheFirstElement) {
  // The tag may stand behind other keys, but in an array it has to come first.
  for (const char* document : {R"({"id":"2","cmd":"resume"})", R"(["resume","2"])"}) {
    const auto command = must(decode<Command>(document));
    EXPECT_EQ(command.verb, 1);
    EXPECT_EQ(command.id, "2");
  }
  EXPECT_THAT(error_of(decode<Command>(R"({"cmd":"Pause"})")),
              StartsWith("unknown variant `Pause`, expected one of `pause`, `resume`"));
  EXPECT_THAT(error_of(decode<Command>("[]")), StartsWith("missing field `cmd`"));
}

TEST(Json, WritesOneLineAndEscapesOnlyWhatItMust) {
  EXPECT_EQ(Object().str(), "{}");
  EXPECT_EQ(
      Object().text("z", "\"\\\b\f\n\r\t\x1F/é\xFF").text("a", std::nullopt).flag("b", true).str(),
      R"({"z":"\"\\\b\f\n\r\t\u001f/é)"
      "\uFFFD"
      R"(","a":null,"b":true})");
}

}  // namespace
}  // namespace base::json
