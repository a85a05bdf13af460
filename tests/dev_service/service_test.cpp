/*
 * Tests the development service over real HTTP: its feed, its refusals, and answers that are cut
 * or held. A small libcurl client sends each request with its key and returns status and body
 * unjudged, with status 0 where no complete answer came. The fixture joins a service to a test
 * clock and issues keys with chosen grants. Two tests stand apart from it, as one destroys the
 * service while requests are open and the other runs the executable as a child process.
 */
#include "dev_service/service.h"

#include <csignal>
#include <future>

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "base/owned.h"
#include "support/child.h"
#include "support/eventually.h"
#include "support/test_clock.h"

namespace dev_service {
namespace {

using nlohmann::json;
using testing::ElementsAre;
using testing::IsEmpty;
using Lines = std::vector<std::string>;

constexpr long kNoReply = 0;
constexpr const char* kJson = "content-type: application/json";

struct Response {
  long status = kNoReply;
  std::string body;

  // Parses anew on each call. It throws if the body is not JSON, as with the empty body of a
  // request without a reply; an object without `data` gives null.
  json data() const { return json::parse(body)["data"]; }
};

/// Bare libcurl on one connection.
class Http {
 public:
  Http(std::string address, const std::string& bearer)
      : address_(std::move(address)), authorization_("authorization: Bearer " + bearer) {}

  void trust(std::string certificate) {
    // CURL_BLOB_COPY makes libcurl keep its own copy, since `certificate` ends with this function.
    // The option stays set for later requests on the handle.
    curl_blob blob{certificate.data(), certificate.size(), CURL_BLOB_COPY};
    curl_easy_setopt(curl_.get(), CURLOPT_CAINFO_BLOB, &blob);
  }

  Response send(const std::string& method, const std::string& target, const std::string& body = {},
                const Lines& headers = {kJson}) {
    // libcurl keeps only a pointer to this list, so it may be freed only after the transfer.
    curl_slist* list = curl_slist_append(nullptr, authorization_.c_str());
    for (const auto& header : headers) list = curl_slist_append(list, header.c_str());

    Response response;
    CURL* const curl = curl_.get();
    curl_easy_setopt(curl, CURLOPT_URL, (address_ + "/api/" + target).c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    // Unlike the URL, the body is not copied by libcurl; `body` outlives the transfer, so the
    // pointer stays good.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    // Setting POSTFIELDS has switched the handle to POST, even for an empty body. This must come
    // after it to send no body, while CUSTOMREQUEST still supplies the method, so a DELETE goes
    // out as DELETE.
    if (body.empty()) curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // Handles run on several threads at once, where libcurl must not use signals for timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    // The status is read only after a complete transfer. An answer cut in mid-body has already
    // sent its status line, yet stays kNoReply here.
    if (curl_easy_perform(curl) == CURLE_OK) {
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    }
    curl_slist_free_all(list);
    return response;
  }

 private:
  // libcurl passes the bytes, an element size that is always 1, their number and the WRITEDATA
  // pointer. Returning anything but `size` would abort the transfer.
  static std::size_t append(char* bytes, std::size_t, std::size_t size, std::string* body) {
    body->append(bytes, size);
    return size;
  }

  std::string address_;
  std::string authorization_;
  // One handle serves all requests of a client, which lets libcurl reuse the open connection.
  base::Owned<CURL, curl_easy_cleanup> curl_{curl_easy_init()};
};

class DevService : public testing::Test {
 protected:
  Http client(Grant grant = {}) {
    return {service.address(), service.issue_key(std::move(grant)).api_key};
  }

  /// Makes the changes in a second of their own, and reads that second's feed page by page.
  Lines feed_of(Http& http, const std::string& root, const std::function<void()>& changes) {
    // `since` counts whole seconds, so a fresh second keeps earlier changes out of the result.
    clock.advance(std::chrono::seconds(1));
    changes();
    Lines rows;
    auto position = std::to_string(base::since_epoch<std::chrono::seconds>(clock.wall_time()));
    for (;;) {
      const auto page = http.send("GET", "file-changes?root=" + root + "&since=" + position).data();
      for (const auto& row : page["changes"]) {
        const auto name = service.entry(row["id"].get<std::string>()).name;
        rows.push_back(row.contains("gone") ? "gone " + name : name);
      }
      if (page["next"].is_null()) return rows;
      // This goes into the query as it is and so carries a second parameter: cursor 17 and next
      // "x" give `since=17&after=x`.
      position = page["cursor"].dump() + "&after=" + page["next"].get<std::string>();
    }
  }

  // Stands before the service, which is built on it and must be destroyed first.
  support::TestClock clock;
  Service service{clock};
};

TEST_F(DevService, FeedTellsOfEveryEntryThatLeavesOrEntersIt) {
  // Three rows then take two pages, so `feed_of` has to follow `next`.
  service.configure({.page_size = 2});
  service.put("/in/a/b/c", "content");
  const auto a = service.id("/in/a");
  const auto in = service.id("/in");
  auto whole = client();
  auto part = client({.target = "/in"});

  // The client sees only `/in`, so a move out of it looks like a removal, and everything below `a`
  // needs its own row.
  EXPECT_THAT(feed_of(part, in, [&] { service.move(a, "/"); }),
              ElementsAre("gone a", "gone b", "gone c"));
  EXPECT_THAT(feed_of(part, in, [&] { service.put("/a/b/c", "unseen"); }), IsEmpty());
  EXPECT_THAT(feed_of(part, in, [&] { service.move(a, in); }), ElementsAre("a", "b", "c"));
  // This client sees both ends of the move. Only `a` has a new parent, so `b` and `c` get no rows.
  EXPECT_THAT(feed_of(whole, "__root__", [&] { service.move(a, "/"); }), ElementsAre("a"));

  EXPECT_THAT(feed_of(whole, "__root__", [&] { service.trash(a); }),
              ElementsAre("gone a", "gone b", "gone c"));
  EXPECT_EQ(service.trashed(), (Tree{{"a/", ""}, {"a/b/", ""}, {"a/b/c", "unseen"}}));
  EXPECT_THAT(feed_of(whole, "__root__", [&] { service.restore(a); }), ElementsAre("a", "b", "c"));
}

TEST_F(DevService, RefusesWhatACorrectClientWouldNotSend) {
  service.add_room("team");
  // Seven bytes long, so the range 7-9 below starts just past the last byte, which is number 6.
  const auto file = "files/" + service.put("/a/b/file", "content");
  const auto folder = "files/" + service.id("/a");
  const auto into = [&](Where where) { return json{{"parentId", service.mkdir(where)}}.dump(); };

  const struct {
    const char* mistake;
    Grant grant;
    std::string method, target, body;
    Lines headers;
    long status;
  } cases[] = {
      {"read-only", {.access = "R"}, "DELETE", file, "", {}, 403},
      {"beyond the target", {.target = "~team"}, "GET", file, "", {}, 403},
      {"no proxy token", {.context_id_tag = "org.example"}, "GET", file, "", {}, 403},
      {"unknown parent", {}, "POST", "uploads/standard?name=n&parentId=local%3A1", "x", {}, 404},
      {"cycle", {}, "PATCH", folder, into("/a/b"), {kJson}, 400},
      {"across rooms", {.target = "*"}, "PATCH", file, into("~team/x"), {kJson}, 403},
      {"unknown key", {}, "PATCH", file, R"({"name":"n"})", {kJson}, 400},
      {"no condition", {}, "PUT", file + "/content", "x", {}, 400},
      {"stale base", {}, "PUT", file + "/content", "x", {R"(if-match: "old")"}, 412},
      {"beyond the end", {}, "GET", file, "", {"range: bytes=7-9"}, 416},
  };
  // Taken after the table, because building the table calls `into`, which makes folders.
  const auto before = service.tree();
  for (const auto& [mistake, grant, method, target, body, headers, status] : cases) {
    EXPECT_EQ(client(grant).send(method, target, body, headers).status, status) << mistake;
  }
  EXPECT_EQ(Http(service.address(), "guessed").send("GET", file).status, 401);
  EXPECT_EQ(service.tree(), before);
}

TEST_F(DevService, CutOnAReusedConnectionReachesTheCaller) {
  auto http = client();
  const auto upload = [&](const std::string& name) {
    return http.send("POST", "uploads/standard?name=" + name, "x").status;
  };
  for (const auto moment : {Moment::Before, Moment::After, Moment::MidBody}) {
    // Leaves an open connection behind for the upload to reuse.
    ASSERT_EQ(http.send("GET", "channels").status, 200);
    service.cut(route::kUpload, moment);
    EXPECT_EQ(upload("same"), kNoReply);
  }
  // Each round has one connection: the GET opens it, the upload reuses it and the cut ends it. The
  // count of three uploads shows that libcurl did not silently resend one, as it may when a reused
  // connection dies before an answer.
  EXPECT_EQ(service.connections(), 3);
  EXPECT_EQ(service.count(route::kUpload), 3);
  // The cut before the request was carried out left nothing; the other two came after it, hence
  // two entries.
  EXPECT_EQ(service.tree(), (Tree{{"same", "x"}, {"same#2", "x"}}));
}

TEST_F(DevService, ServesOthersOverTlsWhileManyDownloadsAreHeld) {
  const auto certificate = service.serve_tls({"127.0.0.1"});
  // The file is put once, when the lambda is made. Each call then uses its own client, key and
  // connection.
  const auto download = [&, file = service.put("/file", "0123456789")] {
    Http http(fmt::format("https://127.0.0.1:{}", service.port()), service.issue_key().api_key);
    http.trust(certificate);
    return http.send("GET", "files/" + file, "", {"range: bytes=2-5"}).body;
  };

  std::vector<std::future<std::string>> downloads(60);
  auto hold = service.hold(route::kDownload, Moment::MidBody, downloads.size());
  for (auto& stalled : downloads) stalled = std::async(std::launch::async, download);
  ASSERT_TRUE(hold.await(downloads.size()));
  // The hold covers exactly sixty downloads, so this one is not held and must finish while they
  // all stall.
  EXPECT_EQ(download(), "2345");

  hold.release();
  for (auto& stalled : downloads) EXPECT_EQ(stalled.get(), "2345");
}

TEST(DevServiceEnd, WaitsForNoIdleConnectionLongPollOrHeldRequest) {
  support::TestClock clock;
  // Optional, so that the test can destroy the service while its clients still exist.
  std::optional<Service> service(clock);
  const auto key = service->issue_key().api_key;
  Http idle(service->address(), key);
  Http polling(service->address(), key);
  Http held(service->address(), key);
  const auto session = idle.send("POST", "auth/pair", R"({"deviceName":"test"})").data();

  const auto hold = service->hold(route::kChannels);
  auto listing = std::async(std::launch::async, [&] { return held.send("GET", "channels"); });
  // Declared after `polling` and `session`, which it uses by reference, so it is joined before
  // they go.
  const std::jthread poll([&] {
    polling.send("GET", "auth/pair/" + session["sessionId"].get<std::string>() + "?timeout=30", "",
                 {"vantorell-pair-secret: " + session["secret"].get<std::string>()});
  });
  EXPECT_TRUE(hold.await());
  // The long poll sleeps on the test clock, which nobody advances, so it cannot time out by
  // itself.
  EXPECT_TRUE(clock.await_nap(std::chrono::seconds(30)));

  service.reset();
  EXPECT_EQ(listing.get().status, kNoReply);
}

TEST(DevServiceExecutable, ServesAFolderToWhoeverPairs) {
  const support::TempFolder folder;
  support::write_file(folder / "note.txt", "hello");
  support::Child child({.arguments = {DEV_SERVICE_EXECUTABLE, folder.path()}});
  // Waits for the whole first line, as the address could otherwise be read half printed.
  ASSERT_TRUE(support::eventually([&] { return child.out().contains('\n'); }));
  const auto address = child.out().substr(0, child.out().find('\n'));

  Http stranger(address, "");
  const auto session = stranger.send("POST", "auth/pair", R"({"deviceName":"test"})").data();
  const auto approval =
      stranger.send("GET", "auth/pair/" + session["sessionId"].get<std::string>() + "?timeout=30",
                    "", {"vantorell-pair-secret: " + session["secret"].get<std::string>()});
  Http paired(address, approval.data()["apiKey"]);
  const auto listing = paired.send("GET", "files?limit=9&parentId=__root__&channel=").data();
  EXPECT_EQ(paired.send("GET", "files/" + listing.at(0)["id"].get<std::string>()).body, "hello");

  // Exit code 0 means that the child handled the signal; by default SIGTERM would kill it.
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait().code, 0);
}

}  // namespace
}  // namespace dev_service
