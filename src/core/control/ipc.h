#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/path.h"
#include "base/result.h"

// What a client and the daemon say to each other: one request and one reply, each a line of JSON.
namespace vantorell_desktop_core::ipc {

struct Mount {
  std::string account;
  base::Path mountpoint;
  std::string mode;  ///< Checked by the daemon.
};

struct Unmount {
  std::string target;    ///< A mount's id or its mountpoint.
  bool discard = false;  ///< Changes that are not synced may be dropped.
};

struct Status {};

struct Pause {
  std::string id;
};

struct Resume {
  std::string id;
};

struct Pin {
  base::Path path;
};

struct Unpin {
  base::Path path;
};

struct Versions {
  base::Path path;
};

struct Restore {
  base::Path path;
  std::string version;
  bool as_copy = false;
};

using Request = std::variant<Mount, Unmount, Status, Pause, Resume, Pin, Unpin, Versions, Restore>;

/// A text for the user, of success or of failure.
struct Reply {
  enum class Kind { Ok, Err };

  Kind kind = Kind::Ok;
  std::string text;
};

/// The message as one line, line feed included. Only a path that is not UTF-8 fails.
base::Result<std::string> encode(Request request);
std::string encode(const Reply& reply);

/// A line that is not exactly one such message is an `InvalidData` error.
base::Result<Request> decode_request(std::string_view line);
base::Result<Reply> decode_reply(std::string_view line);

/// Where the daemon keeps its lock and tells clients how to reach it.
std::optional<base::Path> run_dir();
std::optional<base::Path> socket_path();

}  // namespace vantorell_desktop_core::ipc
