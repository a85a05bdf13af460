#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/path.h"
#include "base/result.h"
#include "platform/pipe.h"

// How a client reaches the daemon. The daemon serves a pipe of a random name, and writes that name
// and a random token into a file that only the user can read. A client's first line is the token.
namespace vantorell::transport {

/// One end of a connection whose token line is behind it.
using Io = platform::Pipe;

/// 128 random bits as 32 hexadecimal digits.
base::Result<std::string> random_hex();

/// The file that holds the pipe's name and the token while a daemon listens.
base::Result<base::Path> pipe_file();

/// The daemon's end. Only the holder of the daemon's lock may make one.
class Listener {
 public:
  /// Opens the pipe and writes the `pipe_file`, whose folder must exist.
  static base::Result<Listener> bind(base::Clock& clock);

  Listener(Listener&& other) noexcept;

  /// Removes the `pipe_file`. Connections that were handed out stay open.
  ~Listener();

  /// Waits for a client and gives it a second to send the token. A failure concerns that client
  /// alone, which is disconnected.
  base::Result<Io> accept(std::stop_token stop) const;

 private:
  Listener(base::Clock& clock, platform::PipeServer server, std::string token, base::Path file);

  base::Clock& clock_;
  platform::PipeServer server_;
  std::string token_;
  base::Path file_;  ///< Empty once moved from.
};

/// Connects to the daemon at the first try or not at all. A wrong token shows only later, when the
/// daemon closes the connection.
base::Result<Io> connect();

/// Reads a connection's one message: UTF-8 text up to and including the first line feed, or up to
/// the end of the stream. What follows the line feed may be lost.
base::Result<std::string> read_line(const Io& io, std::stop_token stop);

}  // namespace vantorell::transport
