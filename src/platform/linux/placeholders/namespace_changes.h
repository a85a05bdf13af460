#pragma once

#include <optional>
#include <string>

#include "platform/linux/placeholders/pinner.h"
#include "platform/linux/placeholders/root_state.h"

namespace platform::placeholders {

/// A name in a folder, as the kernel gives it.
struct Name {
  NodeId parent = 0;
  std::string name;
};

enum class OnClash { Replace, Fail };

/// Programs' deletes and renames, each of which needs the provider's consent if it concerns a
/// placeholder. Both wait for the namespace lock.
class NamespaceChanges {
 public:
  NamespaceChanges(RootState& state, cloud_files::Callbacks& callbacks, Pinner& pinner)
      : state_(state), callbacks_(callbacks), pinner_(pinner) {}

  /// `type` is S_IFDIR for a folder, and S_IFREG for anything else.
  SysResult<void> remove(const Name& name, mode_t type);
  SysResult<void> rename(const Name& from, const Name& to, OnClash on_clash);

 private:
  struct Item;
  struct Move;

  static SysResult<Item> find_removable(Volume& volume, const Name& name, mode_t type);
  static SysResult<Move> plan(Volume& volume, const Name& from, const Name& to, OnClash on_clash);
  SysResult<void> ask_to_rename(const Move& move);
  SysResult<void> ask_to_delete(const Item& item, const std::function<SysResult<void>()>& act);
  SysResult<void> carry_out(const Move& move);

  RootState& state_;
  cloud_files::Callbacks& callbacks_;
  Pinner& pinner_;
};

}  // namespace platform::placeholders
