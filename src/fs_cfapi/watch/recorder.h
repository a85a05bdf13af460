#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/sync/frontend.h"
#include "fs_cfapi/entries.h"
#include "fs_cfapi/populate/populate.h"
#include "fs_cfapi/vocabulary.h"
#include "fs_cfapi/watch/settler.h"

namespace vantorell_desktop_fs_cfapi::watch {

/// How long a file that this mount has created stays *fresh*: so long, and while its entry holds
/// the content that this mount gave it last, the service has nothing of it but what we sent.
inline constexpr std::chrono::minutes kFreshFor{1};

/// Hands new items and new content to the journal. The operation and its row are written as one;
/// then the item gets its label, with the pending content id as its tag. An item must have been
/// read before the call. Its content is taken only as it stood then, with no change under way:
/// otherwise nothing is done, and the call fails as `Busy`, which the change's end follows with an
/// event. The caller holds the namespace lock.
class Recorder {
 public:
  Recorder(cloud::SyncRoot& root, core::frontend::OnDemand on_demand, const Entries& entries,
           populate::Populate& populate, Settler& settler)
      : root_(root),
        on_demand_(std::move(on_demand)),
        entries_(entries),
        populate_(populate),
        settler_(settler) {}

  /// Makes a plain file or folder a new entry in `parent`, and gives its id. None, and nothing
  /// done, if another entry has taken the name meanwhile.
  core::Result<std::optional<std::string>> create(const Path& path, const cloud::Item& item,
                                                  const std::string& parent);

  /// Makes a file the new content of the entry `origin.identity`. It becomes a conflict copy unless
  /// the service still has the content `origin.content_tag`. If `revived` is given, the entry gets
  /// that row's parent and names back, and the store forgets the operation that was held for it.
  /// Gives the new content tag. A file that holds `origin.content_tag` already has nothing to send:
  /// it goes back to the entry as it was, and is marked in sync as the entry's other work allows.
  core::Result<std::string> replace(const Path& path, const cloud::Item& item,
                                    const cloud::Label& origin,
                                    const std::optional<core::db::EntryRow>& revived = {});

  /// Makes a plain item a placeholder that is not in sync, and tells whether it did. A failure is
  /// logged and leaves the item as it was, for its next classification to try again.
  bool convert(const Path& path, const cloud::Label& label);

  /// Whether the entry is a file that this mount created less than `kFreshFor` ago, and that holds
  /// what this mount gave it last. Only a program can have made it, and it may be the new content
  /// of a save that has yet to take the place of the file that it saves.
  bool is_fresh(const core::db::EntryRow& row);

  /// If a plain item stands where an entry belongs, takes it to have been made from the content
  /// that the entry has now. That holds until the feed is first read after connecting.
  void note_base(const Path& path);
  /// Takes the plain item at `path` to have been made from `content_tag`.
  void note_base(const Path& path, std::string content_tag);
  /// The content that the plain item at `path` was made from, if known. Told only once.
  std::optional<std::string> take_base(const Path& path);

 private:
  core::Result<std::string> keep(const Path& path, const cloud::Item& item,
                                 const cloud::Label& origin,
                                 const std::optional<core::db::EntryRow>& revived);
  core::Result<void> revive(core::db::EntryRow& row, const core::db::EntryRow& revived);
  core::Result<core::journal::StagedContent> stage(const Path& path, const cloud::Item& item);
  core::Result<core::journal::Seq> record_replace(core::db::EntryRow row, const cloud::Item& item,
                                                  const std::string& base,
                                                  core::journal::StagedContent content);
  void upsert(const core::db::EntryRow& row);

  /// A file that this mount created.
  struct Made {
    base::Instant at;
    std::string local_id;
    std::string content_tag;  ///< What this mount gave it last.
  };

  void made(const core::db::EntryRow& row);
  Made* made_by_us(std::string_view entry_id);

  cloud::SyncRoot& root_;
  core::frontend::OnDemand on_demand_;
  const Entries& entries_;
  populate::Populate& populate_;
  Settler& settler_;
  std::unordered_map<std::string, std::string> bases_;  ///< By path.
  std::deque<Made> made_;                               ///< Oldest first, none older than fresh.
};

}  // namespace vantorell_desktop_fs_cfapi::watch
