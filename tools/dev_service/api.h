#pragma once

#include <stop_token>

#include "base/clock.h"
#include "base/threading.h"
#include "dev_service/pairings.h"
#include "dev_service/records.h"
#include "dev_service/reply.h"
#include "dev_service/state.h"

namespace dev_service {

/// The service's REST interface, when nothing goes wrong. Safe to use from any thread.
class Api {
 public:
  Api(base::Clock& clock, base::Guarded<State>& state, Pairings& pairings)
      : clock_(clock), state_(state), pairings_(pairings) {}

  /// `stop` ends a long poll.
  Reply answer(Request request, std::stop_token stop);

 private:
  Reply open_pairing(const Request& request);
  Reply poll_pairing(const Request& request, std::stop_token stop);
  Reply answer_key_holder(Request request);

  base::Clock& clock_;
  base::Guarded<State>& state_;
  Pairings& pairings_;
};

}  // namespace dev_service
