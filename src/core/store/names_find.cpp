#include <algorithm>
#include <utility>

#include "base/text.h"
#include "core/store/names.h"

namespace vantorell_desktop_core::names {
namespace {

/// The ways to write one piece of a folded name, in byte order.
using Spellings = std::vector<std::string>;

/// Takes the first piece off `folded`. It is one character, except that "İ" folds to two.
Spellings pop_spellings(std::u32string_view& folded) {
  if (constexpr std::u32string_view kDottedI = U"i\u0307"; folded.starts_with(kDottedI)) {
    folded.remove_prefix(kDottedI.size());
    return {"I\u0307", "i\u0307", "İ"};
  }
  Spellings spellings;
  for (const char32_t form : base::case_forms(folded.front())) {
    base::append_utf8(spellings.emplace_back(), form);
  }
  folded.remove_prefix(1);
  return spellings;
}

/// Every way to write a folded name, in byte order. They are far too many to try one by one, but
/// the next name that a folder really has rules out all those before it.
class Candidates {
 public:
  explicit Candidates(std::string_view folded) {
    const auto characters = base::decode_utf8(folded);
    for (std::u32string_view rest = characters; !rest.empty();) {
      pieces_.push_back(pop_spellings(rest));
    }
  }

  /// The first one that is not before `bound`, or its end from `piece` on.
  std::optional<std::string> first_from(std::string_view bound, std::size_t piece = 0) const {
    if (bound.empty()) return lowest(piece);
    if (piece == pieces_.size()) return std::nullopt;
    for (const auto& spelling : pieces_[piece]) {
      if (bound.starts_with(spelling)) {
        const auto rest = first_from(bound.substr(spelling.size()), piece + 1);
        if (rest) return spelling + *rest;
      } else if (spelling > bound) {
        return spelling + lowest(piece + 1);
      }
    }
    return std::nullopt;
  }

 private:
  std::string lowest(std::size_t piece) const {
    std::string text;
    for (; piece < pieces_.size(); ++piece) text += pieces_[piece].front();
    return text;
  }

  std::vector<Spellings> pieces_;
};

}  // namespace

// SQLite can index by letter case only within ASCII, and an index on a function of ours would make
// the file unusable for other programs. So this leapfrogs through the index of exact names, which
// mostly takes two or three steps.
Result<std::optional<db::EntryRow>> find_child(db::Db& db, std::string_view parent_id,
                                               const Drive& drive, std::string_view name,
                                               std::optional<std::string_view> except_id) {
  constexpr std::string_view kNextName = R"(
      SELECT local_name FROM entries
      WHERE parent_id = ?1 AND drive = ?2 AND local_name >= ?3 AND status = 'live'
      ORDER BY local_name LIMIT 1)";
  const auto folded = fold(name);
  const Candidates candidates(folded);
  const auto connection = db.conn();

  for (auto from = candidates.first_from(""); from;) {
    const auto next = TRY(
        connection->query(kNextName, parent_id, encode_drive(drive), *from).first<std::string>());
    if (!next) break;
    if (fold(*next) == folded) {
      auto child = TRY(db.lookup(parent_id, drive, *next));
      if (child && child->entry_id != except_id) return child;
    }
    from = candidates.first_from(*next + '\0');
  }
  return std::nullopt;
}

}  // namespace vantorell_desktop_core::names
