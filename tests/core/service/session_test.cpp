/*
 * Exercises a Session against a local service fixture, above all the token that a session fetches
 * with its key when it works for another identity. The tests follow that token from one shared
 * fetch through reuse and renewal to the single retry after a refusal, and count requests per
 * route to prove each step. The last test covers jwt_exp, which reads the expiry out of a token.
 */
#include "core/service/session.h"

#include <future>
#include <vector>

#include "core/service/fixture.h"

namespace vantorell_desktop_core::session {
namespace {

using namespace std::chrono_literals;

/// A session whose key works for another identity.
class ProxySession : public WithService {
 protected:
  std::size_t tokens_fetched() const { return service.count(route::kProxyToken); }

  // Declared before session, whose initializer passes this key on.
  std::string key = service.issue_key({.context_id_tag = "team.example"}).api_key;
  std::shared_ptr<Session> session = must(
      Session::make({.api_key = key, .id_tag = "ada.example", .context_id_tag = "team.example"},
                    clock, tls_transport(service, "team.example")));
};

TEST_F(ProxySession, TenCallersShareOneTokenForTheOtherIdentitysHost) {
  // The token request stays unanswered until release, so the callers meet while one fetch is under
  // way.
  auto hold = service.hold(route::kProxyToken);
  std::vector<std::future<Result<void>>> callers(10);
  for (auto& caller : callers) caller = std::async([&] { return session->key_dead(kHome, stop); });
  ASSERT_TRUE(hold.await());

  std::stop_source impatient;
  auto leaving = std::async([&] { return session->client(impatient.get_token()); });
  impatient.request_stop();
  // This returns while the fetch is still held: a caller that stops gets an error at once, and the
  // other ten still get their token.
  EXPECT_FALSE(leaving.get());

  hold.release();
  for (auto& caller : callers) must(caller.get());
  EXPECT_EQ(tokens_fetched(), 1);
  EXPECT_EQ(last_request().headers["host"], "ax-q.team.example");
  EXPECT_THAT(last_request().headers["authorization"], Not(HasSubstr(key)));
}

TEST_F(ProxySession, ATokenIsRenewedAMinuteBeforeItExpires) {
  service.configure({.proxy_token_lifetime = 600s});
  must(session->client(stop));
  clock.advance(539s);
  must(session->client(stop));
  EXPECT_EQ(tokens_fetched(), 1);

  // 539 s + 1 s = 540 s, which is 60 s before the end of the 600 s lifetime, so now a fetch is
  // due. It fails, and the call fails with it although the old token has a minute left.
  clock.advance(1s);
  service.fail(route::kProxyToken, 503);
  EXPECT_FALSE(session->client(stop));
  service.fail(route::kProxyToken, 200, R"({"data":{"token":"says-nothing"}})");
  must(session->client(stop));

  // A token whose expiry can't be read counts as lasting 3600 s: it is reused at 3539 s and
  // renewed at 3540 s. The three fetches so far are the first one, the 503 and this one.
  clock.advance(3539s);
  must(session->client(stop));
  EXPECT_EQ(tokens_fetched(), 3);
  clock.advance(1s);
  must(session->client(stop));
  EXPECT_EQ(tokens_fetched(), 4);
}

TEST_F(ProxySession, OnlyARefusedTokenEarnsASecondAttempt) {
  const auto attempts = [&](Session& of, std::string_view outcome) {
    service.clear_requests();
    EXPECT_THAT(error_of(of.key_dead(kHome, stop)), StartsWith(outcome));
    return service.count(route::kList);
  };
  // Puts a token in the session first, so that the next step expires one that is already held.
  must(session->client(stop));

  service.expire_proxy_tokens();
  EXPECT_EQ(attempts(*session, "(succeeded)"), 2);
  service.fail(route::kList, 401, {}, 2);
  EXPECT_EQ(attempts(*session, "unauthorized"), 2);
  service.revoke(key);
  EXPECT_EQ(attempts(*session, "forbidden"), 1);

  // Without a context_id_tag there is no token to renew, so a second attempt could not help.
  const auto direct = must(Session::make({.api_key = "unknown", .id_tag = "ada.example"}));
  EXPECT_EQ(attempts(*direct, "unauthorized"), 1);
}

TEST(JwtExp, ReadsOnlyAWholeNumberFromAWellFormedPayload) {
  EXPECT_EQ(jwt_exp("h.eyJleHAiOjEyM30.s"), 123);
  EXPECT_EQ(jwt_exp("h.eyJleHAiOjEyM30="), 123);
  for (const char* token : {
           "eyJleHAiOjEyM30",    // no dot
           "h.eyJleHAiOjEyM31",  // stray bits
           "h.eyJleHAiOjF9A",    // impossible length
           "h.eyJleHAiOjEuNX0",  // {"exp":1.5}
           "h.e30",              // {}
           "h.eyJleHAi+jEyM30",  // another alphabet
       }) {
    EXPECT_EQ(jwt_exp(token), std::nullopt) << token;
  }
}

}  // namespace
}  // namespace vantorell_desktop_core::session
