#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace support {

/// The chance in a random test, and the account of what came of it.
class Story {
 public:
  explicit Story(std::uint64_t seed) : random_(seed) {}

  /// A number from 0 up to, but not including, `limit`.
  std::size_t below(std::size_t limit) { return random_() % limit; }
  bool one_in(std::size_t cases) { return below(cases) == 0; }
  auto pick(const auto& choices) { return choices[below(std::size(choices))]; }

  /// Adds a line, with the minute and second by which to find it in the logs.
  void tell(std::string_view who, std::string_view what) {
    using namespace std::chrono_literals;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    text_ += fmt::format("{:02}:{:02}.{:03} {} {}\n", now % 1h / 1min, now % 1min / 1s,
                         now % 1s / 1ms, who, what);
  }

  const std::string& text() const { return text_; }

 private:
  std::mt19937_64 random_;
  std::string text_;
};

}  // namespace support
