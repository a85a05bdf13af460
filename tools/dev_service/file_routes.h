#pragma once

#include "dev_service/keys.h"
#include "dev_service/records.h"
#include "dev_service/reply.h"
#include "dev_service/state.h"

namespace dev_service {

/// Answers a request about files, rooms or the feed, or throws a `Refusal`.
Reply answer_file_request(State& state, const Caller& caller, Request request);

}  // namespace dev_service
