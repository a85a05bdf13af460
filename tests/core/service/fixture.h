/*
 * Gives the service tests a common ground: a development service on a test clock, a client with a
 * valid key for it, and a stop token to pass to calls. The environment variable set here points
 * code that looks up an identity's host to the same service.
 */
#pragma once

#include <stop_token>
#include <string>

#include <gmock/gmock.h>

#include "core/service/api.h"
#include "dev_service/service.h"
#include "support/files.h"
#include "support/must.h"
#include "support/service.h"
#include "support/test_clock.h"

namespace vantorell_desktop_core {

namespace route = dev_service::route;
using api::ApiClient;
using api::Parent;
using dev_service::Moment;
using support::error_of;
using support::must;
using support::tls_transport;
using testing::HasSubstr;
using testing::StartsWith;

// The root without a room name, which requests send as `__root__` with an empty channel.
inline const Parent kHome = Parent::Root{};

/// A running service, which is also the host of the user's own identity, and a client with a key.
class WithService : public testing::Test {
 protected:
  // Needs at least one recorded request, as back() on an empty list is undefined.
  dev_service::Request last_request() const { return service.requests().back(); }

  // Keep this order: the service uses the clock, the variable and the client need its address, and
  // the client needs the key. Destruction runs the other way.
  support::TestClock clock;
  dev_service::Service service{clock};
  support::ScopedVariable host{"VANTORELL_API_HOST", service.address()};
  std::string api_key = service.issue_key({.target = "*"}).api_key;
  ApiClient client = must(ApiClient::make(service.address(), api_key));
  std::stop_source stopper;
  // Once `stopper` is triggered, this token stays stopped for the rest of the test.
  std::stop_token stop = stopper.get_token();
};

}  // namespace vantorell_desktop_core
