/*
 * Puts text and newline together before a single write, then flushes, so that a failure shows at
 * the call that caused it and not at some later write.
 */
#include "base/say.h"

#include <cerrno>
#include <cstdio>

namespace base {
namespace {

Result<void> write_line(std::FILE* stream, std::string_view text) {
  const auto line = fmt::format("{}\n", text);
  if (std::fwrite(line.data(), 1, line.size(), stream) < line.size() || std::fflush(stream) != 0) {
    return std::unexpected(IoError(std::error_code(errno, std::generic_category())));
  }
  return {};
}

}  // namespace

void say(std::string_view text) { std::ignore = write_line(stderr, text); }

Result<void> print_line(std::string_view text) { return write_line(stdout, text); }

}  // namespace base
