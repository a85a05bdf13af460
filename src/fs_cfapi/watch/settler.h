#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/sync/frontend.h"
#include "fs_cfapi/entries.h"
#include "fs_cfapi/populate/populate.h"
#include "fs_cfapi/populate/retries.h"
#include "fs_cfapi/vocabulary.h"

namespace vantorell_desktop_fs_cfapi::watch {

/// Marks a placeholder in sync once the service has all that it holds; from then on its data may be
/// dropped. The caller holds the namespace lock.
class Settler {
 public:
  enum class Outcome {
    Settled,
    Waiting,  ///< For an acknowledgement, or for the file to be closed. Either brings it back.
    Changed,  ///< The journal never had this content, so the file must be classified.
  };

  Settler(cloud::SyncRoot& root, core::frontend::OnDemand on_demand, const Entries& entries,
          populate::Populate& populate, populate::Retries& retries)
      : root_(root),
        on_demand_(std::move(on_demand)),
        entries_(entries),
        populate_(populate),
        retries_(retries) {}

  /// The journal has the file as it was at `revision`, which was read before its content was.
  void journalled(const std::string& identity, cloud::Revision revision) {
    settled_[identity] = revision;
  }
  void forget(const std::string& identity) { settled_.erase(identity); }

  /// Whether the placeholder is a file that has not been written since it was journalled.
  bool unchanged(const cloud::Item& item) const;
  /// The same, and also for a file that the journal took before this connection, as one that a
  /// crash left out of sync: then its bytes tell, against the journal's or the cache's copy of what
  /// was taken. A yes is remembered as if the file had been journalled here.
  bool unchanged(const Path& path, const cloud::Item& item);

  /// For a placeholder that is not in sync.
  core::Result<Outcome> settle(const Path& path, const cloud::Item& item);

  /// Whether the file holds the content `label.content_tag` of the entry `label.identity`, as the
  /// journal's copy of it shows or, once the service has it, the cache's, or else the digest that
  /// the store kept when it was downloaded. Asks the service nothing.
  bool holds(const Path& path, const cloud::Label& label) const;

 private:
  Result<void> mark_in_sync(const Path& path, const cloud::Item& item, const cloud::Label& label);
  std::optional<Path> cached(std::string_view tag) const;
  bool matches_digest(const Path& data, const cloud::Label& label) const;

  cloud::SyncRoot& root_;
  core::frontend::OnDemand on_demand_;
  const Entries& entries_;
  populate::Populate& populate_;
  populate::Retries& retries_;
  std::unordered_map<std::string, cloud::Revision> settled_;
};

}  // namespace vantorell_desktop_fs_cfapi::watch
