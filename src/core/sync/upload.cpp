/*
 * Sends staged files to the service, as new entries or in place of known content. Both ways read
 * the whole file into memory first and then make the request through the session. A replacement
 * goes on to poll the entry until its content is final, and turns into a conflict copy if other
 * content got in. The count of uploads in flight and the locks by entry are shared between
 * threads.
 */
#include "core/sync/upload.h"

#include <algorithm>
#include <utility>

#include "base/scope_exit.h"
#include "core/store/conflict.h"
#include "core/store/ids.h"
#include "core/store/names.h"
#include "core/sync/requests.h"
#include "platform/file.h"

namespace vantorell_desktop_core::upload {
namespace {

using api::ApiClient;

constexpr auto kDefaultPreset = "standard";
constexpr int kWaitTries = 60;
constexpr std::chrono::seconds kWaitInterval{1};
constexpr std::chrono::milliseconds kIdleInterval{100};

}  // namespace

Uploader::Uploader(std::shared_ptr<session::Session> session,
                   std::shared_ptr<const seal::Seal> seal)
    : session_(std::move(session)),
      seal_(std::move(seal)),
      preset_(session_->creds().profile.value_or(kDefaultPreset)) {}

// The count drops when the returned guard goes out of scope, also on an early return, so the
// caller must keep it in a variable. A replacement that ends in a sibling counts twice for a
// while, which is harmless as only zero is asked for.
auto Uploader::count_in_flight() {
  ++in_flight_;
  return base::ScopeExit([this] { --in_flight_; });
}

Result<api::UploadResponse> Uploader::create(const api::Parent& parent, std::string_view name,
                                             const Path& staged, std::stop_token stop) {
  const auto counted = count_in_flight();
  return post(parent, name, staged, stop);
}

Result<ReplaceOutcome> Uploader::replace(std::string_view entry_id,
                                         std::string_view base_content_id, std::string_view name,
                                         const Path& staged, const api::Parent& parent,
                                         std::stop_token stop) {
  // Counted before the lock is taken, so a replacement that still waits for its turn already keeps
  // the uploader from being idle.
  const auto counted = count_in_flight();
  const auto held = TRY(lock_of(entry_id).lock(stop));

  const auto accepted = put(entry_id, base_content_id, name, staged, stop);
  if (accepted) {
    auto landing = wait(entry_id, base_content_id, accepted->pending_file_id, staged, stop);
    // A landing without an id is still a success. Only an overtaken one falls through to the
    // conflict copy.
    if (!landing.overtaken) return Replaced{std::move(landing.content_id)};
  } else if (!accepted.error().is<ClientError::PreconditionFailed>()) {
    return std::unexpected(accepted.error());
  }
  // Either way the entry holds somebody else's content now, and ours goes beside it.
  auto copy = TRY(sibling(parent, name, staged, stop));
  return Sibling{std::move(copy)};
}

Result<api::UploadResponse> Uploader::sibling(const api::Parent& parent, std::string_view name,
                                              const Path& staged, std::stop_token stop) {
  const auto now = session_->clock().wall_time();
  return create(parent, conflict::conflict_name(name, conflict::device(), now), staged, stop);
}

Landing Uploader::wait(std::string_view entry_id, std::string_view old_content_id,
                       std::string_view pending_id, const Path& staged, std::stop_token stop) {
  // The old id usually means that nothing has happened yet, unless our content ends up with that
  // very id. With old A and ours B, A keeps us waiting, B is ours, and C has to be compared by its
  // bytes.
  const auto ours = ids::final_form(pending_id);
  const auto is_final = [&](std::string_view id) {
    return !ids::is_provisional(id) && (id != old_content_id || id == ours);
  };
  // Sleeps before each look, and a stopped sleep ends the loop. A failed fetch or comparison
  // merely uses up one of the 60 tries.
  for (int tries = 0; tries < kWaitTries && session_->clock().sleep(kWaitInterval, stop); ++tries) {
    const auto entry = tree::fetch_entry(*session_, entry_id, stop);
    if (!entry || !entry->content_id || !is_final(*entry->content_id)) continue;
    if (entry->content_id == ours) return {.content_id = entry->content_id};

    // Any other id may name somebody else's content, which our next edit would overwrite unseen.
    // Only the bytes can tell.
    const auto same = holds(*entry, staged, stop);
    if (!same) continue;
    return *same ? Landing{.content_id = entry->content_id} : Landing{.overtaken = true};
  }
  // Reached when the tries run out or on a stop. A provisional id goes back to the caller; any
  // other was not seen on the entry, so none is given.
  if (!ids::is_provisional(pending_id)) return {};
  return {.content_id = std::string(pending_id)};
}

Result<bool> Uploader::holds(const api::FileView& entry, const Path& staged,
                             std::stop_token stop) const {
  return tree::has_same_content(*session_, entry, staged, seal_.get(), stop);
}

// True holds for that moment only, since another thread may start an upload right after.
bool Uploader::idle(std::stop_token stop) const {
  while (!is_idle()) {
    if (!session_->clock().sleep(kIdleInterval, stop)) return false;
  }
  return true;
}

Result<api::UploadResponse> Uploader::post(const api::Parent& parent, std::string_view name,
                                           const Path& staged, std::stop_token stop) {
  const auto content = TRY(body(staged));
  const auto send = [&](const ApiClient& client) {
    return client.upload_new(preset_, parent, name, names::content_type(name), content, stop);
  };
  return session_->call(send, stop);
}

Result<api::PendingReplace> Uploader::put(std::string_view entry_id,
                                          std::string_view base_content_id, std::string_view name,
                                          const Path& staged, std::stop_token stop) {
  const auto content = TRY(body(staged));
  const auto send = [&](const ApiClient& client) {
    return client.replace(entry_id, base_content_id, names::content_type(name), content,
                          std::nullopt, stop);
  };
  return session_->call(send, stop);
}

base::Result<std::string> Uploader::body(const Path& staged) const {
  auto content = TRY(platform::read_file(staged));
  // The buffer begins at the start of the file, hence offset 0.
  if (seal_) TRY(seal_->apply(staged, 0, content));
  return content;
}

// The reference is used after the lock on the map is released. That works because a `std::map`
// does not move its elements and nothing here erases one.
base::StoppableMutex& Uploader::lock_of(std::string_view entry_id) {
  return (*locks_.lock())[std::string(entry_id)];
}

}  // namespace vantorell_desktop_core::upload
