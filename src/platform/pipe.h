#pragma once

#include <cstddef>
#include <span>
#include <stop_token>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "platform/file.h"

// Named byte streams between the processes of one user on one machine. Each end refuses a peer of
// another user with `PermissionDenied`. A name vanishes with the process that serves it.
namespace platform {

/// One end of a connection, which closes with it.
class Pipe {
 public:
  /// Never waits: it fails if nobody serves `name`, or if the server is swamped.
  static Result<Pipe> connect(std::string_view name);

  /// Waits for some bytes and tells how many it put into `buffer`; 0 at the end of the stream.
  Result<std::size_t> read(std::span<char> buffer, std::stop_token stop) const;

  /// Writes all of `bytes`. What needs no waiting is written even after a stop request.
  Result<void> write(std::string_view bytes, std::stop_token stop) const;

 private:
  friend class PipeServer;

  explicit Pipe(File channel) : channel_(std::move(channel)) {}

  File channel_;
};

class PipeServer {
 public:
  /// Clients can connect from now on. Fails if the name is taken.
  static Result<PipeServer> make(std::string_view name);

  /// Waits for the next client. After a failure it can be called again.
  Result<Pipe> accept(std::stop_token stop) const;

 private:
  explicit PipeServer(File channel) : channel_(std::move(channel)) {}

  File channel_;
};

}  // namespace platform
