#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "base/stoppable_mutex.h"
#include "base/threading.h"
#include "core/service/session.h"
#include "core/store/seal.h"

namespace vantorell_desktop_core::upload {

struct Replaced {
  std::optional<std::string> content_id;  ///< As the `Landing` has it.
};

/// The entry had changed, so the content went into a conflict copy.
struct Sibling {
  api::UploadResponse copy;
};

using ReplaceOutcome = std::variant<Replaced, Sibling>;

/// What became of content that the service accepted under a provisional id.
struct Landing {
  /// Its final id, or the provisional one if the final one did not come in time. None if ours was
  /// `overtaken`.
  std::optional<std::string> content_id;
  /// Other content took its place first, so the entry holds ours only among its earlier versions.
  bool overtaken = false;
};

/// Sends staged content to the service. Safe to use from any thread.
class Uploader {
 public:
  /// With a `seal`, staged content is unmasked as it is read.
  explicit Uploader(std::shared_ptr<session::Session> session,
                    std::shared_ptr<const seal::Seal> seal = {});

  /// The content id in the answer may be provisional; `wait` gives the final one.
  Result<api::UploadResponse> create(const api::Parent& parent, std::string_view name,
                                     const Path& staged, std::stop_token stop);

  /// Replaces the content if it is still `base_content_id`, and waits for its final id. Makes a
  /// `sibling` instead if the entry has other content by then, or gets other content before ours is
  /// final. Replacements of one entry never overlap.
  Result<ReplaceOutcome> replace(std::string_view entry_id, std::string_view base_content_id,
                                 std::string_view name, const Path& staged,
                                 const api::Parent& parent, std::stop_token stop);

  /// Creates a conflict copy of the file `name`.
  Result<api::UploadResponse> sibling(const api::Parent& parent, std::string_view name,
                                      const Path& staged, std::stop_token stop);

  /// What became of the content `staged`, which was accepted as `pending_id`. Its final id is
  /// unknown after a minute of asking, or when stopped.
  Landing wait(std::string_view entry_id, std::string_view old_content_id,
               std::string_view pending_id, const Path& staged, std::stop_token stop);

  /// Whether the entry holds the content `staged`. Downloads up to the first difference.
  Result<bool> holds(const api::FileView& entry, const Path& staged, std::stop_token stop) const;

  /// Whether no upload is in flight right now.
  bool is_idle() const { return in_flight_ == 0; }

  /// Waits until `is_idle`. False if `stop` came first.
  bool idle(std::stop_token stop) const;

 private:
  [[nodiscard]] auto count_in_flight();

  Result<api::UploadResponse> post(const api::Parent& parent, std::string_view name,
                                   const Path& staged, std::stop_token stop);
  Result<api::PendingReplace> put(std::string_view entry_id, std::string_view base_content_id,
                                  std::string_view name, const Path& staged, std::stop_token stop);
  base::Result<std::string> body(const Path& staged) const;
  base::StoppableMutex& lock_of(std::string_view entry_id);

  const std::shared_ptr<session::Session> session_;
  const std::shared_ptr<const seal::Seal> seal_;
  const std::string preset_;
  base::Guarded<std::map<std::string, base::StoppableMutex>> locks_;
  std::atomic<std::size_t> in_flight_ = 0;
};

}  // namespace vantorell_desktop_core::upload
