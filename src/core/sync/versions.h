#pragma once

#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "core/service/session.h"
#include "core/sync/tree.h"

// The earlier contents of a file, which the service keeps.
namespace vantorell_desktop_core::frontend {

namespace version_error {

/// There is no such entry, or it is no plain file.
struct NotAFile {};

/// The file is not uploaded yet, has changes that are not, or has changed at the service.
struct Changed {};

}  // namespace version_error

using VersionError = std::variant<version_error::NotAFile, version_error::Changed, ClientError>;

/// The entry, if it is a file whose versions can be asked for.
base::Result<tree::Child, VersionError> version_child(const Tree& tree, std::string_view id);

/// One line for each version, of four fields between tabs. The last has no line feed.
std::string version_lines(std::span<const api::VersionView> versions);

enum class Restore { InPlace, AsCopy };

/// `folder` is the node that holds `file`. Restoring in place never overwrites content that the
/// mount has not uploaded or has not seen.
base::Result<void, VersionError> restore_version(const Tree& tree, session::Session& session,
                                                 std::string_view folder, const tree::Child& file,
                                                 std::string_view version, Restore how,
                                                 std::stop_token stop);

}  // namespace vantorell_desktop_core::frontend
