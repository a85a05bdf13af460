#include "platform/linux/placeholders/watchers.h"

#include <mutex>

namespace platform::placeholders {

using cloud_files::Event;
using cloud_files::EventHandler;

class Watchers::Watch final : public cloud_files::Subscription {
 public:
  Watch(Watchers& watchers, EventHandler handler) : watchers_(watchers) {
    const std::lock_guard lock(watchers_.mutex_);
    handler_ = watchers_.handlers_.insert(watchers_.handlers_.end(), std::move(handler));
  }

  ~Watch() override {
    // The handler may own this root, so it goes last, and without the lock.
    std::list<EventHandler> leaving;
    const std::lock_guard lock(watchers_.mutex_);
    leaving.splice(leaving.end(), watchers_.handlers_, handler_);
  }

 private:
  Watchers& watchers_;
  std::list<EventHandler>::iterator handler_;
};

std::unique_ptr<cloud_files::Subscription> Watchers::add(EventHandler handler) {
  return std::make_unique<Watch>(*this, std::move(handler));
}

void Watchers::tell(Event::Kind kind, std::vector<base::Path> paths) const {
  const base::Result<Event> event = Event{.kind = kind, .paths = std::move(paths)};
  const std::shared_lock lock(mutex_);
  for (const auto& handler : handlers_) handler(event);
}

}  // namespace platform::placeholders
