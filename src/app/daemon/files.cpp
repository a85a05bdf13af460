#include "app/daemon/files.h"

#include <utility>
#include <variant>

#include "app/daemon/target.h"
#include "base/overloaded.h"
#include "core/store/pin.h"
#include "core/sync/versions.h"

namespace vantorell::daemon {
namespace {

std::unexpected<Failure> version_err(const core::frontend::VersionError& refusal,
                                     const Path& path) {
  using core::frontend::version_error::Changed;
  using core::frontend::version_error::NotAFile;
  return std::visit(
      base::Overloaded{
          [&](NotAFile) { return fail("{} is not a file in a vantorell mount", path); },
          [&](Changed) {
            return fail("the file changed meanwhile (or is not uploaded yet); retry");
          },
          [&](const core::ClientError& error) { return fail("{}: {}", path, error); },
      },
      refusal);
}

Result<core::tree::Child> version_file(const Target& target, const Path& path) {
  auto file =
      core::frontend::version_child(target.mount->tree(), target.child ? target.child->id : "");
  if (!file) return version_err(file.error(), path);
  return *std::move(file);
}

}  // namespace

Result<std::string> set_pin(const SharedDaemon& daemon, const Path& path, bool pinned,
                            std::stop_token stop) {
  const auto target = TRY(find(daemon, path, stop));
  const auto* handles = target.mount->tree().on_demand();
  if (handles == nullptr) return fail("pinning needs an `on-demand` mount");
  if (target.mount->mode() == CacheMode::Pinned) {
    return fail("this mount is `pinned`: all of it stays cached");
  }
  if (!target.child) return fail("pin a path inside the mount; `--mode pinned` pins all of it");

  TRY(about(path, target.mount->set_pin(path, pinned)));
  if (pinned) {
    TRY(core::pin::pin(*handles->db, target.child->id));
    return fmt::format("pinned {}", path);
  }
  const bool pinned_above = TRY(core::pin::unpin(*handles->db, target.child->id));
  if (pinned_above) {
    return fmt::format("unpinned {}; still pinned through an enclosing folder", path);
  }
  return fmt::format("unpinned {}", path);
}

Result<std::string> versions(const SharedDaemon& daemon, const Path& path, std::stop_token stop) {
  const auto target = TRY(find_versioned(daemon, path, stop));
  const auto file = TRY(version_file(target, path));
  const auto listed = target.mount->session().call(
      [&](const core::api::ApiClient& client) { return client.list_versions(file.id, stop); },
      stop);
  if (!listed) return version_err(listed.error(), path);
  return core::frontend::version_lines(*listed);
}

Result<std::string> restore(const SharedDaemon& daemon, const core::ipc::Restore& request,
                            std::stop_token stop) {
  using core::frontend::Restore;
  const auto& [path, version, as_copy] = request;
  const auto target = TRY(find_versioned(daemon, path, stop));
  auto& session = target.mount->session();
  if (session.creds().read_only()) return fail("read-only mount");

  const auto file = TRY(version_file(target, path));
  const auto restored =
      core::frontend::restore_version(target.mount->tree(), session, target.parent, file, version,
                                      as_copy ? Restore::AsCopy : Restore::InPlace, stop);
  if (!restored) return version_err(restored.error(), path);
  if (as_copy) return fmt::format("restored {} as a copy", version);
  return fmt::format("restored {} into {}", version, path);
}

}  // namespace vantorell::daemon
