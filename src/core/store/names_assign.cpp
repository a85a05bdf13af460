#include <algorithm>
#include <numeric>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "core/store/names.h"

namespace vantorell_desktop_core::names {
namespace {

using Number = std::uint64_t;

constexpr Number kFirstNumber = 2;

/// "name (2).ext"
std::string numbered(std::string_view name, Number number) {
  constexpr std::size_t kLongestName = 255;
  constexpr std::size_t kLongestEnding = 127;
  const auto suffix = fmt::format(" ({})", number);
  auto parts = split_ext(name);
  if (suffix.size() + parts.extension.size() > kLongestEnding) parts = {.stem = name};
  const auto ending = suffix + std::string(parts.extension);
  return std::string(base::cut_utf8(parts.stem, kLongestName - ending.size())) + ending;
}

/// The names that are in use before any is assigned.
class TakenNames {
 public:
  virtual ~TakenNames() = default;

  virtual Result<bool> bar(const NamingItem& item, std::string_view name) = 0;

  /// Whether `item` may hold one of the names itself, which is then free to it alone.
  virtual Result<bool> may_own_one(const NamingItem& /*item*/) { return false; }

  /// Where to start numbering an item that owns none: every lower number is in use.
  virtual Result<Number> first_number(const NamingItem& /*item*/) { return kFirstNumber; }
};

class ListedNames final : public TakenNames {
 public:
  explicit ListedNames(const std::set<std::string>& names) {
    for (const auto& name : names) folded_.insert(fold(name));
  }

  Result<bool> bar(const NamingItem& /*item*/, std::string_view name) override {
    return folded_.contains(fold(name));
  }

 private:
  std::unordered_set<std::string> folded_;
};

/// The names of a folder's live children.
class SiblingNames final : public TakenNames {
 public:
  SiblingNames(db::Db& db, std::string_view parent_id, const Drive& drive)
      : db_(db), parent_id_(parent_id), drive_(drive) {}

  Result<bool> bar(const NamingItem& item, std::string_view name) override {
    return TRY(find_child(db_, parent_id_, drive_, name, item.entry_id)).has_value();
  }

  Result<bool> may_own_one(const NamingItem& item) override {
    const auto own = TRY(db_.get(item.entry_id));
    return own && own->live() && own->parent_id == parent_id_;
  }

  Result<Number> first_number(const NamingItem& item) override {
    auto number = TRY(remembered_number(item.wanted));
    while (TRY(bar(item, numbered(item.wanted, number)))) ++number;
    TRY(db_.conn()->execute("REPLACE INTO numbering VALUES (?1, ?2, ?3, ?4)", parent_id_,
                            encode_drive(drive_), item.wanted, number));
    return number;
  }

 private:
  // So that each of many equal names does not try the numbers of all those before it, the
  // connection remembers how far they are in use, until a name in that folder becomes free.
  Result<Number> remembered_number(std::string_view name) {
    constexpr const char* kTrack = R"(
        CREATE TEMP TABLE IF NOT EXISTS numbering (
          parent_id TEXT, drive TEXT, name TEXT, number INTEGER,
          PRIMARY KEY (parent_id, drive, name)) WITHOUT ROWID;
        CREATE TEMP TRIGGER IF NOT EXISTS numbering_delete AFTER DELETE ON entries
          BEGIN DELETE FROM numbering WHERE parent_id = old.parent_id; END;
        CREATE TEMP TRIGGER IF NOT EXISTS numbering_update AFTER UPDATE ON entries
          WHEN (old.parent_id, old.drive, old.local_name, old.status)
            != (new.parent_id, new.drive, new.local_name, new.status)
          BEGIN DELETE FROM numbering WHERE parent_id = old.parent_id; END;
        )";
    constexpr std::string_view kRecall =
        "SELECT number FROM numbering WHERE parent_id = ?1 AND drive = ?2 AND name = ?3";
    const auto connection = db_.conn();
    TRY(connection->run_script(kTrack));
    return TRY(connection->query(kRecall, parent_id_, encode_drive(drive_), name).first<Number>())
        .value_or(kFirstNumber);
  }

  db::Db& db_;
  std::string_view parent_id_;
  const Drive& drive_;
};

/// Hands out names to one set of items, first come, first served.
class Namer {
 public:
  Namer(std::span<const NamingItem> items, TakenNames& taken) : taken_(taken) {
    for (const auto& item : items) reserved_.insert(fold(item.wanted));
  }

  Result<std::string> name(const NamingItem& item) {
    auto folded = fold(item.wanted);
    if (given_.contains(folded) || TRY(taken_.bar(item, item.wanted))) return number(item);
    given_.insert(std::move(folded));
    return item.wanted;
  }

 private:
  Result<std::string> number(const NamingItem& item) {
    if (TRY(taken_.may_own_one(item))) {
      return numbered(item.wanted, TRY(reserve_number(item, kFirstNumber)));
    }
    // Carrying on after the last item of that name keeps many equal names linear.
    auto& last = last_number_[item.wanted];
    const Number first = last ? *last + 1 : TRY(taken_.first_number(item));
    last = TRY(reserve_number(item, first));
    return numbered(item.wanted, *last);
  }

  /// Reserves the first number from `number` on that gives `item` a free name.
  Result<Number> reserve_number(const NamingItem& item, Number number) {
    for (;; ++number) {
      const auto candidate = numbered(item.wanted, number);
      auto folded = fold(candidate);
      if (reserved_.contains(folded) || TRY(taken_.bar(item, candidate))) continue;
      reserved_.insert(std::move(folded));
      return number;
    }
  }

  TakenNames& taken_;
  std::unordered_set<std::string> given_;     ///< Wanted names that have gone to an item, folded.
  std::unordered_set<std::string> reserved_;  ///< What no numbered name may fold to.
  std::unordered_map<std::string, std::optional<Number>> last_number_;  ///< By wanted name.
};

std::vector<std::size_t> oldest_first(std::span<const NamingItem> items) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  std::ranges::sort(order, {}, [&](const std::size_t& index) {
    return std::tie(items[index].created, items[index].entry_id, index);
  });
  return order;
}

Result<std::vector<AssignedName>> assign(std::span<const NamingItem> items, TakenNames& taken) {
  Namer namer(items, taken);
  std::vector<AssignedName> assigned(items.size());
  for (const auto index : oldest_first(items)) {
    assigned[index].entry_id = items[index].entry_id;
    assigned[index].name = TRY(namer.name(items[index]));
  }
  return assigned;
}

}  // namespace

std::vector<AssignedName> assign_with(std::span<const NamingItem> items,
                                      const std::set<std::string>& taken) {
  ListedNames listed(taken);
  return *assign(items, listed);  // Only a database can fail.
}

std::vector<AssignedName> assign_names(std::span<const NamingItem> items) {
  return assign_with(items, {});
}

Result<std::vector<AssignedName>> assign_sticky(db::Db& db, std::string_view parent_id,
                                                const Drive& drive,
                                                std::span<const NamingItem> items) {
  SiblingNames siblings(db, parent_id, drive);
  return db.batch([&] { return assign(items, siblings); });
}

Result<void> make_room_for(db::Db& db, const db::EntryRow& row) {
  return db.batch([&]() -> Result<void> {
    auto rival = TRY(find_child(db, row.parent_id, row.drive, row.local_name, row.entry_id));
    if (!rival) return {};
    SiblingNames siblings(db, row.parent_id, row.drive);
    const NamingItem item{rival->entry_id, rival->local_name};
    rival->local_name = numbered(item.wanted, TRY(siblings.first_number(item)));
    TRY(db.upsert(*rival));
    return {};
  });
}

}  // namespace vantorell_desktop_core::names
