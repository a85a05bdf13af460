#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "core/service/error.h"
#include "core/store/db.h"
#include "core/store/ids.h"

// How the service's names become names on the local disk.
namespace vantorell_desktop_core::names {

/// Any name as one path component that every common file system accepts.
std::string encode_name(std::string_view name);

/// Two local names are the same name if they fold to the same text.
std::string fold(std::string_view name);
std::string fold_for(std::string_view name, bool folding);

struct NameParts {
  std::string_view stem;
  std::string_view extension;  ///< With its dot. A leading dot starts none.
};

NameParts split_ext(std::string_view name);

/// By the extension; none for one that is not known.
std::optional<std::string_view> content_type(std::string_view name);

/// An entry in need of a local name.
struct NamingItem {
  std::string entry_id;
  std::string wanted;
  std::optional<base::SystemTime> created;
};

struct AssignedName {
  std::string entry_id;
  std::string name;
  bool operator==(const AssignedName&) const = default;
};

/// A name for each item, in their order, that is no other item's and is not `taken`. Of those who
/// want the same, the oldest gets it and the others get "name (2).ext", "name (3).ext" and so on.
std::vector<AssignedName> assign_with(std::span<const NamingItem> items,
                                      const std::set<std::string>& taken);
std::vector<AssignedName> assign_names(std::span<const NamingItem> items);

/// `assign_with`, where the name of each live child of the folder is taken for all but that child.
/// The names can be written in any order; do so in the same `Db::batch`. The cost does not depend
/// on the size of the folder.
Result<std::vector<AssignedName>> assign_sticky(db::Db& db, std::string_view parent_id,
                                                const Drive& drive,
                                                std::span<const NamingItem> items);

/// Frees the local name of `row`, which is about to be written: another child that has it gets a
/// numbered one.
Result<void> make_room_for(db::Db& db, const db::EntryRow& row);

/// The first live child, in byte order, whose local name folds like `name` and whose id is not
/// `except_id`. The cost does not depend on the size of the folder.
Result<std::optional<db::EntryRow>> find_child(db::Db& db, std::string_view parent_id,
                                               const Drive& drive, std::string_view name,
                                               std::optional<std::string_view> except_id = {});

}  // namespace vantorell_desktop_core::names
