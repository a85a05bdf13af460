#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"

namespace support {

struct Command {
  std::vector<std::string> arguments;              ///< The first is the program, looked up in PATH.
  std::map<std::string, std::string> environment;  ///< On top of this process's own.
  Path folder;                                     ///< Where it starts, if not here.
};

/// A shell that runs `script`, in which "$@" stands for `command`.
inline Command in_shell(const std::string& script, Command command) {
  command.arguments.insert(command.arguments.begin(), {"sh", "-c", script, "sh"});
  return command;
}

struct Outcome {
  int code = 0;  ///< The exit code, or 128 plus the signal that ended it.
  std::string out;
  std::string err;
};

/// A running program whose output is collected. Killed at the end of the scope.
class Child {
 public:
  explicit Child(const Command& command);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  int id() const { return id_; }
  void signal(int number) const;
  bool running();

  /// What it has written so far.
  std::string out() const { return read_file(output_ / "out"); }
  std::string err() const { return read_file(output_ / "err"); }

  /// Waits for its end. Throws if that never comes.
  Outcome wait();

 private:
  TempFolder output_;
  int id_ = 0;
  std::optional<int> code_;
};

/// Runs a program to its end.
inline Outcome run(const Command& command) { return Child(command).wait(); }

}  // namespace support
