/*
 * Drives ApiClient against the development service and checks both ends: what the client returns
 * and what the service holds or was sent. The first tests need no service and cover how a host or
 * identity becomes an origin, since the key is sent there. The others share the fixture's service,
 * client and stop token; those on request form read back the last request the service recorded,
 * and those on failures set the service to answer badly first.
 */
#include "core/service/fixture.h"

namespace vantorell_desktop_core {
namespace {

using dev_service::Tree;
using std::nullopt;

using Api = WithService;

TEST(Hosts, AreNormalisedAndNeedTlsUnlessOnLoopback) {
  constexpr auto kRefused = "decode: https required (http only for loopback)";
  const std::pair<const char*, const char*> cases[] = {
      {"localhost:8080", "https://localhost:8080"},
      {"HTTPS://Example.COM:443/base", "https://example.com"},
      {"Bücher.example", "https://xn--bcher-kva.example"},
      {"http://LocalHost", "http://localhost"},
      {"http://127.9:81", "http://127.0.0.9:81"},
      {"http://[0:0::1]", "http://[::1]"},
      {"http://10.0.0.1", kRefused},
      {"http://127.0.0.evil", kRefused},
      {"http://localhost@evil.example", kRefused},
      {"http://[::ffff:127.0.0.1]", kRefused},
      {"ftp://localhost", kRefused},
  };
  for (const auto& [host, outcome] : cases) {
    const auto client = ApiClient::make(host, nullopt);
    // The second column holds an origin or an error, whichever the host leads to.
    EXPECT_EQ(client ? client->origin() : error_of(client), outcome) << host;
  }
  EXPECT_THAT(error_of(ApiClient::make("", nullopt)), StartsWith("decode: invalid host : "));
}

TEST(Hosts, AnIdentityCannotSteerItsKeyToAnotherHost) {
  EXPECT_EQ(must(ApiClient::for_id_tag("ada.example", "k")).origin(), "https://ax-q.ada.example");
  // The identity becomes part of a host name, so characters that end or split a host in a URL must
  // not pass: `@` would turn what precedes it into a user name, while `/`, `:` and `#` would start
  // a path, port or fragment.
  for (const char* id_tag : {"", "a@evil", "a/b", "a:1", "a%2e", "a#", "a\u00A0b"}) {
    EXPECT_THAT(error_of(ApiClient::for_id_tag(id_tag, "k")), StartsWith("decode: invalid id tag"));
  }
  // The tab is shown escaped, so that a message never carries a raw control character from the
  // identity.
  EXPECT_EQ(error_of(ApiClient::for_id_tag("a\tb", "k")), R"(decode: invalid id tag "a\tb")");
  // `|` passes the check of the identity and is caught by the later one of the host, which
  // explains the different message.
  EXPECT_EQ(error_of(ApiClient::for_id_tag("a|b", "k")),
            R"(decode: invalid host ax-q.a|b: the host holds "|")");
  // `%25` decodes to a percent sign, and the second name also needs conversion from Unicode. A
  // forbidden character must be found in both cases.
  for (const char* host : {"a%25b.example", "Bücher|x.example"}) {
    EXPECT_THAT(error_of(ApiClient::make(host, "k")), StartsWith("decode: invalid host ")) << host;
  }
}

TEST_F(Api, AFileIsUploadedReplacedRestoredAndTrashed) {
  const auto docs = Parent::Id{must(client.mkdir(kHome, "docs", stop)).id};
  const auto file = must(client.upload_new("file", docs, "a b&é.txt", nullopt, "one", stop)).file;
  EXPECT_EQ(must(client.get_entry(file.id, stop)).size, 3);

  // The content id states which content the caller means to replace. This call succeeds and
  // changes it on the service, so the next one, with the same id from the upload, is stale and
  // must not overwrite "two".
  must(client.replace(file.id, *file.content_id, "text/plain", "two", nullopt, stop));
  EXPECT_EQ(error_of(client.replace(file.id, *file.content_id, nullopt, "late", nullopt, stop)),
            "precondition failed");
  EXPECT_EQ(service.tree(), (Tree{{"docs/", ""}, {"docs/a b&é.txt", "two"}}));

  // The replaced content "one" has become a version. Duplicating it makes a separate file and
  // leaves the current one alone.
  const auto version = must(client.list_versions(file.id, stop)).at(0).file_id;
  EXPECT_EQ(service.content(must(client.duplicate_from_version(file.id, version, stop)).id), "one");
  // Asks the service for the present content id, as `file` still holds the one from the upload.
  must(client.restore_version(file.id, version, service.entry(file.id).content_id, stop));
  // Renames and moves in a single request: from docs/ to the top level, hence "/b.txt" below.
  must(client.patch(file.id, "b.txt", kHome, stop));
  EXPECT_EQ(service.content("/b.txt"), "one");

  must(client.trash(file.id, stop));
  EXPECT_FALSE(service.exists("/b.txt"));
  must(client.restore_trashed(file.id, docs.id, stop));
  EXPECT_TRUE(service.exists("/docs/b.txt"));

  // Comes last, because the client's own key stops being valid here.
  must(client.self_revoke(stop));
  EXPECT_TRUE(service.valid_keys().empty());
}

TEST_F(Api, ListingsArePagedAndTheFeedShowsWhatIsGone) {
  // Three files at two per page make a full page with a cursor, then a page of one without a
  // cursor, which marks the end.
  service.configure({.page_size = 2});
  service.add_room("team");
  for (const char* path : {"~team/a", "~team/b", "~team/c"}) service.put(path, "x");
  EXPECT_EQ(must(client.list_channels(stop)).at(0).name, "team");
  const Parent team = Parent::Root{"@ada.example~team"};

  const auto first = must(client.list_children(team, nullopt, stop));
  const auto second = must(client.list_children(team, first.next, stop));
  EXPECT_EQ(first.data.size(), 2);
  EXPECT_EQ(second.data.size(), 1);
  EXPECT_EQ(second.next, nullopt);

  // Puts the default page size back before the feed is read, where the trashing must be the last
  // change.
  service.configure({});
  const auto gone = service.trash("~team/a");
  const auto feed = must(client.file_changes("~team", 0, nullopt, nullopt, stop));
  EXPECT_EQ(std::get<api::FileGone>(feed.changes.back()).id, gone);
}

TEST_F(Api, RequestsHaveExactlyTheFormThatTheServiceExpects) {
  const Parent room = Parent::Root{"a room"};
  const Parent folder = Parent::Id{"f"};
  // The call is made while the argument is evaluated, so its request is already recorded when the
  // body runs. The result is ignored on purpose: ids such as "f" and "i" need not exist for the
  // request to be checked.
  const auto sent = [&](const auto& /*result*/) {
    const auto request = last_request();
    return fmt::format("{} {}?{} {}", request.method, request.path, request.query, request.body);
  };

  EXPECT_EQ(sent(client.probe(kHome, stop)), "GET /api/files?limit=1&parentId=__root__&channel= ");
  // A raw `+` in a query would be read as a space, which would corrupt the cursor.
  EXPECT_EQ(sent(client.list_children(folder, "a+=", stop)),
            "GET /api/files?limit=200&parentId=f&cursor=a%2B%3D ");
  EXPECT_EQ(sent(client.file_changes("~r", -5, "a", 9, stop)),
            "GET /api/file-changes?root=%7Er&since=-5&after=a&limit=9 ");
  // The id must remain a single path segment. With its slash escaped, the leading `..` cannot
  // climb to another address.
  EXPECT_EQ(sent(client.trash("../a %?#", stop)), "DELETE /api/files/..%2Fa%20%25%3F%23? ");
  EXPECT_EQ(sent(client.mkdir(room, "n", stop)),
            R"(POST /api/files? {"channel":"a room","fileName":"n","fileTp":"FLDR"})");
  // A move to the top level needs explicit nulls, since a field that is left out means no change;
  // the absent name shows that. The move into a folder below sends only the parent.
  EXPECT_EQ(sent(client.patch("i", nullopt, kHome, stop)),
            R"(PATCH /api/files/i? {"channel":null,"parentId":null})");
  EXPECT_EQ(sent(client.patch("i", "n", folder, stop)),
            R"(PATCH /api/files/i? {"fileName":"n","parentId":"f"})");
  EXPECT_EQ(sent(client.restore_trashed("i", nullopt, stop)), "POST /api/files/i/restore? {}");

  // In a query a space is written as `+`, unlike the `%20` in the path above. Without a given type
  // the content is sent as plain bytes.
  EXPECT_EQ(sent(client.upload_new("p", room, "n", nullopt, "", stop)),
            "POST /api/uploads/p?name=n&channel=a+room ");
  EXPECT_EQ(last_request().headers["content-type"], "application/octet-stream");
  EXPECT_EQ(last_request().headers["user-agent"], "vantorell-desktop/0.1.0");

  // The base path is kept in front of each route, and its final slash does not double. This client
  // has no key and the call neither body nor content id, so none of the three headers may appear.
  const auto below = must(ApiClient::make(service.address() + "/base/", nullopt));
  EXPECT_EQ(sent(below.restore_version("i", "v", nullopt, stop)),
            "POST /base/api/files/i/versions/v/restore? ");
  for (const char* name : {"authorization", "content-type", "if-match"}) {
    EXPECT_FALSE(last_request().headers.contains(name)) << name;
  }
}

TEST_F(Api, AnIdThatIsEmptyOrOfDotsIsRefusedBeforeAnythingIsSent) {
  // Escaping leaves dots as they are, and URL handling may resolve `.` and `..` away, so the
  // request could hit another address. An empty id would likewise address something other than one
  // file. The unchanged count proves that the refusal is local.
  const auto before = service.requests().size();
  EXPECT_EQ(error_of(client.trash("..", stop)), R"(decode: invalid path segment "..")");
  EXPECT_EQ(error_of(client.get_entry(".", stop)), R"(decode: invalid path segment ".")");
  EXPECT_EQ(error_of(client.restore_version("i", "..", nullopt, stop)),
            R"(decode: invalid path segment "..")");
  EXPECT_EQ(error_of(client.trash("", stop)), R"(decode: invalid path segment "")");
  EXPECT_EQ(error_of(client.get_entry("", stop)), R"(decode: invalid path segment "")");
  EXPECT_EQ(service.requests().size(), before);
}

TEST_F(Api, RepliesThatAreNotTheRecordBecomeErrors) {
  // A redirect is not followed but reported like any other unexpected status.
  service.fail(route::kList, 302);
  EXPECT_EQ(error_of(client.probe(kHome, stop)), "HTTP 302 : ");

  service.fail(route::kList, 200, "<html>");
  EXPECT_EQ(error_of(client.probe(kHome, stop)), "decode: malformed JSON at line 1 column 1");

  service.cut(route::kList, Moment::MidBody);
  EXPECT_THAT(error_of(client.probe(kHome, stop)), StartsWith("network: "));

  // The reply to a missing file is cut off as well, yet the status has arrived by then and decides
  // the outcome; an incomplete error body must not turn "not found" into a network error.
  service.cut(route::kMetadata, Moment::MidBody);
  EXPECT_EQ(error_of(client.get_entry("missing", stop)), "not found");
}

}  // namespace
}  // namespace vantorell_desktop_core
