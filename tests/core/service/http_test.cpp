/*
 * Checks the transport below ApiClient: streaming, reuse of connections, broken and silent
 * servers, stop requests, TLS and proxies. Most tests use the shared service and make it cut or
 * hold replies; one brings its own socket server, to hang up at an exact point in the exchange.
 * The service's counts of connections and requests are the evidence for what did or did not go
 * over the wire.
 */
#include <array>
#include <future>
#include <thread>

#include <netinet/in.h>
#include <openssl/ssl.h>

#include "base/owned.h"
#include "base/units.h"
#include "core/service/fixture.h"
#include "core/service/roots.h"
#include "dev_service/socket.h"

namespace vantorell_desktop_core {
namespace {

using namespace std::chrono_literals;
using std::nullopt;
using support::ScopedVariable;

using Http = WithService;

TEST_F(Http, LargeContentGoesUpWholeAndComesDownInPiecesOrByRange) {
  const auto content = support::noise(4 * base::kMiB);
  const auto id = must(client.upload_new("file", kHome, "big", nullopt, content, stop)).file.id;
  // With an Expect header the upload would first wait for an interim reply from the server.
  EXPECT_FALSE(last_request().headers.contains("expect"));

  const auto secure = must(ApiClient::for_id_tag("ada", api_key, tls_transport(service, "ada")));
  for (const auto& reader : {client, secure}) {
    auto whole = must(reader.get_content(id, nullopt, stop));
    EXPECT_EQ(whole.total_length(), content.size());
    for (std::string_view rest = content; !rest.empty();) {
      const auto chunk = must(whole.next_chunk(stop));
      // Bounds every piece below 1 MiB, so a large file is not handed over in one block, and
      // checks the order by matching it to the front of what remains. It has to be fatal: an empty
      // piece would keep this loop running forever.
      ASSERT_TRUE(!chunk.empty() && chunk.size() < base::kMiB && rest.starts_with(chunk));
      rest.remove_prefix(chunk.size());
    }
    // An empty piece marks the end of the content.
    EXPECT_EQ(must(whole.next_chunk(stop)), "");
  }

  // Both ends of the range are included, so 10 to 19 is ten bytes. The total length is still that
  // of the whole file.
  auto range = must(client.get_content(id, api::ByteRange{10, 19}, stop));
  EXPECT_EQ(range.status(), http::kPartialContent);
  EXPECT_EQ(range.total_length(), content.size());
  EXPECT_EQ(must(range.read_all(stop)), content.substr(10, 10));
}

TEST_F(Http, OneConnectionServesRequestAfterRequestUntilADownloadIsAbandoned) {
  const auto id = service.put("/big", support::noise(4 * base::kMiB));
  // Clients made by with_bearer share the connection of the first, and an error reply does not
  // cost it either, so one connection serves all six requests.
  for (int i = 0; i < 5; ++i) must(client.with_bearer(api_key).get_entry(id, stop));
  EXPECT_FALSE(client.get_entry("missing", stop));
  EXPECT_EQ(service.connections(), 1);

  // The reply is dropped with its content unread. The next request must get its own answer and not
  // the rest of those 4 MiB.
  must(client.get_content(id, nullopt, stop));
  EXPECT_EQ(must(client.get_entry(id, stop)).file_name, "big");
}

TEST_F(Http, ADownloadCutShortIsAnError) {
  const auto id = service.put("/a", support::noise(base::kMiB));
  service.cut(route::kDownload, Moment::MidBody);

  EXPECT_THAT(error_of(must(client.get_content(id, nullopt, stop)).read_all(stop)),
              StartsWith("network: "));
}

TEST(RudeServer, ARequestIsNotRepeatedWhenAReusedConnectionDiesWithoutAWord) {
  const dev_service::Socket listener(::socket(AF_INET, SOCK_STREAM, 0));
  // The port is left at zero, so the system picks a free one, which getsockname then reads back.
  sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size);
  ::listen(listener.get(), 1);

  // It accepts the first request of every connection, and hangs up on the second.
  const std::jthread server([&](std::stop_token stop) {
    // Leaving the test stops and joins the thread. Without this callback it would stay blocked in
    // accept() and the join would hang.
    const std::stop_callback end(stop, [&] { listener.shut_down(); });
    while (!stop.stop_requested()) {
      // Lives for one round, so the connection closes right after the second recv, with that
      // request unanswered.
      const dev_service::Socket peer(::accept(listener.get(), nullptr, nullptr));
      constexpr std::string_view kReply = "HTTP/1.1 204 No Content\r\n\r\n";
      std::array<char, 1024> request{};
      ::recv(peer.get(), request.data(), request.size(), 0);
      ::send(peer.get(), kReply.data(), kReply.size(), 0);
      ::recv(peer.get(), request.data(), request.size(), 0);
    }
  });

  const auto host = fmt::format("http://127.0.0.1:{}", ntohs(address.sin_port));
  const auto client = must(ApiClient::make(host, nullopt));
  // "a" is answered, "b" goes over the same connection and meets the hang-up, "c" gets a new one.
  // A silent retry of "b" would succeed on a new connection and hide that the server may already
  // have acted on it.
  must(client.trash("a", {}));
  EXPECT_THAT(error_of(client.trash("b", {})), HasSubstr("connection closed before the reply"));
  must(client.trash("c", {}));
}

TEST_F(Http, ASilentServerIsLeftOnAStopRequestOrAfterTheReadTimeOut) {
  const auto hasty = must(ApiClient::make(service.address(), api_key, {.read_timeout = 50ms}));
  for (const auto moment : {Moment::Before, Moment::MidBody}) {
    // Holds two requests: the one that is stopped and the one that runs into its time limit.
    const auto hold = service.hold(route::kList, moment, 2);
    std::stop_source source;
    auto waiting = std::async([&] { return client.probe(kHome, source.get_token()); });
    // The request must have reached the server before the stop, or the test would cover only a
    // stop before sending.
    ASSERT_TRUE(hold.await());
    source.request_stop();
    EXPECT_EQ(error_of(waiting.get()), ClientError(base::stopped().error()).text());

    EXPECT_EQ(error_of(hasty.probe(kHome, stop)), "network: " + service.address() + ": timed out");
  }
}

TEST_F(Http, ALineBreakInAHeaderValueIsNeverSent) {
  // A raw line break would end the header and let the rest pass as another one. For the bearer
  // key, the error must also not quote the key. No connection may be opened in either case.
  EXPECT_THAT(error_of(client.replace("i", "a\r\nx: y", nullopt, "", nullopt, stop)),
              StartsWith("network: "));
  EXPECT_THAT(error_of(client.with_bearer("hush\n").probe(kHome, stop)),
              AllOf(StartsWith("network: "), Not(HasSubstr("hush"))));
  EXPECT_EQ(service.connections(), 0);
}

TEST_F(Http, TlsNeedsATrustedCertificateForTheRightName) {
  const auto trusting = tls_transport(service, "ada.example");
  const auto probe = [&](const char* id_tag, const http::Transport& transport) {
    return must(ApiClient::for_id_tag(id_tag, api_key, transport)).probe(kHome, stop);
  };

  // What this machine trusts does not count.
  const support::TempFolder folder;
  // SSL_CERT_FILE names the bundle that OpenSSL takes as its default. The test's root is put
  // there, and the first probe must fail all the same, because its transport does not list that
  // root.
  const ScopedVariable system_roots("SSL_CERT_FILE",
                                    support::write_file(folder / "ca.pem", trusting.extra_roots));
  EXPECT_THAT(error_of(probe("ada.example", {.connect_to = trusting.connect_to})),
              HasSubstr("certificate problem"));
  // The root is trusted here, so only the name in the certificate, which is for ada.example, can
  // be the cause.
  EXPECT_THAT(error_of(probe("eve.example", trusting)), HasSubstr("host name"));
  EXPECT_EQ(service.count(), 0);

  // Shows that the two failures above came from the root and the name, not from a broken setup.
  must(probe("ada.example", trusting));
}

TEST(Roots, ThePublicOnesAreBuiltIn) {
  const base::Owned<SSL_CTX, SSL_CTX_free> context(SSL_CTX_new(TLS_client_method()));
  // No extra roots are given, so whatever the store holds afterwards was built in.
  ASSERT_TRUE(http::trust_roots(context.get(), ""));

  // Borrowed from the context, which frees it.
  X509_STORE* store = nullptr;
  SSL_CTX_get0_verify_cert_store(context.get(), &store);
  EXPECT_GT(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 100);
}

TEST_F(Http, ProxiesComeFromTheEnvironmentInEitherCase) {
  // The address itself is not that of the service, so a new connection there can only have come
  // through the proxy. Whether the probe succeeds does not matter.
  const auto reaches_service = [&] {
    const auto before = service.connections();
    std::ignore = must(ApiClient::make("http://localhost:1", api_key)).probe(kHome, stop);
    return service.connections() > before;
  };

  for (const char* name : {"HTTP_PROXY", "http_proxy", "ALL_PROXY"}) {
    const ScopedVariable proxy(name, service.address());
    EXPECT_TRUE(reaches_service()) << name;
    // Set after the first check and undone with `proxy` at the end of each round. The list names
    // the requested host, so the same request must now bypass the proxy.
    const ScopedVariable exempt("NO_PROXY", "example.com,localhost");
    EXPECT_FALSE(reaches_service()) << name;
  }
  // The request is plain http, to which the proxy for https does not apply.
  const ScopedVariable other_scheme("HTTPS_PROXY", service.address());
  EXPECT_FALSE(reaches_service());
}

}  // namespace
}  // namespace vantorell_desktop_core
