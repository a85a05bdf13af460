/*
 * Fixes the wire format between clients and the running program: one JSON value per line, for
 * requests and for replies. Requests are encoded, decoded and encoded again, so both directions
 * are held to the same text, and malformed lines are held to their error messages. Clients may
 * depend on these exact lines, so a changed expectation here is a change of protocol.
 */
#include "core/control/ipc.h"

#include <gmock/gmock.h>

#include "support/must.h"

namespace vantorell_desktop_core::ipc {
namespace {

using support::error_of;
using support::must;
using testing::HasSubstr;

/// The request that `line` holds, as our own clients write it.
std::string reworded(std::string_view line) { return must(encode(must(decode_request(line)))); }

TEST(Ipc, EveryRequestHasItsLine) {
  // The expected lines are raw strings, so `\n` in the pin path is a backslash and an `n` on the
  // wire, while é travels unescaped.
  const std::pair<Request, std::string> cases[] = {
      {Mount{"ada", "/m", "off"},
       R"({"cmd":"mount","account":"ada","mountpoint":"/m","mode":"off"})"},
      {Unmount{"2", true}, R"({"cmd":"unmount","target":"2","discard":true})"},
      {Status{}, R"({"cmd":"status"})"},
      {Pause{"1"}, R"({"cmd":"pause","id":"1"})"},
      {Resume{"1"}, R"({"cmd":"resume","id":"1"})"},
      {Pin{"/m/é\n\"\\"}, R"({"cmd":"pin","path":"/m/é\n\"\\"})"},
      {Unpin{"/m/a"}, R"({"cmd":"unpin","path":"/m/a"})"},
      {Versions{"/m/a"}, R"({"cmd":"versions","path":"/m/a"})"},
      {Restore{"/m/a", "v1", true},
       R"({"cmd":"restore","path":"/m/a","version":"v1","as_copy":true})"},
  };
  for (const auto& [request, line] : cases) {
    EXPECT_EQ(must(encode(request)), line + '\n');
    // Decoding is checked by encoding the result again: a field that was lost or swapped would
    // show up as a different line.
    EXPECT_EQ(reworded(line + '\n'), line + '\n');
  }
  // JSON is UTF-8 text, so a path with other bytes cannot be sent and must fail here instead of
  // reaching the other side altered.
  EXPECT_EQ(error_of(encode(Pin{"/m/\xff"})), "path contains invalid UTF-8 characters");
}

TEST(Ipc, RequestMayBeWrittenInOtherWays) {
  // In turn: fields in any order with an unknown one skipped, even though its value is nested; an
  // array holding the command and then its fields by position; and trailing white space, including
  // U+2003, which JSON itself does not count as such.
  for (const char* line : {R"( {"id":"1","path":[{}],"cmd":"pause"})", R"(["pause","1"])",
                           "{\"cmd\":\"pause\",\"id\":\"1\"}\u2003\r\n"}) {
    EXPECT_EQ(reworded(line), must(encode(Pause{"1"}))) << line;
  }
  EXPECT_EQ(reworded(R"(["status"])"), must(encode(Status{})));
}

TEST(Ipc, MalformedRequestSaysWhatIsWrong) {
  // Command names are matched by case, and strings do not stand in for booleans or numbers for
  // strings. The length of an array counts the fields after the command, so `["mount","a"]` has
  // length 1 and `["pin","a","b"]` length 2.
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value"},
      {"1", "expected internally tagged enum Request"},
      {"{}", "missing field `cmd` at line 1 column 2"},
      {R"({"cmd":"status"} x)", "trailing characters"},
      {R"({"cmd":"status","cmd":"status"})", "duplicate field `cmd`"},
      {R"({"cmd":1})", "invalid type: "},
      {R"({"cmd":"Status"})",
       "unknown variant `Status`, expected one of `mount`, `unmount`, `status`, `pause`, "
       "`resume`, `pin`, `unpin`, `versions`, `restore`"},
      {R"({"cmd":"pause","id":1})", "invalid type: "},
      {R"({"cmd":"pause","id":"1","id":"2"})", "duplicate field `id`"},
      {R"({"cmd":"unmount","target":"1"})", "missing field `discard`"},
      {R"({"cmd":"unmount","target":"1","discard":"true"})", "invalid type: "},
      {R"(["mount","a"])",
       "invalid length 1, expected struct variant Request::Mount with 3 elements"},
      {R"(["pin","a","b"])", "invalid length 2, expected "},
  };
  for (const auto& [line, reason] : cases) {
    const auto request = decode_request(line);
    // Fatal for the test, because error() on the next line has a meaning only when decoding
    // failed.
    ASSERT_THAT(error_of(request), HasSubstr(reason)) << line;
    EXPECT_EQ(request.error().kind(), base::IoError::Kind::InvalidData);
  }
}

TEST(Ipc, ReplyOfSeveralLinesTravelsAsOne) {
  // Line breaks inside the text are escaped, which leaves the final one as the sole raw line
  // break. A reader can therefore take everything up to it as one reply.
  EXPECT_EQ(encode(Reply{Reply::Kind::Ok, "1\toff\n2"}), "{\"Ok\":\"1\\toff\\n2\"}\n");
  EXPECT_EQ(encode(Reply{Reply::Kind::Err, "no"}), "{\"Err\":\"no\"}\n");

  const Reply refusal = must(decode_reply("{\"Err\":\"a\\nb\"}\n"));
  EXPECT_EQ(refusal.kind, Reply::Kind::Err);
  EXPECT_EQ(refusal.text, "a\nb");
  // A reply is an object with exactly one of the keys `Ok` and `Err`, spelled so, and a string as
  // its value. These break that rule by having no key, no object, a number, the wrong case, and
  // both keys.
  for (const char* line :
       {"{}", R"("Ok")", R"({"Ok":1})", R"({"ok":""})", R"({"Ok":"","Err":""})"}) {
    EXPECT_FALSE(decode_reply(line)) << line;
  }
}

}  // namespace
}  // namespace vantorell_desktop_core::ipc
