/*
 * Refuses names that differ from an existing one only in case, comparing hashes first and reading
 * names again only when a hash matches. `add` and `remove` skip a folder that has not been read,
 * since `hashes_of` reads its names in full at the first check.
 */
#include "platform/linux/placeholders/case_index.h"

#include "base/text.h"

namespace platform::placeholders {
namespace {

std::string fold(std::string_view name) {
  return base::is_utf8(name) ? base::to_lower(name) : base::to_ascii_lower(name);
}

std::size_t hash_of(std::string_view name) { return std::hash<std::string>()(fold(name)); }

/// Fails with EEXIST if an item other than `except` has the name of `slot` in any case.
SysResult<void> scan_for_clash(const Slot& slot, std::string_view except = {}) {
  if (slot.name() != except && slot.read()) return failure(EEXIST);
  const auto folded = fold(slot.name());
  for (const auto& name : TRY(slot.folder().names())) {
    if (name != except && fold(name) == folded) return failure(EEXIST);
  }
  return {};
}

}  // namespace

SysResult<void> CaseIndex::check_free(const Slot& slot) {
  if (!TRY(hashes_of(slot.folder()))->contains(hash_of(slot.name()))) return {};
  return scan_for_clash(slot);
}

SysResult<void> CaseIndex::check_move(const Slot& moving, const Slot& target) {
  const auto* hashes = TRY(hashes_of(target.folder()));
  const auto hash = hash_of(target.name());
  const bool changes_case =
      hash_of(moving.name()) == hash && TRY(moving.folder().id()) == TRY(target.folder().id());
  // The moving item's own hash is in the set when only the case changes. Renaming "a.txt" to
  // "A.txt" finds a count of 1 and passes; a count of 2 means another name shares the hash and has
  // to be compared.
  if (hashes->count(hash) <= (changes_case ? 1 : 0)) return {};
  return changes_case ? scan_for_clash(target, moving.name()) : scan_for_clash(target);
}

void CaseIndex::add(const Slot& slot) {
  if (auto* hashes = known_hashes_of(slot.folder())) hashes->insert(hash_of(slot.name()));
}

void CaseIndex::remove(const Slot& slot) {
  // `extract` takes out one element, where `erase` by value would drop every equal hash and so
  // forget another name.
  if (auto* hashes = known_hashes_of(slot.folder())) hashes->extract(hash_of(slot.name()));
}

CaseIndex::Hashes* CaseIndex::known_hashes_of(const Folder& folder) {
  const auto id = folder.id();
  const auto known = id ? folders_.find(*id) : folders_.end();
  return known == folders_.end() ? nullptr : &known->second;
}

SysResult<CaseIndex::Hashes*> CaseIndex::hashes_of(const Folder& folder) {
  const auto id = TRY(folder.id());
  if (const auto known = folders_.find(id); known != folders_.end()) return &known->second;
  // Filled aside, so that a failed listing leaves no half-read folder in the map.
  Hashes hashes;
  for (const auto& name : TRY(folder.names())) hashes.insert(hash_of(name));
  return &(folders_[id] = std::move(hashes));
}

}  // namespace platform::placeholders
