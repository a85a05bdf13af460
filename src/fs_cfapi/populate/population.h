#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/store/changes.h"
#include "fs_cfapi/entries.h"
#include "fs_cfapi/populate/populate.h"
#include "fs_cfapi/vocabulary.h"

namespace vantorell_desktop_fs_cfapi::populate {

/// Makes the mount folder follow the store. It takes the namespace lock for one item at a time and
/// reads the item's row under it, so it neither holds up nor undoes a program's delete or rename.
class Population {
 public:
  Population(cloud::SyncRoot& root, const Entries& entries, Populate& populate)
      : root_(root), entries_(entries), populate_(populate) {}

  /// Learns what stands in the folder, and changes nothing there. The first scan must not meet a
  /// rename, so it comes before the folder is connected.
  void scan(std::stop_token stop = {});

  /// After a `scan`: makes a full pass, then applies one change after another, with a new scan and
  /// pass whenever some were lost. An entry that is announced again while it waits for its turn
  /// has that turn only. Calls `walked` after each of these steps.
  void run(core::db::ChangeReceiver changes, const std::function<void()>& walked,
           std::stop_token stop);

 private:
  struct Pass {
    std::unordered_set<std::string> seen;
    std::uint32_t folders = 0;
    std::uint32_t files = 0;
    std::uint32_t not_placed = 0;
    bool complete = true;
  };

  void walk(std::stop_token stop);
  Pass descend(std::string top, std::stop_token stop);
  void prune_unseen(const Pass& pass, std::stop_token stop);

  void apply(const std::string& id, std::stop_token stop);

  // The namespace lock is held.
  core::Result<std::optional<std::string>> follow_chain(const std::string& id);
  core::Result<bool> follow(const std::string& id);
  core::Result<std::optional<Path>> folder_of(const std::string& node);
  core::Result<void> prune(const std::string& id);

  cloud::SyncRoot& root_;
  const Entries& entries_;
  Populate& populate_;
};

}  // namespace vantorell_desktop_fs_cfapi::populate
