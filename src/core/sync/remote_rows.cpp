/*
 * Keeps many remote rows in little memory by packing each into one string of bytes, and hands them
 * out in a steady order. Packing and unpacking visit the same fields through one shared function,
 * so the bytes need no tags or names. Rows are stored by entry id and are unpacked only when a
 * caller asks for one.
 */
#include "core/sync/remote_rows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace vantorell_desktop_core::feed {
namespace {

template <class T>
concept Plain = std::is_arithmetic_v<T> || std::is_same_v<T, base::SystemTime>;

template <Plain T>
using Bytes = std::array<char, sizeof(T)>;

struct Packer {
  template <Plain T>
  void operator()(T value) {
    bytes.append(std::bit_cast<Bytes<T>>(value).data(), sizeof(T));
  }

  // The length goes first, always as four bytes, because the unpacker reads exactly that type. The
  // text abc thus takes seven bytes.
  void operator()(const std::string& text) {
    (*this)(static_cast<std::uint32_t>(text.size()));
    bytes += text;
  }

  void operator()(const db::EntryKind& kind) { (*this)(kind.encode()); }

  template <class T>
  void operator()(const std::optional<T>& value) {
    (*this)(value.has_value());
    if (value) (*this)(*value);
  }

  std::string bytes;
};

// Checks nothing, so it must read the very bytes that Packer wrote, with the same types in the
// same order.
struct Unpacker {
  template <Plain T>
  void operator()(T& value) {
    Bytes<T> raw;
    std::ranges::copy(take(raw.size()), raw.begin());
    value = std::bit_cast<T>(raw);
  }

  void operator()(std::string& text) { text = take(next<std::uint32_t>()); }

  void operator()(db::EntryKind& kind) { kind = db::EntryKind::decode(next<std::string>()); }

  template <class T>
  void operator()(std::optional<T>& value) {
    // An absent value writes nothing and the target keeps what it had, which is why unpack starts
    // with a fresh row.
    if (next<bool>()) value = next<T>();
  }

  template <class T>
  T next() {
    T value{};
    (*this)(value);
    return value;
  }

  std::string_view take(std::size_t count) {
    const auto taken = rest.substr(0, count);
    rest.remove_prefix(count);
    return taken;
  }

  std::string_view rest;
};

/// Visits all that a record of the service fills in.
void for_each_field(auto& remote, auto& visit) {
  // The fold over the comma runs from left to right, which fixes the order of the bytes.
  const auto each = [&](auto&... fields) { (visit(fields), ...); };
  auto& row = remote.row;
  each(remote.created, remote.wanted, row.entry_id, row.parent_id, row.drive, row.remote_name,
       row.kind, row.content_id, row.size, row.mtime, row.remote_mtime, row.created_at,
       row.updated_at);
}

}  // namespace

PackedRow::PackedRow(const tree::RemoteRow& remote) {
  Packer packer;
  for_each_field(remote, packer);
  bytes_ = std::string(packer.bytes);  // A copy has no spare capacity.
}

tree::RemoteRow PackedRow::unpack() const {
  tree::RemoteRow remote;
  // The unpacker only views bytes_, while the strings it fills in are copies that outlive it.
  Unpacker unpacker{bytes_};
  for_each_field(remote, unpacker);
  return remote;
}

void RemoteRows::put(const tree::RemoteRow& remote) {
  // Folders are numbered as they first appear: rows with the parents P, Q, P get 0, 1, 0.
  const auto folder = folders_.try_emplace(remote.row.parent_id, folders_.size()).first->second;
  // A second row for the same entry replaces the first, along with its folder number.
  items_.insert_or_assign(remote.row.entry_id, Item{folder, remote.created, PackedRow(remote)});
}

std::vector<const PackedRow*> RemoteRows::in_order() const {
  std::vector<const decltype(items_)::value_type*> items;
  items.reserve(items_.size());
  for (const auto& item : items_) items.push_back(&item);
  // The entry id comes last to settle ties between rows of one folder with equal creation times.
  std::ranges::sort(items, {}, [](const auto* item) {
    return std::tie(item->second.folder, item->second.created, item->first);
  });

  std::vector<const PackedRow*> rows;
  rows.reserve(items.size());
  for (const auto* item : items) rows.push_back(&item->second.row);
  return rows;
}

}  // namespace vantorell_desktop_core::feed
