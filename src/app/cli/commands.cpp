#include "app/cli/commands.h"

#include <cstdlib>

#include "app/cli/command_line.h"
#include "app/cli/foreground.h"
#include "app/daemon/client.h"
#include "app/daemon/server.h"
#include "app/gui/gui.h"
#include "app/login.h"
#include "app/user_paths.h"
#include "base/runtime.h"
#include "base/say.h"
#include "base/text.h"
#include "core/service/credentials.h"
#include "platform/console.h"

namespace vantorell::cli {
namespace {

namespace credentials = vantorell_desktop_core::credentials;
namespace ipc = vantorell_desktop_core::ipc;

/// The command line could not be parsed, or the window could not be shown.
constexpr int kExitUsage = 2;

int exit_code(bool all_went_well) { return all_went_well ? EXIT_SUCCESS : EXIT_FAILURE; }

Result<int> answer(std::string_view text) {
  TRY(base::print_line(text));
  return EXIT_SUCCESS;
}

Result<int> ask(const ipc::Request& request) { return answer(TRY(daemon::request(request))); }

/// A mount's id as it is, and anything else as an absolute path, which need not exist any more.
Result<std::string> unmount_target(const std::string& target) {
  if (base::all_digits(target)) return target;
  std::error_code error;
  const auto path = std::filesystem::absolute(target, error);
  if (error) return fail("{}", error.message());
  return base::lossy_utf8(path.lexically_normal().string());
}

Result<int> run_mount(const Mount& cmd) {
  const auto mountpoint = TRY(canonicalize(cmd.mountpoint));
  if (!TRY(credentials::load(cmd.id_tag))) TRY(run_login(cmd.id_tag, cmd.name));
  return ask(ipc::Mount{cmd.id_tag, mountpoint, cmd.mode.value_or("off")});
}

Result<int> execute(const Login& cmd) {
  TRY(run_login(cmd.id_tag, cmd.name));
  return EXIT_SUCCESS;
}

Result<int> execute(const Logout& cmd) { return exit_code(TRY(run_logout(cmd.id_tag))); }

Result<int> execute(const Mount& cmd) {
  if (cmd.persist) return run_mount(cmd);
  const auto runtime = TRY(base::Runtime::make());
  return exit_code(TRY(run_temp(cmd.id_tag, cmd.mountpoint, cmd.name, *runtime)));
}

Result<int> execute(const Daemon&) {
  const auto runtime = TRY(base::Runtime::make());
  return daemon::run(*runtime);
}

Result<int> execute(const Status&) { return ask(ipc::Status{}); }

Result<int> execute(const Pause& cmd) { return ask(ipc::Pause{cmd.id}); }

Result<int> execute(const Resume& cmd) { return ask(ipc::Resume{cmd.id}); }

Result<int> execute(const Unmount& cmd) {
  const auto target = TRY(unmount_target(cmd.target));
  return ask(ipc::Unmount{target, cmd.discard});
}

Result<int> execute(const Versions& cmd) {
  const auto path = TRY(canonicalize(cmd.path));
  const auto listing = TRY(daemon::request(ipc::Versions{path}));
  return answer(listing.empty() ? "no earlier versions" : listing);
}

Result<int> execute(const Restore& cmd) {
  const auto path = TRY(canonicalize(cmd.path));
  return ask(ipc::Restore{path, cmd.file_id, cmd.as_copy});
}

Result<int> execute(const Pin& cmd) {
  const auto path = TRY(canonicalize(cmd.path));
  return ask(ipc::Pin{path});
}

Result<int> execute(const Unpin& cmd) {
  const auto path = TRY(canonicalize(cmd.path));
  return ask(ipc::Unpin{path});
}

Result<int> execute(const Info& info) { return answer(info.text); }

Result<int> execute(const UsageError& error) {
  base::say(error.text);
  return kExitUsage;
}

/// Picks the overload for what was parsed, and then for the command in it.
template <class... Cases>
Result<int> execute(const std::variant<Cases...>& choice) {
  return std::visit([](const auto& chosen) { return execute(chosen); }, choice);
}

Result<int> run_command(std::span<const std::string> arguments) {
  return execute(parse(arguments, platform::console::output_width()));
}

Result<int> run_window(const std::string& program) {
  const auto runtime = TRY(base::Runtime::make());
  const auto shown = gui::run(*runtime);
  if (shown) return EXIT_SUCCESS;
  // Whoever has no display still has the commands.
  base::say("error: {}", shown.error());
  std::ignore = run_command({{program, "--help"}});
  return kExitUsage;
}

}  // namespace

int run(std::span<const std::string> arguments) {
  const auto code = arguments.size() == 1 ? run_window(arguments.front()) : run_command(arguments);
  if (!code) base::say("error: {}", code.error());
  return code.value_or(EXIT_FAILURE);
}

}  // namespace vantorell::cli
