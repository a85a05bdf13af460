#pragma once

#include "base/clock.h"
#include "dev_service/files.h"
#include "dev_service/keys.h"
#include "dev_service/paths.h"
#include "dev_service/records.h"

namespace dev_service {

/// All that requests and tests change, each of them in one step under one lock.
struct State {
  explicit State(base::Clock& clock) : files(clock), keys(clock) {}

  /// A folder target gets a feed, and goes by its id.
  Key issue_key(Grant grant) {
    const auto& target = grant.target;
    if (target != "*" && (!target.starts_with('~') || target.contains('/'))) {
      Node& folder = paths::make_folders(files, target);
      Files::watch(folder);
      grant.target = folder.id;
    }
    return keys.issue(std::move(grant));
  }

  Settings settings;
  Files files;
  Keys keys;
};

}  // namespace dev_service
