#pragma once

#include <cstddef>
#include <optional>

#include "base/result.h"

// The terminal through which a process talks to its user. Change it before any thread starts.
namespace platform::console {

/// Whether this process has a console, wherever its standard streams point.
bool exists();

/// Takes the console of the process that started this one as its own.
base::Result<void> join_parent();

/// Opens a new console window. `Unsupported` on a system that has no such thing.
base::Result<void> create();

/// Gives the console up.
base::Result<void> release();

/// Points standard input, output and error at the console. Without one they stay as they are.
void redirect_streams();

/// False if the process was started with its standard output closed.
bool has_output();

/// How many columns standard output shows. None unless it is a console.
std::optional<std::size_t> output_width();

/// Points each closed standard stream at nothing. Otherwise the next file opened would take its
/// place, and what is printed would be written into that file.
void plug_closed_streams();

/// Drops what was typed ahead, then waits for one key, without echo. Returns at once if standard
/// input is not a console.
base::Result<void> read_key();

}  // namespace platform::console
