#include "app/syncing.h"

#include <utility>

namespace vantorell {

Syncing::Syncing(std::shared_ptr<FeedPoller> feed, std::shared_ptr<SyncWorker> worker)
    : feed_(std::move(feed)), worker_(std::move(worker)) {
  // One thread serves every stretch of replaying, so a halt leaves nothing behind to be joined.
  worker_task_ = std::jthread([this](std::stop_token stop) {
    while (resumed_.wait(stop)) worker_->run(aborted_.get_token());
  });
}

void Syncing::resume() {
  if (feed_task_.joinable()) return;
  worker_->resume();
  resumed_.notify();
  feed_task_ = std::jthread([this](std::stop_token stop) { feed_->run(stop); });
}

void Syncing::halt() {
  feed_task_ = {};
  worker_->pause();
}

void Syncing::stop() {
  halt();
  worker_task_ = {};
}

void Syncing::abort() {
  aborted_.request_stop();
  stop();
}

}  // namespace vantorell
