/*
 * Finds, borrows and gives up a terminal, and repairs or redirects the standard streams. A
 * terminal comes either from the parent's descriptors, in which case `joined_terminal` keeps it
 * open, or from a fresh opening of the controlling one. `exists`, `release` and `redirect_streams`
 * look at the joined one first. Joining alone leaves the streams as they were; `redirect_streams`
 * has to follow it.
 */
#include "platform/console.h"

#include <array>
#include <csignal>
#include <optional>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "base/scope_exit.h"
#include "platform/file.h"
#include "platform/linux/system_call.h"

namespace platform::console {
namespace {

constexpr std::array kStreams = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
constexpr const char* kControllingTerminal = "/dev/tty";

/// A terminal controls one session only, so one that was joined is just held open.
std::optional<File> joined_terminal;

bool is_open(int stream) { return ::fcntl(stream, F_GETFD) != -1; }

Result<File> open_terminal(const Path& path) {
  const File opened(
      TRY(system_call([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); })));
  // Any path may come in here, so a device that is no terminal is turned away; `opened` then
  // closes it.
  if (::isatty(opened.handle()) == 0) return system_error();
  // It may have taken the place of a closed standard stream.
  return File(TRY(system_call([&] {
    return ::fcntl(opened.handle(), F_DUPFD_CLOEXEC, static_cast<int>(kStreams.size()));
  })));
}

void redirect_streams_to(const File& terminal) {
  // The copies made by `dup2` lack the close-on-exec flag, so programs started later inherit them.
  for (const int stream : kStreams) ::dup2(terminal.handle(), stream);
}

}  // namespace

bool exists() { return joined_terminal || open_terminal(kControllingTerminal); }

Result<void> join_parent() {
  for (const int stream : kStreams) {
    const Path path = fmt::format("/proc/{}/fd/{}", ::getppid(), stream);
    // The parent's stream may be a pipe or a plain file, which is passed over without being
    // opened.
    if (std::error_code ignored; !std::filesystem::is_character_file(path, ignored)) continue;
    if (auto terminal = open_terminal(path)) {
      joined_terminal = *std::move(terminal);
      return {};
    }
  }
  return system_error(ENOTTY);
}

Result<void> create() { return system_error(ENOTSUP); }

Result<void> release() {
  // A joined terminal never became the controlling one, so closing the descriptor is all it takes.
  if (std::exchange(joined_terminal, std::nullopt)) return {};
  const auto terminal = TRY(open_terminal(kControllingTerminal));
  // The leader of a session hangs up on itself when it lets go.
  const auto on_hangup = std::signal(SIGHUP, SIG_IGN);
  const base::ScopeExit restore([&] { std::signal(SIGHUP, on_hangup); });
  return checked(::ioctl(terminal.handle(), TIOCNOTTY));
}

void redirect_streams() {
  if (joined_terminal) {
    redirect_streams_to(*joined_terminal);
  } else if (const auto terminal = open_terminal(kControllingTerminal)) {
    redirect_streams_to(*terminal);
  }
}

bool has_output() { return is_open(STDOUT_FILENO); }

std::optional<std::size_t> output_width() {
  winsize size{};
  // A pipe or file fails the call, and a terminal that does not know its size reports 0 columns.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == -1 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

void plug_closed_streams() {
  for (const int stream : kStreams) {
    // Going upwards matters: with 0 open and 1 and 2 closed, the first opening becomes 1 and the
    // next 2.
    if (!is_open(stream)) ::open("/dev/null", O_RDWR);  // It gets the lowest free number.
  }
}

Result<void> read_key() {
  termios before{};
  if (::tcgetattr(STDIN_FILENO, &before) == -1) return {};
  // Flushing here also drops the rest of a key that sends several bytes, such as an arrow.
  const base::ScopeExit restore([&] { ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before); });

  termios by_key = before;
  by_key.c_lflag &= ~(ICANON | ECHO);
  by_key.c_cc[VMIN] = 1;
  by_key.c_cc[VTIME] = 0;
  TRY(checked(::tcsetattr(STDIN_FILENO, TCSAFLUSH, &by_key)));

  char key = 0;
  TRY(system_call([&] { return ::read(STDIN_FILENO, &key, 1); }));
  return {};
}

}  // namespace platform::console
