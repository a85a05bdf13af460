/*
 * Converts between mounts.toml and `Config`. Reading lets toml++ build a tree, which the `read`
 * overloads walk, each chosen by the type of the field it fills; the first mismatch ends the walk
 * and comes back with its line and column. Writing goes the other way through the `render`
 * overloads, which compose the text directly. Keys that no `read` asks for are ignored, and so are
 * gone after the next save.
 */
#include "core/control/config.h"

#include <algorithm>
#include <sstream>

#include <toml++/toml.h>

#include "base/text.h"
#include "core/product_folders.h"
#include "platform/file.h"

namespace vantorell_desktop_core::config {
namespace {

std::unexpected<ClientError> bad_file(const toml::source_region& where, std::string_view reason) {
  return std::unexpected<ClientError>(ClientError::Decode{fmt::format(
      "mounts.toml: {} at line {} column {}", reason, where.begin.line, where.begin.column)});
}

std::unexpected<ClientError> wrong_type(const toml::node& node, std::string_view expected) {
  std::ostringstream found;
  found << node.type();
  return bad_file(node.source(),
                  fmt::format("invalid type: {}, expected {}", found.str(), expected));
}

Result<void> read(const toml::node& node, std::string& text) {
  if (!node.is_string()) return wrong_type(node, "a string");
  text = node.as_string()->get();
  return {};
}

Result<void> read(const toml::node& node, Path& path) {
  std::string text;
  TRY(read(node, text));
  path = std::move(text);
  return {};
}

Result<void> read(const toml::node& node, bool& flag) {
  if (!node.is_boolean()) return wrong_type(node, "a boolean");
  flag = node.as_boolean()->get();
  return {};
}

Result<void> read(const toml::node& node, std::optional<std::uint64_t>& number) {
  if (!node.is_integer()) return wrong_type(node, "an integer");
  const std::int64_t value = node.as_integer()->get();
  // Checked before the assignment, which would turn -1 into 18446744073709551615.
  if (value < 0) return bad_file(node.source(), "invalid value: a negative integer");
  number = value;
  return {};
}

// Must stand before the list template. Argument-dependent lookup does not reach into the unnamed
// namespace, so the template finds only the overloads declared above it.
Result<void> read(const toml::node& node, MountEntry& entry);

template <class T>
Result<void> read(const toml::node& node, std::vector<T>& list) {
  if (!node.is_array()) return wrong_type(node, "an array");
  // Each element is appended blank and then filled in place. An error leaves the list half read,
  // which does no harm as `parse` then returns no `Config` at all.
  for (const toml::node& element : *node.as_array()) TRY(read(element, list.emplace_back()));
  return {};
}

Result<void> read_optional(const toml::table& table, std::string_view key, auto& value) {
  // A missing key leaves `value` at its default, such as false for `paused`; a key of the wrong
  // type is still an error.
  if (!table.contains(key)) return {};
  return read(*table.get(key), value);
}

Result<void> read_required(const toml::table& table, std::string_view key, auto& value) {
  if (!table.contains(key)) return bad_file(table.source(), fmt::format("missing field `{}`", key));
  return read(*table.get(key), value);
}

Result<void> read(const toml::node& node, MountEntry& entry) {
  if (!node.is_table()) return wrong_type(node, "a table");
  const toml::table& table = *node.as_table();
  // The order decides which error is reported: an entry without `id` and `mode` is rejected for
  // `id`.
  TRY(read_required(table, "id", entry.id));
  TRY(read_required(table, "account", entry.account));
  TRY(read_required(table, "mountpoint", entry.mountpoint));
  TRY(read_required(table, "mode", entry.mode));
  TRY(read_optional(table, "paused", entry.paused));
  TRY(read_optional(table, "ignore", entry.ignore));
  return read_optional(table, "max_file_size_mb", entry.max_file_size_mb);
}

Result<toml::table> parse_document(std::string_view text) {
  // toml++ reports bad syntax by throwing; from here on it is an ordinary failed result.
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    return bad_file(error.source(), error.description());
  }
}

// The file is laid out here and not by toml++, which would sort the keys.

std::string render(std::string_view text) {
  std::string quoted = "\"";
  for (const char32_t character : base::decode_utf8(text)) {
    if (character == '"' || character == '\\') quoted += '\\';
    if (base::is_control(character)) {
      quoted += fmt::format("\\u{:04X}", std::uint32_t{character});
    } else {
      base::append_utf8(quoted, character);
    }
  }
  return quoted + '"';
}

Result<std::string> render(const MountEntry& entry) {
  // Without this check the string overload would put U+FFFD in place of the bad bytes, and the
  // file would name another folder.
  if (!base::is_utf8(entry.mountpoint.string())) {
    return std::unexpected(ClientError::Decode{"path contains invalid UTF-8 characters"});
  }
  auto table =
      fmt::format("[[mounts]]\nid = {}\naccount = {}\nmountpoint = {}\nmode = {}\npaused = {}\n",
                  render(entry.id), render(entry.account), render(entry.mountpoint.string()),
                  render(entry.mode), entry.paused);
  if (!entry.ignore.empty()) {
    std::vector<std::string> patterns = entry.ignore;
    for (auto& pattern : patterns) pattern = render(pattern);
    table += fmt::format("ignore = [{}]\n", fmt::join(patterns, ", "));
  }
  // Written only if set, so that an absent limit is still absent when the file is read back.
  if (entry.max_file_size_mb) {
    table += fmt::format("max_file_size_mb = {}\n", *entry.max_file_size_mb);
  }
  return table;
}

Result<std::string> render(const Config& config) {
  std::string document;
  // Has to come before the first [[mounts]] header, since TOML counts the keys after a header as
  // part of that table.
  if (config.cache_max_mb) document = fmt::format("cache_max_mb = {}\n", *config.cache_max_mb);
  if (config.mounts.empty()) document += "mounts = []\n";
  for (const MountEntry& entry : config.mounts) {
    if (!document.empty()) document += '\n';
    document += TRY(render(entry));
  }
  return document;
}

}  // namespace

base::Result<Path> Config::path() { return TRY(roaming_product_folder()) / "mounts.toml"; }

Result<Config> Config::load() {
  const auto text = platform::read_text_file(TRY(path()));
  // Only a missing file counts as empty. Any other failure is returned, or else a file that could
  // not be read would look like one without mounts, and the next save would replace it.
  if (failed_with(text, base::IoError::Kind::NotFound)) return Config{};
  return parse(TRY(text));
}

Result<Config> Config::parse(std::string_view text) {
  const auto document = TRY(parse_document(text));
  Config config;
  TRY(read_optional(document, "cache_max_mb", config.cache_max_mb));
  TRY(read_optional(document, "mounts", config.mounts));
  return config;
}

Result<void> Config::save() const {
  const auto file = TRY(path());
  TRY(platform::create_private_folders(file.parent_path()));
  // The document is rendered in full before the write begins, so an entry that cannot be rendered
  // leaves the existing file as it was.
  TRY(platform::write_durably(file, TRY(render(*this))));
  return {};
}

std::string Config::next_id(const std::function<bool(const std::string&)>& taken) const {
  for (std::uint64_t number = 1;; ++number) {
    auto id = std::to_string(number);
    // With mounts 1 and 3, and 2 taken, the result is 4. `taken` is asked only about numbers that
    // no mount has.
    if (std::ranges::count(mounts, id, &MountEntry::id) == 0 && !taken(id)) return id;
  }
}

}  // namespace vantorell_desktop_core::config
