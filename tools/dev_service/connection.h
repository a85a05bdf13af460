#pragma once

#include <functional>
#include <optional>
#include <stop_token>

#include <openssl/types.h>

#include "dev_service/records.h"
#include "dev_service/reply.h"
#include "dev_service/socket.h"

namespace dev_service {

struct Answer {
  Reply reply;
  /// Called when half of the body is sent, if there is one. False cuts the connection.
  std::function<bool()> midway;
};

/// Answers a request, or cuts its connection by giving none. `stop` tells it not to wait any more.
using Handler = std::function<std::optional<Answer>(Request request, std::stop_token stop)>;

/// Speaks HTTP on `socket` until it is closed, cut or stopped. Given `tls`, the client may begin
/// with a handshake.
void serve_connection(const Socket& socket, SSL_CTX* tls, const Handler& handler,
                      std::stop_token stop);

}  // namespace dev_service
