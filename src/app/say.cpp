/*
 * Writes a line to standard error, where a failure is dropped, or to standard output, where the
 * caller gets it.
 */
#include "app/say.h"

#include <cstdio>

namespace vantorell {
namespace {

Result<void> write_line(std::FILE* stream, std::string_view text) {
  const auto line = fmt::format("{}\n", text);
  // A buffered write can succeed and fail only at the flush, so both are checked.
  if (std::fwrite(line.data(), 1, line.size(), stream) < line.size() || std::fflush(stream) != 0) {
    return fail("{}", std::generic_category().message(errno));
  }
  return {};
}

}  // namespace

void say(std::string_view text) { std::ignore = write_line(stderr, text); }

Result<void> print_line(std::string_view text) { return write_line(stdout, text); }

}  // namespace vantorell
