/*
 * Checks how what the service sends becomes typed values: a status and a body become a
 * ClientError, and JSON becomes a record through decode_json, which takes an object by its keys or
 * an array by position. It also checks the way back, to_json and debug. In these tests must
 * unwraps a success, and error_of gives the text of a failure.
 */
#include <gmock/gmock.h>

#include "core/service/api.h"
#include "support/must.h"

namespace vantorell_desktop_core::api {
namespace {

using support::error_of;
using support::must;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

TEST(ClientError, StatusAndBodyChooseTheVariant) {
  constexpr auto kTooLarge =
      R"({"error":{"code":"E-CORE-INVALID","message":"it exceeds maximum file size 1"}})";
  // The status is looked at before the body: the same kTooLarge body means "too large" with 400
  // but "unauthorized" with 401. With 400 the message decides, since both bodies carry the same
  // code. A missing message still leaves the code readable, but one of the wrong type (5) loses
  // the code too, hence "forbidden ()".
  const std::tuple<std::uint16_t, const char*, const char*> cases[] = {
      {400, kTooLarge, "too large"},
      {400, R"({"error":{"code":"E-CORE-INVALID","message":"no"}})", "HTTP 400 E-CORE-INVALID: no"},
      {401, kTooLarge, "unauthorized"},
      {403, R"({"error":{"code":"E-RO"}})", "forbidden (E-RO)"},
      {403, R"({"error":{"code":"E-RO","message":5}})", "forbidden ()"},
      {404, "", "not found"},
      {412, "", "precondition failed"},
      {413, kTooLarge, "quota exceeded"},
      {500, "<html>", "HTTP 500 : "},
  };
  for (const auto& [status, body, text] : cases) {
    EXPECT_EQ(ClientError::from_status(status, body).text(), text) << body;
  }
}

TEST(Records, ShapeAloneTellsAGoneEntryFromALiveOne) {
  // The value of "gone" decides nothing. Entry "a" says false, but its numeric fileName doesn't
  // fit a live row, so it is read as FileGone. Entry "c" says "yes" and still fits FileChangeRow.
  const auto page = must(decode_json<FileChanges>(R"({"cursor":-1,"changes":[
      {"id":"a","updatedAt":1,"gone":false,"fileName":5},
      ["b",2,true],
      {"id":"c","updatedAt":3,"gone":"yes","fileName":"c.txt"}]})"));

  EXPECT_EQ(std::get<FileGone>(page.changes.at(0)).id, "a");
  EXPECT_EQ(std::get<FileGone>(page.changes.at(1)).id, "b");
  const auto& row = std::get<FileChangeRow>(page.changes.at(2));
  EXPECT_EQ(row.updated_at, 3);
  EXPECT_EQ(row.file.file_name, "c.txt");

  // Neither variant fits: updatedAt is absent, then the id is a number, then nothing is given at
  // all.
  for (const char* neither : {R"({"id":"a","gone":true})", R"({"id":1,"updatedAt":1})", "[]"}) {
    EXPECT_THAT(error_of(decode_json<FileChange>(neither)),
                StartsWith("decode: data did not match any variant of untagged enum FileChange"));
  }
}

TEST(Records, OneBadPartFailsTheWholeReply) {
  EXPECT_THAT(error_of(decode_json<Page<FileView>>(R"({"next":"x"})")),
              HasSubstr("missing field `data`"));
  EXPECT_THAT(error_of(decode_json<Page<FileView>>(R"({"data":null})")),
              HasSubstr("expected struct FileView"));
  // The outer array is the page and its first element is data. The empty object and the empty
  // array pass as views, so the third one causes the error.
  EXPECT_THAT(error_of(decode_json<Page<std::vector<FileView>>>(R"([[{},[],{"fileName":3}]])")),
              HasSubstr("invalid type: integer, expected a string"));
  EXPECT_THAT(error_of(decode_json<UploadResponse>("[true]")),
              HasSubstr("expected struct UploadResponse"));
}

TEST(Records, DeviceKeyIsWrittenWithAllItsKeysAndReadBack) {
  const auto key = must(decode_json<PairResult>(R"(["k","ada","s","team","*","R"])"));

  // Fields that the array left out are written as null, not dropped.
  EXPECT_EQ(key.to_json(), R"({"apiKey":"k","idTag":"ada","scope":"s","contextIdTag":"team",)"
                           R"("target":"*","access":"R","profile":null,"expiresAt":null})");
  EXPECT_EQ(must(decode_json<PairResult>(key.to_json())), key);
  EXPECT_TRUE(key.read_only());
}

TEST(Records, DebugTextsHideEverySecret) {
  for (const auto& text : {
           PairResult{.api_key = "hush", .id_tag = "shown"}.debug(),
           PairInit{.session_id = "shown", .secret = "hush", .code = "hush"}.debug(),
           ProxyToken{.token = "hush", .roles = {{"shown"}}}.debug(),
           must(ApiClient::for_id_tag("shown", "hush")).debug(),
       }) {
    EXPECT_THAT(text, AllOf(HasSubstr("shown"), HasSubstr("<redacted>"), Not(HasSubstr("hush"))));
  }
}

}  // namespace
}  // namespace vantorell_desktop_core::api
