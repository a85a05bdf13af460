/*
 * Checks that revoke() gives up on a service that does not answer, returns false and names the
 * device to remove by hand.
 */
#include "app/login.h"

#include <future>

#include <gtest/gtest.h>

#include "support/service.h"
#include "support/test_clock.h"

namespace vantorell {
namespace {

using namespace std::chrono_literals;

TEST(Revoke, GivesUpOnASilentServiceAndNamesTheDevice) {
  support::TestClock clock;
  dev_service::Service service;
  const auto session = support::open_session(service, clock);
  const auto request = service.hold(dev_service::route::kRevoke);
  testing::internal::CaptureStderr();

  // revoke() blocks, so it runs on its own thread. This one waits until the request has arrived
  // and then lets the ten seconds pass on the test clock.
  auto revoked = std::async(std::launch::async, [&] { return revoke(*session, "laptop"); });
  EXPECT_TRUE(request.await() && clock.pass_nap(10s));

  EXPECT_FALSE(revoked.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "warning: could not revoke this device's key (timed out); remove device \"laptop\" in "
            "the Vantorell app.\n");
}

}  // namespace
}  // namespace vantorell
