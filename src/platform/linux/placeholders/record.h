#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

#include "platform/cloud_files.h"

namespace platform::placeholders {

inline bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

inline bool is_later(const timespec& a, const timespec& b) {
  return std::pair(a.tv_sec, a.tv_nsec) > std::pair(b.tv_sec, b.tv_nsec);
}

/// What sets a placeholder apart from a plain item.
struct Placeholder {
  cloud_files::Label label;
  cloud_files::PinState pin_state = cloud_files::PinState::Unspecified;
  bool in_sync = false;
  bool read_only = false;
};

/// The stored state of a placeholder. A file without data is a symbolic link with this as its
/// target; any other placeholder is a real file or folder with this as an extended attribute.
struct Record {
  Placeholder placeholder;
  mode_t permissions = 0;
  /// On a real file, the size and time at which it was in sync: an edit shows as a difference.
  std::uint64_t size = 0;
  timespec modified{};
  /// The access and change times that programs see. Our own records, downloads and evictions move
  /// those of the real item, which therefore cannot say.
  timespec accessed{};
  timespec changed{};
  /// On a real file, a time no earlier than the real change time that our own last act on it left,
  /// or zero. Programs cannot set that time back, so a later one tells an edit that put size and
  /// time back.
  timespec stamp{};
  /// The inode number that programs see; 0 until the item first moves to another inode.
  std::uint64_t number = 0;
  /// The real file or folder that this was written for, which tells a copy from it.
  std::uint64_t inode = 0;

  bool is_stamped() const { return stamp.tv_sec != 0 || stamp.tv_nsec != 0; }
};

/// Bytes without NUL that, as the target of a link, lead nowhere.
std::string encode(const Record& record);

/// None for bytes that `encode` did not make.
std::optional<Record> decode(std::string_view bytes);

}  // namespace platform::placeholders
