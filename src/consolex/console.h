#pragma once

#include <string_view>

#include "consolex/error.h"

// Connects a process that was started without a console to one. Use it before any thread starts.
namespace consolex::console {

struct Attached {
  bool created = false;  ///< The console is a new one, opened for this process.
};

enum class Mode {
  Auto,  ///< `attach`
  Show,  ///< `show`
  Hide,  ///< `detach`
  Keep,  ///< Leave things as they are.
};

/// Reads "auto", "show", "hide" or "keep", in upper or lower case.
Result<Mode> parse_mode(std::string_view text);

bool has_console();

/// Points standard input, output and error at the console.
void set_std_handles();

/// Joins the parent's console, or else opens a new one, and points the standard streams at it.
/// A process that has a console is left untouched.
Result<Attached> attach();

/// Leaves any console for a new one.
Result<Attached> show();

/// Leaves the console, if there is one.
Result<void> detach();

Result<Attached> init(Mode mode);
Result<void> set_mode(Mode mode);

/// Waits until a key is pressed. Returns at once if standard input is not a console.
Result<void> wait_key();

}  // namespace consolex::console
