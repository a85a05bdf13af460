#pragma once

#include <span>
#include <string>

namespace vantorell::cli {

/// Does what the command line says, reports any failure, and gives the exit code of the process.
/// `arguments` begin with the program's path. If that is all, it shows the window.
int run(std::span<const std::string> arguments);

}  // namespace vantorell::cli
