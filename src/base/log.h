#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace base {

enum class LogLevel { Trace, Debug, Info, Warn, Error, Off };

/// Which lines are logged, written as in "warn,vantorell::daemon=debug": a level for everything,
/// and levels for the modules whose names begin in a given way. The longest match decides.
class LogFilter {
 public:
  /// None if a level is unknown.
  static std::optional<LogFilter> parse(std::string_view text);

  bool allows(std::string_view module, LogLevel level) const;

 private:
  struct Rule {
    std::string module;
    LogLevel level;
  };

  std::vector<Rule> rules_ = {{"", LogLevel::Info}};
};

/// Sends the log to standard error. Call it once, before any thread starts. A filter that does
/// not parse counts as "info".
void init_logging(std::string_view filter);

/// The log of one module:
///
///   constexpr base::Logger kLog("vantorell::daemon");
///   kLog.warn("accept: {}", error);
class Logger {
 public:
  constexpr explicit Logger(std::string_view module) : module_(module) {}

  template <class... Args>
  void debug(fmt::format_string<Args...> text, Args&&... args) const {
    write(LogLevel::Debug, text, fmt::make_format_args(args...));
  }

  template <class... Args>
  void info(fmt::format_string<Args...> text, Args&&... args) const {
    write(LogLevel::Info, text, fmt::make_format_args(args...));
  }

  template <class... Args>
  void warn(fmt::format_string<Args...> text, Args&&... args) const {
    write(LogLevel::Warn, text, fmt::make_format_args(args...));
  }

 private:
  void write(LogLevel level, fmt::string_view text, fmt::format_args args) const;

  std::string_view module_;
};

}  // namespace base
