/*
 * Gives tests folders, variables and files whose setup throws on failure and whose scoped changes
 * are undone by destructors. `TempFolder` unmounts before it removes, `ScopedVariable` restores
 * what it found, and `ImmutableFile` lifts its flag through the descriptor that set it.
 * `isolate_from_user` undoes nothing and changes the environment of the whole process.
 */
#include "support/files.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "platform/file.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "support/mounts.h"
#include "support/must.h"

namespace support {
namespace {

void set_variable(const char* name, const std::optional<std::string>& value) {
  value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
}

bool set_immutable(const platform::File& file, bool immutable) {
  int flags = 0;
  if (::ioctl(file.handle(), FS_IOC_GETFLAGS, &flags) == -1) return false;
  // Starts from the flags just read, so the file's others stay as they are.
  flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  return ::ioctl(file.handle(), FS_IOC_SETFLAGS, &flags) == 0;
}

}  // namespace

TempFolder::TempFolder() {
  std::string name = platform::temporary_folder() / "test-XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) throw std::system_error(errno, std::system_category());
  // Resolved, because the destructor compares this path with those of mount points, which hold no
  // links.
  path_ = std::filesystem::canonical(name);
}

TempFolder::~TempFolder() {
  unmount_under(path_);
  // While something is still mounted, removal would go into the mounted file system, so the folder
  // is left behind.
  if (mounts_under(path_).empty()) std::ignore = platform::remove_tree(path_);
}

// The old value is read before the new one is set. The name is kept as a pointer and must outlive
// the object.
ScopedVariable::ScopedVariable(const char* name, const std::optional<std::string>& value)
    : name_(name), before_(platform::environment_variable(name)) {
  set_variable(name, value);
}

ScopedVariable::~ScopedVariable() { set_variable(name_, before_); }

void isolate_from_user(const Path& home) {
  must(platform::create_private_folders(home / "tmp"));
  set_variable("HOME", home);
  set_variable("TMPDIR", home / "tmp");
  set_variable("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  for (const char* name :
       {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "DISPLAY",
        "WAYLAND_DISPLAY", "VANTORELL_API_HOST", "VANTORELL_LOG", "HTTP_PROXY", "HTTPS_PROXY",
        "ALL_PROXY", "NO_PROXY", "http_proxy", "https_proxy", "all_proxy", "no_proxy"}) {
    set_variable(name, std::nullopt);
  }
}

Path write_file(const Path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  file << content;
  // Closing flushes the buffer, so a write that fails only then, as on a full disk, is still seen
  // by the check below.
  file.close();
  if (!file) throw std::system_error(errno, std::system_category(), path);
  return path;
}

std::string read_file(const Path& path) {
  auto content = platform::read_file(path);
  if (!content) throw std::runtime_error(fmt::format("{}: {}", path, content.error()));
  return *std::move(content);
}

platform::File open_file(const Path& path, int flags) {
  // The mode counts only when `flags` create the file. O_CLOEXEC keeps the descriptor out of
  // programs the test starts.
  const int handle = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (handle == -1) throw std::system_error(errno, std::system_category(), path);
  return platform::File(handle);
}

// Through a descriptor of its own, which reaches the file whatever is mounted over it later.
ImmutableFile::ImmutableFile(const Path& path) : file_(open_file(path, O_RDONLY)) {
  if (!set_immutable(file_, true)) throw std::system_error(errno, std::system_category(), path);
}

ImmutableFile::~ImmutableFile() { set_immutable(file_, false); }

void write_script(const Path& path, std::string_view commands) {
  write_file(path, fmt::format("#!/bin/sh\n{}\n", commands));
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

std::set<std::string> names_in(const Path& folder) {
  std::set<std::string> names;
  for (const Path& entry : must(platform::list_folder(folder))) names.insert(entry.filename());
  return names;
}

std::map<std::string, std::string> read_tree(const Path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    const auto name = item.path().lexically_relative(folder).string();
    // This follows links but the iterator does not descend into them, so a link to a folder shows
    // as an empty folder.
    if (item.is_directory()) {
      tree[name + "/"] = "";
    } else {
      tree[name] = read_file(item.path());
    }
  }
  return tree;
}

unsigned mode_of(const Path& path) {
  return static_cast<unsigned>(std::filesystem::status(path).permissions());
}

std::string noise(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at < size; at += sizeof(std::uint64_t)) {
    const std::uint64_t word = random();
    // The last word may be cut: for a size of 20, the rounds at 0 and 8 copy 8 bytes and the one
    // at 16 copies 4.
    std::memcpy(&bytes[at], &word, std::min(sizeof word, size - at));
  }
  return bytes;
}

}  // namespace support
