#include "platform/linux/placeholders/record.h"

#include <utility>

namespace platform::placeholders {
namespace {

using cloud_files::PinState;

/// It names a folder that does not exist, so not even a creating open gets through the link.
constexpr std::string_view kPrefix = "☁/";

constexpr std::uint64_t kInSync = 1;
constexpr std::uint64_t kReadOnly = 2;
constexpr int kPinStateShift = 2;

// A number is written in digits of seven bits, the lowest first. All but the last carry `kMore`,
// and the last is raised by one so that it is never NUL.
constexpr int kDigitBits = 7;
constexpr std::uint64_t kMore = 1U << kDigitBits;
constexpr std::uint64_t kDigitMask = kMore - 1;

class Writer {
 public:
  void number(std::uint64_t value) {
    for (; value >= kDigitMask; value >>= kDigitBits) put(kMore | (value & kDigitMask));
    put(value + 1);
  }

  void text(std::string_view text) {
    number(text.size());
    for (const unsigned char byte : text) number(byte);
  }

  std::string finish() && { return std::move(bytes_); }

 private:
  void put(std::uint64_t byte) { bytes_.push_back(static_cast<char>(byte)); }

  std::string bytes_{kPrefix};
};

/// Reads zeros once something was wrong.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}

  std::uint64_t number() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64 && !rest_.empty(); shift += kDigitBits) {
      const std::uint64_t byte = static_cast<unsigned char>(rest_.front());
      rest_.remove_prefix(1);
      if (byte < kMore) return value | (byte - 1) << shift;
      value |= (byte & kDigitMask) << shift;
    }
    damaged_ = true;
    return 0;
  }

  std::string text() {
    std::string text;
    for (auto left = number(); left > 0 && !damaged_; --left) {
      text.push_back(static_cast<char>(number()));
    }
    return text;
  }

  bool at_end() const { return rest_.empty(); }
  bool was_whole() const { return !damaged_ && rest_.empty(); }

 private:
  std::string_view rest_;
  bool damaged_ = false;
};

std::uint64_t flags_of(const Placeholder& placeholder) {
  return (placeholder.in_sync ? kInSync : 0) | (placeholder.read_only ? kReadOnly : 0) |
         static_cast<std::uint64_t>(placeholder.pin_state) << kPinStateShift;
}

void write_time(Writer& out, const timespec& time) {
  out.number(time.tv_sec);
  out.number(time.tv_nsec);
}

timespec read_time(Reader& in) {
  timespec time{};
  time.tv_sec = static_cast<time_t>(in.number());
  time.tv_nsec = static_cast<long>(in.number());
  return time;
}

}  // namespace

std::string encode(const Record& record) {
  Writer out;
  out.number(flags_of(record.placeholder));
  out.text(record.placeholder.label.identity);
  out.text(record.placeholder.label.content_tag);
  out.number(record.permissions);
  out.number(record.size);
  write_time(out, record.modified);
  out.number(record.number);
  out.number(record.inode);
  // Most items were never touched since they came, and their records stay as short as before.
  if (record.is_stamped() || !same_time(record.accessed, record.modified) ||
      !same_time(record.changed, record.modified)) {
    write_time(out, record.accessed);
    write_time(out, record.changed);
  }
  if (record.is_stamped()) write_time(out, record.stamp);
  return std::move(out).finish();
}

std::optional<Record> decode(std::string_view bytes) {
  if (!bytes.starts_with(kPrefix)) return std::nullopt;
  Reader in(bytes.substr(kPrefix.size()));
  const auto flags = in.number();
  if (flags >> kPinStateShift > static_cast<std::uint64_t>(PinState::Inherit)) return std::nullopt;

  Record record;
  record.placeholder.in_sync = (flags & kInSync) != 0;
  record.placeholder.read_only = (flags & kReadOnly) != 0;
  record.placeholder.pin_state = static_cast<PinState>(flags >> kPinStateShift);
  record.placeholder.label.identity = in.text();
  record.placeholder.label.content_tag = in.text();
  record.permissions = static_cast<mode_t>(in.number());
  record.size = in.number();
  record.modified = read_time(in);
  record.number = in.number();
  record.inode = in.number();
  record.accessed = record.changed = record.modified;
  if (!in.at_end()) {
    record.accessed = read_time(in);
    record.changed = read_time(in);
  }
  if (!in.at_end()) record.stamp = read_time(in);
  if (!in.was_whole()) return std::nullopt;
  return record;
}

}  // namespace platform::placeholders
