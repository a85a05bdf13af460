/*
 * Holds the master side of a pseudo-terminal, where keys go in and output comes back, while a
 * command started through `at` gets the other side.
 */
#include "support/terminal.h"

#include <array>
#include <cstdlib>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/linux/system_call.h"
#include "support/must.h"

namespace support {

using platform::checked;

// Non-blocking, so that `screen` can read until nothing is left instead of waiting for more.
Terminal::Terminal(int columns)
    : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
  must(checked(::unlockpt(master_->handle())));
  device_ = ::ptsname(master_->handle());
  const winsize size{.ws_row = 50, .ws_col = static_cast<unsigned short>(columns)};
  must(checked(::ioctl(master_->handle(), TIOCSWINSZ, &size)));
}

void Terminal::type(std::string_view keys) const {
  must(platform::system_call([&] { return ::write(master_->handle(), keys.data(), keys.size()); }));
}

const std::string& Terminal::screen() {
  std::array<char, 4096> piece{};
  for (ssize_t count = 0; (count = ::read(master_->handle(), piece.data(), piece.size())) > 0;) {
    screen_.append(piece.data(), count);
  }
  // By default the terminal sends a newline as `\r\n`, so `a\r\n` is kept as `a\n`.
  std::erase(screen_, '\r');
  return screen_;
}

bool Terminal::echoes() const {
  termios mode{};
  must(checked(::tcgetattr(master_->handle(), &mode)));
  return (mode.c_lflag & ECHO) != 0;
}

Command at(const Terminal& terminal, Command command) {
  // `<>` opens for reading and writing, so one descriptor serves all three streams, and `--ctty`
  // makes it the controlling terminal.
  return in_shell(fmt::format(R"(exec setsid --ctty "$@" <>{} >&0 2>&0)", terminal.device()),
                  std::move(command));
}

}  // namespace support
