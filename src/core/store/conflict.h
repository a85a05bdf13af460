#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"

// What happens when a local change that is still waiting meets one that the service made.
namespace vantorell_desktop_core::conflict {

enum class LocalChange : std::uint8_t {
  Replace,
  Trash,
  RenameOrMove,
  IntoFolder,  ///< Waiting operations put entries into this folder.
  Clash,
};

enum class RemoteChange : std::uint8_t {
  Changed,  ///< Other content, wherever it lies now.
  Gone,
  Moved,  ///< The same content under another name or parent.
  Clash,
};

enum class Action : std::uint8_t {
  KeepLocal,      ///< The local operation goes ahead.
  ConflictCopy,   ///< The local content lives on beside the service's.
  RestoreRemote,  ///< The entry comes back from the service's trash.
  RestoreFolder,  ///< So does the folder that local operations go into.
  ApplyRemote,    ///< The service's state is taken over.
  DropLocal,      ///< The local operation is dropped.
};

/// One or two actions, to be carried out in order.
std::vector<Action> decide(LocalChange local, RemoteChange remote);

/// "report (conflict laptop 2024-03-05 0709).txt", with the time in UTC.
std::string conflict_name(std::string_view name, std::string_view device, base::SystemTime time);

/// Whether `candidate` is a `conflict_name` of `name` from `device`, made at any time.
bool is_conflict_name(std::string_view candidate, std::string_view name, std::string_view device);

/// The name of this machine. Never empty.
std::string device();

}  // namespace vantorell_desktop_core::conflict
