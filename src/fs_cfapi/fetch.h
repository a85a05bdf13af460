#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/threading.h"
#include "core/service/session.h"
#include "core/sync/frontend.h"
#include "fs_cfapi/entries.h"
#include "fs_cfapi/vocabulary.h"

// Gives a placeholder its data: a launcher's text, a copy that waits in the journal, or a download.
namespace vantorell_desktop_fs_cfapi::fetch {

/// From `start` up to, but without, `stop`.
struct Span {
  std::uint64_t start = 0;
  std::uint64_t stop = 0;

  bool operator==(const Span&) const = default;
};

/// The bytes from `offset` to `end` of a file of `size` bytes, widened to whole blocks.
Span span(std::uint64_t offset, std::uint64_t end, std::uint64_t size);

class Out;

/// Serves the fetches of one mount. It writes nothing to the journal, and to the store only the
/// digest of what it downloaded. Safe to use from any thread.
class Fetcher {
 public:
  Fetcher(std::shared_ptr<core::session::Session> session, core::frontend::OnDemand on_demand,
          const Entries& entries)
      : session_(std::move(session)), on_demand_(std::move(on_demand)), entries_(entries) {}

  cloud::Status fetch_data(const cloud::Request& request, cloud::FetchTicket& ticket,
                           cloud::ByteRange required);

  /// Ends every fetch of the file that is under way.
  void cancel_fetch_data(const cloud::Request& request);

 private:
  /// The fetches of one file.
  struct Transfer {
    std::stop_source cancel;
    std::size_t users = 0;
  };

  std::stop_source begin_transfer(std::uint64_t file_id);
  void end_transfer(std::uint64_t file_id, const std::stop_source& cancel);

  cloud::Status serve(const cloud::Label& label, Out& out);
  /// `version` is the content that the placeholder says it holds.
  cloud::Status serve_file(const core::tree::Child& file, const std::string& version, Out& out);
  cloud::Status serve_removed(const cloud::Label& label, Out& out);
  cloud::Status download(const std::string& id, Out& out);
  void keep_digest(const core::tree::Child& file, Out& out);
  core::Result<cloud::Status> receive(core::http::Response& response, Out& out);

  std::shared_ptr<core::session::Session> session_;
  core::frontend::OnDemand on_demand_;
  const Entries& entries_;
  base::Guarded<std::unordered_map<std::uint64_t, Transfer>> transfers_;
};

}  // namespace vantorell_desktop_fs_cfapi::fetch
