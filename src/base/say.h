#pragma once

#include <string_view>
#include <utility>

#include "base/result.h"

// Lines for the user. Each goes out in one piece, so those of several threads do not mix.
namespace base {

/// Progress, warnings and errors, on standard error. It does not matter if nobody listens.
void say(std::string_view text);

template <class... Args>
  requires(sizeof...(Args) > 0)
void say(fmt::format_string<Args...> text, Args&&... args) {
  say(fmt::format(text, std::forward<Args>(args)...));
}

/// What a command was asked for, on standard output.
Result<void> print_line(std::string_view text);

}  // namespace base
