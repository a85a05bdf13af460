/*
 * Follows the pairing of a device: an invitation is shown, the service is polled for the answer,
 * and an approval yields a key while any other end yields a reason. Answers come from the
 * service's own approval or are planted as replies to the status request. Time is the fixture's
 * test clock, so limits of minutes pass at once.
 */
#include "core/service/pair.h"

#include <future>

#include "core/service/fixture.h"

namespace vantorell_desktop_core::pair {
namespace {

using namespace std::chrono_literals;

class Pairing : public WithService {
 protected:
  // Passes the fixture's clock and stop token, so a test can move time or cancel while this call
  // is waiting. By default the invitation is ignored.
  Result<api::PairResult> run(const ShowInvitation& show = [](const Invitation&) {}) {
    return pair("ada.example", "laptop", show, clock, stop);
  }
};

TEST_F(Pairing, AnApprovedInvitationYieldsAWorkingKey) {
  // Two pending replies come before the real one, which makes the three polls counted below.
  service.fail(route::kPairStatus, 200, R"({"data":{"status":"pending"}})", 2);

  const auto key = must(run([&](const Invitation& invitation) {
    const auto asked = service.await_pairing();
    EXPECT_EQ(asked.device_name, "laptop");
    EXPECT_EQ(invitation.code, asked.code);
    EXPECT_EQ(invitation.qr_payload, "vantorell:qr-pair:" + asked.session_id + ":" + asked.code);
    EXPECT_EQ(invitation.approve_url, service.address() + "/~/pair/" + asked.session_id);
    // 200 s is well within the limit of 300 s, so the approval must still count.
    clock.advance(200s);
    service.approve(asked, {.access = "R"});
  }));

  EXPECT_EQ(service.count("GET /api/auth/pair/*?timeout=30"), 3);
  EXPECT_TRUE(key.read_only());
  // Uses the key for a request, as a key that merely looks right would not show that it works.
  must(client.with_bearer(key.api_key).probe(kHome, stop));
}

TEST_F(Pairing, EveryOtherAnswerEndsWithItsReason) {
  // States are matched by case, so "Approved" is unknown and not a success. An approval also needs
  // a key that is a string, and a key for another identity is refused.
  const std::pair<std::string, const char*> cases[] = {
      {R"({"status":"denied"})", "I/O: pairing denied"},
      {R"({"status":"expired"})", "I/O: pairing session expired"},
      {R"({"status":"Approved"})", "decode: pair status Approved"},
      {R"({"status":"approved","apiKey":5})", "decode: approved without a key"},
      {R"({"status":"approved","apiKey":"k","idTag":"eve","scope":"","target":"*","access":"R"})",
       "decode: paired as eve, expected ada.example"},
  };
  for (const auto& [answer, reason] : cases) {
    service.fail(route::kPairStatus, 200, R"({"data":)" + answer + "}");
    EXPECT_EQ(error_of(run()), reason);
  }
  // A missing session counts as an expired one, whereas other statuses are passed on as HTTP
  // errors.
  service.fail(route::kPairStatus, 404);
  EXPECT_EQ(error_of(run()), "I/O: pairing session expired");
  service.fail(route::kPairStatus, 503);
  EXPECT_EQ(error_of(run()), "HTTP 503 : ");
}

TEST_F(Pairing, WaitingEndsFiveMinutesAfterTheInvitationOrOnAStopRequest) {
  // Covers one poll of each run below and keeps it unanswered, so only the clock or the stop
  // request can end the wait.
  const auto hold = service.hold(route::kPairStatus, Moment::Before, 2);

  // The 9 s spent while the invitation is shown are not taken off the limit: the nap that follows
  // is still the full 300 s.
  auto unanswered = std::async([&] { return run([&](const Invitation&) { clock.advance(9s); }); });
  ASSERT_TRUE(hold.await(1) && clock.pass_nap(300s));
  EXPECT_EQ(error_of(unanswered.get()), "I/O: pairing timed out after 300 s");

  auto cancelled = std::async([&] { return run(); });
  // Waits for the second held poll, so that the stop meets a request already under way.
  ASSERT_TRUE(hold.await(2));
  stopper.request_stop();
  EXPECT_EQ(error_of(cancelled.get()), ClientError(base::stopped().error()).text());
}

TEST(ApproveUrl, IsOnTheIdentitysOwnHostUnlessOverridden) {
  // An empty override counts as none. A host without a scheme gets https, and slashes at its end
  // are dropped so that the path begins with a single one.
  EXPECT_EQ(approve_url(std::nullopt, "ada.example", "s"), "https://ada.example/~/pair/s");
  EXPECT_EQ(approve_url("", "ada.example", "s"), "https://ada.example/~/pair/s");
  EXPECT_EQ(approve_url("host:8", "ada.example", "s"), "https://host:8/~/pair/s");
  EXPECT_EQ(approve_url("http://host///", "ada.example", "s"), "http://host/~/pair/s");
}

}  // namespace
}  // namespace vantorell_desktop_core::pair
