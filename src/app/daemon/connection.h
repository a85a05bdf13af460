#pragma once

#include <stop_token>

#include "app/daemon/state.h"
#include "app/transport.h"

namespace vantorell::daemon {

/// Reads one request, answers it and closes the connection. `stop` ends any wait for the client or
/// for the service; a request that changes the mounts is carried through.
void serve(SharedDaemon& daemon, transport::Io connection, std::stop_token stop);

}  // namespace vantorell::daemon
