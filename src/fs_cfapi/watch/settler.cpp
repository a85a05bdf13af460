#include "fs_cfapi/watch/settler.h"

#include <algorithm>
#include <span>
#include <vector>

#include "base/units.h"
#include "core/store/digest.h"
#include "platform/file.h"

namespace vantorell_desktop_fs_cfapi::watch {
namespace {

constexpr std::size_t kComparedPiece = 64 * base::kKiB;

/// Whether the two files hold the same bytes. A file that cannot be read holds none.
bool same_bytes(const Path& ours, const Path& theirs) {
  const auto mine = platform::File::open(ours);
  const auto other = platform::File::open(theirs);
  if (!mine || !other) return false;
  const auto size = mine->size();
  const auto other_size = other->size();
  if (!size || !other_size || *size != *other_size) return false;

  std::vector<char> piece(kComparedPiece);
  std::vector<char> other_piece(kComparedPiece);
  for (std::uint64_t offset = 0; offset < *size;) {
    const auto count = mine->read_at(offset, piece);
    const auto other_count = other->read_at(offset, other_piece);
    if (!count || !other_count || *count != *other_count || *count == 0) return false;
    if (!std::ranges::equal(std::span(piece).first(*count), std::span(other_piece).first(*count))) {
      return false;
    }
    offset += *count;
  }
  return true;
}

}  // namespace

bool Settler::unchanged(const cloud::Item& item) const {
  const auto record = settled_.find(item.placeholder->label.identity);
  return record != settled_.end() && record->second == item.revision;
}

bool Settler::unchanged(const Path& path, const cloud::Item& item) {
  if (unchanged(item)) return true;
  const auto& [identity, tag] = item.placeholder->label;
  // A pending tag without a record here is content that went to the journal before this
  // connection, which kept no record of the file's revision then.
  if (settled_.contains(identity) || !core::ids::is_pending(tag)) return false;
  if (!holds(path, item.placeholder->label)) return false;
  journalled(identity, item.revision);
  return true;
}

core::Result<Settler::Outcome> Settler::settle(const Path& path, const cloud::Item& item) {
  const auto& [identity, tag] = item.placeholder->label;
  if (TRY(entries_.has_pending(identity))) return Outcome::Waiting;
  if (item.kind != cloud::ItemKind::Folder && !unchanged(path, item)) return Outcome::Changed;

  // The tag of content that became a conflict copy resolves to the copy's. It then matches no
  // content of the entry, so the other version takes its place. A provisional id stays behind the
  // tag, which the entry's row keeps too until the service makes its own final.
  cloud::Label label;
  label.identity = TRY(entries_.resolve(identity));
  label.content_tag = TRY(entries_.resolve(tag));
  if (core::ids::is_provisional(label.content_tag)) label.content_tag = tag;
  if (core::ids::is_local(label.identity)) return Outcome::Waiting;

  const auto marked = mark_in_sync(path, item, label);
  if (failed_with(marked, base::IoError::Kind::Busy)) return Outcome::Waiting;
  TRY(marked);
  forget(identity);
  populate_.rebind(identity, label.identity);
  // Population has left it alone so far, whatever became of its entry.
  retries_.revisit(label.identity);
  return Outcome::Settled;
}

Result<void> Settler::mark_in_sync(const Path& path, const cloud::Item& item,
                                   const cloud::Label& label) {
  return retries_.again_if_busy(item.placeholder->label.identity, [&] {
    return root_.update(path, {.label = label, .mark_in_sync = item.revision});
  });
}

/// The staged copy is there while the operation waits, and the cache took its copy before the
/// service's acknowledgement removed it, under the service's id for it, final or not.
bool Settler::holds(const Path& path, const cloud::Label& label) const {
  const auto data = root_.open_content(path);
  if (!data) return false;
  if (const auto staged = on_demand_.journal->pending_blob(label.content_tag)) {
    if (same_bytes((*data)->path(), *staged)) return true;
  }
  // The acknowledgement may have taken the staged copy away meanwhile.
  if (const auto copy = cached(label.content_tag)) return same_bytes((*data)->path(), *copy);
  return matches_digest((*data)->path(), label);
}

/// A file whose data has been dropped, or written over, is known only by its digest. Only a file of
/// the content's size is read for it.
bool Settler::matches_digest(const Path& data, const cloud::Label& label) const {
  const auto identity = entries_.resolve(label.identity);
  const auto content_id = entries_.resolve(label.content_tag);
  const auto file = platform::File::open(data);
  if (!identity || !content_id || !file) return false;
  const auto size = file->size();
  if (!size) return false;
  const auto kept = on_demand_.db->digest(*identity, *content_id, *size).value_or(std::nullopt);
  if (!kept) return false;
  const auto digest = core::digest::of_file(data);
  return digest && *digest == *kept;
}

std::optional<Path> Settler::cached(std::string_view tag) const {
  const auto content_id = entries_.resolve(tag);
  if (!content_id || core::ids::is_pending(*content_id)) return std::nullopt;
  return on_demand_.cache->get(*content_id);
}

}  // namespace vantorell_desktop_fs_cfapi::watch
