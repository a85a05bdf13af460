/*
 * Connects a client with the daemon over a named pipe. The daemon draws a random name and token,
 * opens the pipe and publishes both in a file, which `connect` reads to find the pipe and send the
 * token. `accept` hands out a connection only after the token has matched, so its users start
 * reading at the request. `read_line` then takes that one message.
 */
#include "app/transport.h"

#include <array>
#include <cstdint>
#include <utility>

#include <openssl/crypto.h>

#include "base/text.h"
#include "core/control/ipc.h"
#include "platform/file.h"
#include "platform/random.h"

namespace vantorell::transport {
namespace {

using namespace std::chrono_literals;
using base::io_error;
using base::Path;
using base::Result;
using Kind = base::IoError::Kind;

constexpr std::string_view kPipePrefix = R"(\\.\pipe\vantorell-)";
constexpr auto kTokenTimeLimit = 1s;
// A token has 32 digits, so this leaves room to spare while a client that sends no line feed is
// cut off at the 65th character.
constexpr std::size_t kLongestTokenLine = 64;
constexpr std::size_t kReadPiece = 8192;

/// Reads byte by byte, so that the request behind the line stays in the pipe.
Result<std::string> read_token_line(const Io& io, std::stop_token stop) {
  for (std::string line;;) {
    char byte = 0;
    if (TRY(io.read({&byte, 1}, stop)) == 0) {
      return io_error(Kind::UnexpectedEof, "unexpected end of file");
    }
    if (byte == '\n') return line;
    if (line.size() == kLongestTokenLine) return io_error(Kind::Other, "token line too long");
    line += byte;
  }
}

/// The time that this takes does not tell how much of a guess was right.
bool same_secret(std::string_view a, std::string_view b) {
  // `CRYPTO_memcmp` reads the same number of bytes from both, so the lengths have to match first.
  // The length itself is no secret.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

/// Takes the first line off `text` and gives it without its line end.
std::string_view take_line(std::string_view& text) {
  auto line = base::pop_field(text, '\n');
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

Result<std::string> random_hex() {
  std::array<std::uint8_t, 16> bytes{};
  TRY(platform::fill_random(bytes));
  // Two digits for each byte, with a leading zero where needed: 10 becomes "0a", and 16 bytes
  // always give 32 digits.
  return fmt::format("{:02x}", fmt::join(bytes, ""));
}

Result<Path> pipe_file() {
  const auto folder = vantorell_desktop_core::ipc::run_dir();
  if (!folder) return io_error(Kind::Other, "no runtime or cache directory");
  return *folder / "daemon.pipe";
}

Result<Listener> Listener::bind(base::Clock& clock) {
  const auto name = std::string(kPipePrefix) + TRY(random_hex());
  auto token = TRY(random_hex());
  auto server = TRY(platform::PipeServer::make(name));
  auto file = TRY(pipe_file());
  // Written last, so that a client that finds the file also finds the pipe open.
  TRY(platform::write_durably(file, fmt::format("{}\n{}", name, token)));
  return Listener(clock, std::move(server), std::move(token), std::move(file));
}

Listener::Listener(base::Clock& clock, platform::PipeServer server, std::string token, Path file)
    : clock_(clock), server_(std::move(server)), token_(std::move(token)), file_(std::move(file)) {}

Listener::Listener(Listener&& other) noexcept
    : Listener(other.clock_, std::move(other.server_), std::move(other.token_),
               std::exchange(other.file_, {})) {}

Listener::~Listener() {
  if (!file_.empty()) std::ignore = platform::remove_file(file_);
}

Result<Io> Listener::accept(std::stop_token stop) const {
  auto io = TRY(server_.accept(stop));
  const base::Deadline deadline(clock_, kTokenTimeLimit, stop);
  const auto line = read_token_line(io, deadline.token());
  // The deadline's token also fires when `stop` does. Only a limit that has passed is reported as
  // a timeout; other read errors are returned by the `TRY` below.
  if (!line && deadline.expired()) return io_error(Kind::TimedOut, "client sent no token");
  if (!same_secret(TRY(line), token_)) {
    return io_error(Kind::PermissionDenied, "client: wrong token");
  }
  return io;
}

Result<Io> connect() {
  const auto text = TRY(platform::read_text_file(TRY(pipe_file())));
  std::string_view rest = text;
  const auto name = take_line(rest);
  if (rest.empty()) return io_error(Kind::Other, "daemon.pipe holds no pipe name and token");
  // Keeps the token from being sent to anything but a pipe with our prefix.
  if (!name.starts_with(kPipePrefix)) {
    return io_error(Kind::Other, "daemon.pipe holds no vantorell pipe name");
  }

  auto io = TRY(Io::connect(name));
  TRY(io.write(fmt::format("{}\n", take_line(rest)), {}));
  return io;
}

Result<std::string> read_line(const Io& io, std::stop_token stop) {
  std::string line;
  std::array<char, kReadPiece> buffer;
  while (!line.ends_with('\n')) {
    const std::string_view piece(buffer.data(), TRY(io.read(buffer, stop)));
    // An empty read is the end of the stream, and what has come so far is the message.
    if (piece.empty()) break;
    const auto end = piece.find('\n');
    // From "ab\ncd" only "ab\n" is kept, which also ends the loop.
    line += end == std::string_view::npos ? piece : piece.substr(0, end + 1);
  }
  // Checked on the whole line, since a character can be split between two reads.
  if (!base::is_utf8(line)) {
    return io_error(Kind::InvalidData, "stream did not contain valid UTF-8");
  }
  return line;
}

}  // namespace vantorell::transport
