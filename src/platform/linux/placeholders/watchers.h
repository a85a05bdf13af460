#pragma once

#include <list>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "platform/cloud_files.h"

namespace platform::placeholders {

/// Those who want to hear what programs do. Safe to use from any thread.
class Watchers {
 public:
  std::unique_ptr<cloud_files::Subscription> add(cloud_files::EventHandler handler);
  void tell(cloud_files::Event::Kind kind, std::vector<base::Path> paths) const;

 private:
  class Watch;

  mutable std::shared_mutex mutex_;
  std::list<cloud_files::EventHandler> handlers_;
};

}  // namespace platform::placeholders
