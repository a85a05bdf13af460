/*
 * Readies console streams, signals and logging before any command runs, then returns the command
 * line's result as the exit status.
 */
#include <string>
#include <vector>

#include "app/cli/commands.h"
#include "base/log.h"
#include "consolex/console.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  const bool is_command = arguments.size() > 1;

  // Without arguments no console is sought. A failed attach is ignored and startup goes on.
  if (is_command && !platform::console::has_output()) std::ignore = consolex::console::attach();
  platform::console::plug_closed_streams();
  platform::ignore_broken_pipes();
  base::init_logging(platform::environment_variable("VANTORELL_LOG").value_or("info"));

  return vantorell::cli::run(arguments);
}
