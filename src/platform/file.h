#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/path.h"
#include "base/result.h"

// Files and folders. Whatever is created here is private to the user from its first moment.
namespace platform {

using base::Path;
using base::Result;

/// An open file. Every read and write names its position, so threads can share one.
class File {
 public:
  /// What the operating system calls an open file by.
  using Handle = int;

  enum class Mode {
    Read,      ///< Reading leaves the access time, unless the file is another user's.
    Write,     ///< Created if missing; content that is there stays.
    Truncate,  ///< Created if missing, else emptied.
  };

  static Result<File> open(const Path& path, Mode mode = Mode::Read);

  /// Takes `handle` over.
  explicit File(Handle handle) : handle_(handle) {}
  File(File&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}
  File& operator=(File other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~File();

  Result<std::uint64_t> size() const;

  /// Fills `buffer` as far as the file goes and tells how many bytes that was.
  Result<std::size_t> read_at(std::uint64_t offset, std::span<char> buffer) const;
  Result<void> write_at(std::uint64_t offset, std::string_view bytes) const;

  /// Once this returns, what was written survives a power cut.
  Result<void> flush() const;

  /// Locks the file against every other opening of it, until it is closed. Never waits: a lock
  /// held elsewhere is a `Busy` error.
  Result<void> try_lock() const;

  Handle handle() const { return handle_; }

 private:
  static constexpr Handle kClosed = -1;

  Handle handle_;
};

Result<std::string> read_file(const Path& path);

/// Like `read_file`, but anything other than UTF-8 is an `InvalidData` error.
Result<std::string> read_text_file(const Path& path);

/// Copies `from` into a new or emptied file, which is returned open and not flushed.
Result<File> copy_file(const Path& from, const Path& to);

/// Renames, replacing a file at `to`.
Result<void> rename_path(const Path& from, const Path& to);

/// Like `rename_path`, and the new name survives a power cut. Flush the content first.
Result<void> rename_durably(const Path& from, const Path& to);

/// Replaces the file by way of "`path`.tmp". After a failure or a power cut it is whole, old or
/// new; a failure leaves no temporary file.
Result<void> write_durably(const Path& path, std::string_view bytes);

/// Creates the folder and its missing parents. Those that exist stay as they are.
Result<void> create_private_folders(const Path& path);

/// The paths of the folder's entries, in no particular order.
Result<std::vector<Path>> list_folder(const Path& path);

// These follow links, and answer false where they cannot tell.
bool path_exists(const Path& path);
bool is_file(const Path& path);
bool is_folder(const Path& path);

// These never follow a link, and fail with `NotFound` where there is nothing to remove.
Result<void> remove_file(const Path& path);
Result<void> remove_empty_folder(const Path& path);
Result<void> remove_tree(const Path& path);

}  // namespace platform
