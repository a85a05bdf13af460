#pragma once

#include <cerrno>
#include <future>
#include <string>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/placeholders/scripted_provider.h"
#include "support/child.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/mounts.h"
#include "support/must.h"
#include "support/test_clock.h"

namespace support {

using Kind = base::IoError::Kind;
using cloud::PinState;
using cloud::Status;
using platform::File;
using testing::ElementsAre;
using testing::IsEmpty;

/// The `errno` of a system call that failed, else 0.
inline int error_number(auto returned) { return returned == -1 ? errno : 0; }

template <class T>
std::optional<Kind> kind_of(const base::Result<T>& result) {
  return result ? std::nullopt : std::optional(result.error().kind());
}

inline struct stat stat_of(const Path& path) {
  struct stat status{};
  if (::lstat(path.c_str(), &status) == -1) {
    throw std::system_error(errno, std::system_category(), path);
  }
  return status;
}

inline std::string read_all(const File& file) {
  std::string bytes(must(file.size()), '\0');
  bytes.resize(must(file.read_at(0, bytes)));
  return bytes;
}

/// A sync root that is connected to a scripted provider.
class ConnectedRoot : public testing::Test {
 protected:
  void TearDown() override {
    provider_.disconnect();
    EXPECT_THAT(mounts_under(temp_.path()), IsEmpty());
  }

  cloud::PlaceholderInfo state(const Path& path) {
    return must(root_.info(path)).placeholder.value();
  }

  /// Waits until the provider has been called so, `times` times.
  [[nodiscard]] bool heard(const std::string& call, int times = 1) {
    return eventually([&] { return provider_.count(call) >= times; });
  }

  /// A placeholder with its data, which is closed again.
  Path add_downloaded(const std::string& name, const std::string& content) {
    const auto path = provider_.add(name, content);
    EXPECT_EQ(read_file(path), content);
    EXPECT_TRUE(heard("closed " + name));
    return path;
  }

  /// The kernel reports a close only after the program has gone on, so the file may still be busy.
  void update_once_closed(const Path& path, const cloud::Update& update) {
    base::Result<void> updated;
    EXPECT_TRUE(
        eventually([&] { return kind_of(updated = root_.update(path, update)) != Kind::Busy; }));
    must(updated);
  }

  /// Runs a script in the folder, and gives its output. It ends at the first command that fails.
  std::string shell(const std::string& script) {
    const auto outcome = run({.arguments = {"bash", "-euc", script}, .folder = folder_});
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    return outcome.out;
  }

  TempFolder temp_;
  const Path folder_ = temp_ / "my files";
  TestClock clock_;
  ScriptedProvider provider_{folder_, clock_};
  cloud::SyncRoot& root_ = provider_.root();
};

}  // namespace support
