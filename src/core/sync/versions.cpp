/*
 * Lists the earlier versions of a file as text and restores one of them, in place or as a copy. A
 * restore in place is first checked against the local journal, then the service checks it against
 * the content id that the caller last saw. After a success the folder's view is told to catch up.
 */
#include "core/sync/versions.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"

namespace vantorell_desktop_core::frontend {
namespace {

constexpr auto kUnknown = "-";

/// Keeps a text of the service within its field and its line.
std::string cleaned(std::string_view text) {
  std::string clean;
  // Decoded first, so that whole characters are judged and not bytes. A tab inside a name becomes
  // a space and cannot pass for the end of a field.
  for (const char32_t character : base::decode_utf8(text)) {
    base::append_utf8(clean, base::is_control(character) ? U' ' : character);
  }
  return clean;
}

// Absent values become a dash, so a line keeps its four fields even with neither size nor author.
std::string version_line(const api::VersionView& version) {
  return fmt::format("{}\t{}\t{}\t{}", cleaned(version.file_id), cleaned(version.replaced_at),
                     version.size ? std::to_string(*version.size) : kUnknown,
                     cleaned(version.replaced_by.value_or(kUnknown)));
}

Result<bool> has_local_changes(const Tree& tree, std::string_view id) {
  const auto* on_demand = tree.on_demand();
  // Without a database there is no journal that could hold changes.
  if (!on_demand) return false;
  return on_demand->journal->has_pending(id);
}

}  // namespace

base::Result<tree::Child, VersionError> version_child(const Tree& tree, std::string_view id) {
  auto child = tree.get(id);
  if (!child || child->kind != tree::ChildKind::File) {
    return std::unexpected(version_error::NotAFile{});
  }
  if (ids::is_local(id)) return std::unexpected(version_error::Changed{});
  return *std::move(child);
}

std::string version_lines(std::span<const api::VersionView> versions) {
  std::string lines;
  for (const auto& version : versions) {
    if (!lines.empty()) lines += '\n';
    lines += version_line(version);
  }
  return lines;
}

base::Result<void, VersionError> restore_version(const Tree& tree, session::Session& session,
                                                 std::string_view folder, const tree::Child& file,
                                                 std::string_view version, Restore how,
                                                 std::stop_token stop) {
  // A copy leaves the file alone, so pending changes do not matter to it. If the journal cannot be
  // read, the restore ends here, before the service is asked.
  if (how == Restore::InPlace && TRY(has_local_changes(tree, file.id))) {
    return std::unexpected(version_error::Changed{});
  }

  // Passing `file.content_id` lets the service refuse if the content has changed since `file` was
  // read, which comes back as `PreconditionFailed`.
  const auto restore = [&](const api::ApiClient& client) {
    return how == Restore::AsCopy ? client.duplicate_from_version(file.id, version, stop)
                                  : client.restore_version(file.id, version, file.content_id, stop);
  };
  if (const auto restored = session.call(restore, stop); !restored) {
    if (!restored.error().is<ClientError::PreconditionFailed>()) {
      return std::unexpected(restored.error());
    }
    return std::unexpected(version_error::Changed{});
  }
  tree.invalidate(folder);
  return {};
}

}  // namespace vantorell_desktop_core::frontend
