/*
 * Runs the cycles that bring the database up to date. Under `cycle_`, a cycle works out the rooms,
 * reads each feed of the layout, and then fetches one by one the entries whose content is
 * unresolved. A failed feed is remembered while the others are still read, but a failure to list
 * the rooms ends the cycle at once. Only a cycle without an error stops the tokens that
 * `caught_up` gave out before it.
 */
#include "core/sync/feed.h"

#include <algorithm>
#include <utility>

#include "core/sync/requests.h"

namespace vantorell_desktop_core::feed {
namespace {

constexpr std::chrono::seconds kPollInterval{60};
constexpr std::chrono::seconds kRoomsLifetime{900};

bool has(const std::vector<std::string>& drives, const std::string& drive) {
  return std::ranges::find(drives, drive) != drives.end();
}

}  // namespace

FeedPoller::FeedPoller(std::shared_ptr<session::Session> session, std::shared_ptr<db::Db> db,
                       std::shared_ptr<cache::BlobCache> cache)
    : session_(std::move(session)),
      db_(std::move(db)),
      cache_(std::move(cache)),
      layout_(session_->creds()),
      work_(*db_) {}

void FeedPoller::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::ignore = sync(stop);
    wake_.wait(base::Deadline(session_->clock(), kPollInterval, stop).token());
  }
}

void FeedPoller::trigger() { wake_.notify(); }

void FeedPoller::hold(std::string entry_id, conflict::LocalChange change, atomic::Hold hold,
                      std::int64_t made) {
  work_.hold(std::move(entry_id), change, std::move(hold), made);
}

Result<void> FeedPoller::pull(api::FileView file) {
  return Applier(mirror_, Applier::Source::Replay).pull(std::move(file));
}

std::stop_token FeedPoller::caught_up() {
  const auto asked = asked_.lock();
  if (!*asked) asked->emplace();
  return (*asked)->get_token();
}

Result<void> FeedPoller::sync(std::stop_token stop) {
  const auto held = TRY(cycle_.lock(stop));
  // Taken before anything is read: whoever asks during the cycle gets a new source and waits for
  // the next one, as this cycle may already be past their change.
  if (auto asked = std::exchange(*asked_.lock(), std::nullopt)) {
    reading_.push_back(*std::move(asked));
  }
  auto outcome = read_all(stop);
  if (outcome) {
    for (auto& reader : std::exchange(reading_, {})) reader.request_stop();
  }
  return outcome;
}

Result<void> FeedPoller::read_all(std::stop_token stop) {
  work_.forget_finished_holds();

  Result<void> outcome;
  const auto keep_first_error = [&](const Result<void>& step) {
    if (outcome) outcome = step;
  };
  const auto room_drives = TRY(rooms(stop));
  for (const auto& feed : feeds_of(layout_, room_drives)) keep_first_error(read(feed, stop));
  keep_first_error(resolve_contents(stop));
  return outcome;
}

Result<std::vector<std::string>> FeedPoller::rooms(std::stop_token stop) {
  std::vector<std::string> drives;
  if (!layout_.rooms_owner) return drives;
  if (rooms_ && session_->clock().now() - rooms_->fetched < kRoomsLifetime) return rooms_->drives;

  const auto channels = TRY(tree::fetch_channels(*session_, stop));
  drives.reserve(channels.size());
  for (const auto& channel : channels) {
    drives.push_back(tree::room_drive(*layout_.rooms_owner, channel.name));
  }
  const auto stored = TRY(db_->room_drives());
  for (const auto& drive : stored) {
    if (!has(drives, drive)) TRY(Reader(mirror_, room_feed(drive)).abandon(stop));
  }
  // Set only once the vanished rooms are abandoned. An error above leaves the old value, so the
  // next cycle fetches the channels again.
  rooms_ = {session_->clock().now(), drives};
  return drives;
}

Result<void> FeedPoller::read(const Feed& feed, std::stop_token stop) {
  Reader reader(mirror_, feed);
  auto outcome = reader.read(stop);
  const auto known = [this](const std::string& drive) { return has(rooms_->drives, drive); };
  // A channel that the list lacks may be a room made since the list was fetched. Dropping the list
  // and waking `run` has the next cycle fetch it anew instead of waiting out the 900 seconds.
  if (rooms_ && !std::ranges::all_of(reader.channels(), known)) {
    rooms_.reset();
    trigger();
  }
  return outcome;
}

// The feed may have nothing more to say about these entries. Since the rows themselves tell which
// they are, a restart forgets none.
Result<void> FeedPoller::resolve_contents(std::stop_token stop) {
  // Made before the first fetch, since the replay may change an entry while its record is on the
  // way.
  Applier applier(mirror_, Applier::Source::Poller);
  const auto unresolved = TRY(work_.unresolved());
  for (const auto& id : unresolved) {
    auto file = tree::fetch_entry(*session_, id, stop);
    if (file) {
      TRY(applier.pull(*std::move(file)));
    } else if (file.error().is<ClientError::NotFound>()) {
      TRY(applier.gone({&id, 1}, tree::kNoStamp, stop));
    } else if (tree::is_transient(file.error()) || stop.stop_requested()) {
      // Only a transient failure or a stop ends the loop. After another error the entry is passed
      // over, so that it doesn't keep the rest from being resolved.
      return std::unexpected(file.error());
    }
  }
  return {};
}

}  // namespace vantorell_desktop_core::feed
