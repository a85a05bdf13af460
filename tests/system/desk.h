#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "system/machine.h"
#include "system/random_user.h"
#include "system/story.h"

namespace support {

/// A machine with one mount, and the person at it. A daemon that ends unasked fails the test.
class Desk {
 public:
  Desk(std::string name, std::string_view mode, dev_service::Service& service, Story& story,
       SavedBySize& saved);

  const std::string& name() const { return name_; }
  const Path& folder() const { return folder_; }
  RandomUser& user() { return user_; }

  // These do nothing where there is nothing to do.
  void start();
  /// Leaves the folder as it would be after a reboot.
  void end(int signal);
  void pause();
  /// Cuts short the waits for the next poll and the next attempt.
  void sync_now();

  std::string status() const;
  /// False while the daemon has changes to send.
  bool unmount() const;

  /// Whether the running daemon has warned that the item stays here.
  bool keeps_local(const Path& item) const;
  std::string logs() const;

 private:
  const std::string name_;
  Story& story_;
  Machine machine_;
  const Path folder_ = machine_.folder("files");
  RandomUser user_;
  std::vector<Child*> daemons_;  ///< In the order of their starts.
  bool running_ = false;
};

}  // namespace support
