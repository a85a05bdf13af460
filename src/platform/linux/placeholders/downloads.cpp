/*
 * Runs each download on its own thread and passes the outcome to everyone who waits for it.
 * `await` joins the entry in `downloads_` or has `start` launch a thread, whose `run` calls the
 * provider, installs the data and tells the waiters. Cancelling takes the entry out at once under
 * the volume lock, though the thread lives on until the callback returns. The private methods
 * other than `run` expect that lock to be held, and what must not happen under it goes through
 * `errands_`.
 */
#include "platform/linux/placeholders/downloads.h"

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

#include "base/units.h"

namespace platform::placeholders {

using base::IoError;
using cloud_files::Request;
using cloud_files::Status;

/// One call of `fetch_data`, and the file that it fills from front to back.
class Downloads::Fetch final : public cloud_files::FetchTicket {
 public:
  Fetch(Request request, File data) : request_(std::move(request)), data_(std::move(data)) {}

  const Request& request() const { return request_; }
  File take_data() { return std::move(data_); }
  void cancel() { cancelled_ = true; }

  SysResult<void> run(cloud_files::Callbacks& callbacks) {
    const auto status = callbacks.fetch_data(request_, *this, {.length = request_.file_size});
    // Our own write error comes before the provider's status, which may say anything after a
    // refused transfer.
    if (write_error_) return std::unexpected(*write_error_);
    if (status == Status::NetworkUnavailable) return failure(ENETUNREACH);
    if (status == Status::AccessDenied) return failure(EACCES);
    // Success alone is not enough: with a size of 100 and only 60 bytes filled, the outcome is
    // EIO.
    if (status != Status::Success || filled_ < request_.file_size) return failure(EIO);
    return succeeded(::fsync(data_.handle()));
  }

  Result<void> transfer(std::uint64_t offset, std::string_view data) override {
    if (cancelled_) return base::stopped();
    // Data may overlap what is there but not skip ahead. With 10 of 20 bytes filled, 10 bytes at
    // offset 5 are taken and make it 15, while offset 11 is refused. The first test keeps `offset`
    // within the file size, so the subtraction cannot wrap, as a sum of offset and size could.
    if (offset > filled_ || data.size() > request_.file_size - offset) {
      return base::io_error(IoError::Kind::InvalidInput, "the data leaves a gap or is too long");
    }
    if (const auto written = write_all(data_, offset, data); !written) {
      write_error_ = written.error();
      return std::unexpected(written.error());
    }
    filled_ = std::max(filled_, offset + data.size());
    start_flushing();
    return {};
  }

  void report_progress(std::uint64_t, std::uint64_t) override {}
  bool cancelled() const override { return cancelled_; }

 private:
  /// Lets the disk work beside the network, so that little is left for the flush at the end.
  void start_flushing() {
    constexpr std::uint64_t kStep = 8 * base::kMiB;
    if (filled_ - flushing_ < kStep) return;
    ::sync_file_range(data_.handle(), static_cast<off_t>(flushing_), 0, SYNC_FILE_RANGE_WRITE);
    flushing_ = filled_;
  }

  const Request request_;
  File data_;
  std::uint64_t filled_ = 0;
  std::uint64_t flushing_ = 0;
  std::optional<Errno> write_error_;
  std::atomic<bool> cancelled_ = false;
};

Downloads::Downloads(RootState& state, cloud_files::Callbacks& callbacks, KernelCache& kernel)
    : state_(state), callbacks_(callbacks), kernel_(kernel) {}

Downloads::~Downloads() = default;

SysResult<void> Downloads::await(Volume& volume, const SubPath& path, Waiter waiter) {
  if (closed_) return failure(ENOTCONN);
  Node& node = volume.nodes().acquire(path);
  await(volume, node, std::move(waiter));
  volume.nodes().release(node);
  return {};
}

void Downloads::await(Volume& volume, Node& node, Waiter waiter) {
  if (!downloads_.contains(node.id)) {
    auto fetch = start(volume, node);
    // The caller holds the volume lock, and a waiter must be told without it, so even an immediate
    // failure goes through the queue.
    if (!fetch) return tell_later(std::move(waiter), std::unexpected(fetch.error()));
    downloads_[node.id].fetch = *std::move(fetch);
    // Keeps the node for as long as the download is listed; `take` gives this reference back.
    ++node.references;
  }
  downloads_[node.id].waiters.push_back(std::move(waiter));
}

void Downloads::abandon(const void* key) {
  const auto volume = state_.volume.lock();
  for (auto& [id, download] : downloads_) {
    const auto waiter = std::ranges::find(download.waiters, key, &Waiter::key);
    if (waiter == download.waiters.end()) continue;
    tell_later(std::move(*waiter), failure(EINTR));
    download.waiters.erase(waiter);

    // Readers of the same page queue up inside the kernel, where they cannot be seen. So while
    // the file is open elsewhere the download goes on, at most until the last close.
    Node& node = volume->nodes().at(id);
    if (download.waiters.empty() && node.file->handles == 1) cancel(*volume, node, {});
    return;
  }
}

void Downloads::cancel_unwanted(Volume& volume, Node& node) {
  const auto download = downloads_.find(node.id);
  if (download != downloads_.end() && download->second.waiters.empty()) cancel(volume, node, {});
}

void Downloads::cancel(Volume& volume, Node& node, SysResult<void> outcome) {
  if (!downloads_.contains(node.id)) return;
  // With the entry gone and the flag set under one lock, `run` can no longer touch the node or
  // tell these waiters a second time.
  auto [fetch, waiters] = take(volume, node);
  fetch->cancel();
  errands_.post([this, request = fetch->request()] { callbacks_.cancel_fetch_data(request); });
  for (auto& waiter : waiters) tell_later(std::move(waiter), outcome);
}

void Downloads::close() {
  // Declared before the lock, hence destroyed after it. The threads need the lock to finish `run`,
  // so joining them while holding it would deadlock.
  decltype(threads_) ending;  // Joined once the lock is free.
  const auto volume = state_.volume.lock();
  closed_ = true;
  // Starts from the front each time, because `cancel` erases the entry.
  while (!downloads_.empty()) {
    cancel(*volume, volume->nodes().at(downloads_.begin()->first), failure(ENOTCONN));
  }
  ending.swap(threads_);
}

SysResult<std::shared_ptr<Downloads::Fetch>> Downloads::start(Volume& volume, Node& node) {
  if (closed_) return failure(ENOTCONN);
  auto request = state_.request(TRY(last_path_of(node)), TRY(volume.read(node)));
  // A cancellation that comes late must not hit the next fetch of the same file.
  request.file_id = ++last_fetch_;
  auto fetch =
      std::make_shared<Fetch>(std::move(request), TRY(volume.root().create_unnamed_file()));
  try {
    // The thread may be done before `await` has listed the fetch, but `run` then blocks on the
    // volume lock that the caller still holds, and finds the entry afterwards.
    threads_.try_emplace(last_fetch_, [this, id = node.id, fetch] { run(id, *fetch); });
  } catch (const std::system_error& error) {
    return failure(error.code().value());
  }
  return fetch;
}

void Downloads::run(NodeId id, Fetch& fetch) {
  auto outcome = fetch.run(callbacks_);
  std::vector<Waiter> waiters;
  // The flag is read under the lock that `cancel` runs under. Once it is set, the entry is gone
  // and its waiters have their outcome, so nothing is looked up here.
  if (const auto volume = state_.volume.lock(); !fetch.cancelled()) {
    Node& node = volume->nodes().at(id);
    if (outcome) outcome = install(*volume, node, fetch);
    waiters = take(*volume, node).waiters;
  }
  for (auto& waiter : waiters) waiter.done(outcome);

  const auto volume = state_.volume.lock();
  // A thread cannot join itself, so its handle moves to the errand queue and is joined when the
  // errand is destroyed. After `close` has swapped the map away, nothing is found here and `close`
  // does the joining.
  errands_.post([joined_there = threads_.extract(fetch.request().file_id)] {});
}

SysResult<void> Downloads::install(Volume& volume, Node& node, Fetch& fetch) {
  TRY(volume.fill(node, TRY(volume.read(node)), fetch.take_data()));
  kernel_.expire_attributes(node);
  return {};
}

// The download must be listed, since an empty map handle has no value to move from. `cancel`
// checks for that, and `run` relies on the flag.
Downloads::Download Downloads::take(Volume& volume, Node& node) {
  auto download = std::move(downloads_.extract(node.id).mapped());
  volume.nodes().release(node);
  return download;
}

void Downloads::tell_later(Waiter waiter, SysResult<void> outcome) {
  errands_.post([done = std::move(waiter.done), outcome]() mutable { done(outcome); });
}

}  // namespace platform::placeholders
