#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "base/path.h"

// The grammar of the command line. A text is always UTF-8; a path is any bytes, but never empty.
namespace vantorell::cli {

struct Login {
  std::string id_tag;
  std::optional<std::string> name;
};
struct Logout {
  std::string id_tag;
};
struct Mount {
  std::string id_tag;
  base::Path mountpoint;
  bool persist = false;
  std::optional<std::string> name;
  std::optional<std::string> mode;
};
struct Daemon {};
struct Status {};
struct Pause {
  std::string id;
};
struct Resume {
  std::string id;
};
struct Unmount {
  std::string target;
  bool discard = false;
};
struct Versions {
  base::Path path;
};
struct Restore {
  base::Path path;
  std::string file_id;
  bool as_copy = false;
};
struct Pin {
  base::Path path;
};
struct Unpin {
  base::Path path;
};

using Cmd = std::variant<Login, Logout, Mount, Daemon, Status, Pause, Resume, Unmount, Versions,
                         Restore, Pin, Unpin>;

/// The help or the version, which was asked for in place of a command.
struct Info {
  std::string text;
};

/// What is wrong with a command line, and how it should look.
struct UsageError {
  std::string text;
};

using Parsed = std::variant<Cmd, Info, UsageError>;

/// `arguments` begin with the program's path. Help is wrapped if a `width` is given.
Parsed parse(std::span<const std::string> arguments, std::optional<std::size_t> width = {});

}  // namespace vantorell::cli
