#include "app/daemon/connection.h"

#include <string>
#include <variant>

#include "app/daemon/files.h"
#include "app/daemon/mounts.h"
#include "app/daemon/status.h"
#include "base/overloaded.h"
#include "core/control/ipc.h"

namespace vantorell::daemon {
namespace {

namespace ipc = core::ipc;

Result<std::string> handle(SharedDaemon& daemon, const ipc::Request& request,
                           std::stop_token stop) {
  return std::visit<Result<std::string>>(
      base::Overloaded{
          [&](const ipc::Mount& mount) { return mount_new(daemon, mount); },
          [&](const ipc::Unmount& which) { return unmount(daemon, which); },
          [&](const ipc::Status&) { return status(*daemon.lock()); },
          [&](const ipc::Pause& pause) { return set_paused(daemon, pause.id, true); },
          [&](const ipc::Resume& resume) { return set_paused(daemon, resume.id, false); },
          [&](const ipc::Pin& pin) { return set_pin(daemon, pin.path, true, stop); },
          [&](const ipc::Unpin& unpin) { return set_pin(daemon, unpin.path, false, stop); },
          [&](const ipc::Versions& file) { return versions(daemon, file.path, stop); },
          [&](const ipc::Restore& version) { return restore(daemon, version, stop); },
      },
      request);
}

ipc::Reply reply_to(SharedDaemon& daemon, std::string_view line, std::stop_token stop) {
  using Kind = ipc::Reply::Kind;
  const auto request = ipc::decode_request(line);
  if (!request) return {Kind::Err, fmt::format("bad request: {}", request.error())};
  const auto answer = handle(daemon, *request, stop);
  if (!answer) return {Kind::Err, answer.error().text()};
  return {Kind::Ok, *answer};
}

}  // namespace

void serve(SharedDaemon& daemon, transport::Io connection, std::stop_token stop) {
  const auto line = transport::read_line(connection, stop);
  if (line) std::ignore = connection.write(ipc::encode(reply_to(daemon, *line, stop)), stop);
}

}  // namespace vantorell::daemon
