#include "fs_cfapi/fetch.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "base/units.h"
#include "core/store/digest.h"
#include "platform/file.h"

namespace vantorell_desktop_fs_cfapi::fetch {
namespace {

using cloud::Status;
using core::ClientError;

constexpr base::Logger kLog("vantorell_desktop_fs_cfapi::fetch");

constexpr std::uint64_t kAlignment = 4 * base::kKiB;
/// Every transfer but the last is a multiple of this.
constexpr std::uint64_t kTransferUnit = base::kMiB;
constexpr std::uint64_t kReadPiece = base::kMiB;

constexpr std::uint16_t kPartialContent = 206;
constexpr std::uint16_t kRangeNotSatisfiable = 416;

Status failure(const auto& subject, const base::HasText auto& error,
               Status status = Status::Unsuccessful) {
  kLog.warn("fetch {}: {}", subject, error);
  return status;
}

}  // namespace

/// Hands the bytes of one span to the platform in few, large transfers, and takes their digest if
/// the span is the whole file.
class Out {
 public:
  Out(cloud::FetchTicket& ticket, std::stop_token cancel, Span span, std::uint64_t size)
      : ticket_(ticket), cancel_(cancel), offset_(span.start), end_(span.stop), size_(size) {
    if (span.start == 0 && span.stop == size) sha256_.emplace();
  }

  std::stop_token cancel() const { return cancel_; }
  std::uint64_t size() const { return size_; }
  std::uint64_t end() const { return end_; }
  /// Where in the file the next byte belongs.
  std::uint64_t position() const { return offset_ + buffer_.size(); }
  bool complete() const { return position() >= end_; }

  void widen_to_whole_file() {
    offset_ = 0;
    end_ = size_;
  }

  /// Bytes beyond the end of the span are dropped.
  Status push(std::string_view data) {
    if (cancel_.stop_requested()) return Status::RequestCanceled;
    if (!complete()) {
      data = data.substr(0, end_ - position());
      if (sha256_) sha256_->add(data);
      buffer_.append(data);
    }
    const auto whole_units = buffer_.size() - buffer_.size() % kTransferUnit;
    return whole_units > 0 ? write(whole_units) : Status::Success;
  }

  Status finish() {
    if (!complete()) {
      kLog.warn("fetch: content ended at {} of {}", position(), end_);
      return Status::Unsuccessful;
    }
    return buffer_.empty() ? Status::Success : write(buffer_.size());
  }

  /// Of the whole file, once it is complete. Told only once.
  std::optional<std::string> digest() {
    if (!sha256_ || !complete()) return std::nullopt;
    auto digest = sha256_->finish();
    sha256_.reset();
    return digest;
  }

 private:
  Status write(std::size_t count) {
    const auto transferred = ticket_.transfer(offset_, std::string_view(buffer_).substr(0, count));
    if (!transferred) {
      kLog.warn("fetch: transfer at {}: {}", offset_, transferred.error());
      return Status::Unsuccessful;
    }
    offset_ += count;
    buffer_.erase(0, count);
    ticket_.report_progress(size_, offset_);
    return Status::Success;
  }

  cloud::FetchTicket& ticket_;
  std::stop_token cancel_;
  std::string buffer_;
  std::optional<core::digest::Sha256> sha256_;
  std::uint64_t offset_;
  std::uint64_t end_;
  std::uint64_t size_;
};

namespace {

/// Other content, cut to the placeholder's size, would pass for the whole file.
Status other_size(std::uint64_t size, const Out& out) {
  kLog.warn("fetch: content has {} bytes, not {}", size, out.size());
  return Status::Unsuccessful;
}

Status from_file(const Path& staged, Out& out) {
  const auto file = platform::File::open(staged);
  if (!file) return failure(staged, file.error());
  if (const auto size = file->size(); size && *size > out.size()) return other_size(*size, out);
  std::vector<char> piece(kReadPiece);
  while (!out.complete()) {
    const auto count = file->read_at(out.position(), piece);
    if (!count) return failure(staged, count.error());
    if (*count == 0) break;
    if (const auto status = out.push({piece.data(), *count}); status != Status::Success) {
      return status;
    }
  }
  return Status::Success;
}

Status finish_after(Status filled, Out& out) {
  return filled == Status::Success ? out.finish() : filled;
}

}  // namespace

Span span(std::uint64_t offset, std::uint64_t end, std::uint64_t size) {
  const auto padding = (kAlignment - end % kAlignment) % kAlignment;
  const bool reaches_size = end >= size || padding >= size - end;
  return {.start = offset - offset % kAlignment, .stop = reaches_size ? size : end + padding};
}

Status Fetcher::fetch_data(const cloud::Request& request, cloud::FetchTicket& ticket,
                           cloud::ByteRange required) {
  const auto cancel = begin_transfer(request.file_id);
  const base::ScopeExit end([&] { end_transfer(request.file_id, cancel); });
  // The cancellation may have come before there was a transfer to end.
  if (ticket.cancelled()) return Status::RequestCanceled;
  if (!base::is_utf8(request.label.identity)) return Status::InvalidRequest;

  const auto wanted = span(required.offset, required.offset + required.length, request.file_size);
  Out out(ticket, cancel.get_token(), wanted, request.file_size);
  return serve(request.label, out);
}

void Fetcher::cancel_fetch_data(const cloud::Request& request) {
  const auto transfer = transfers_.lock()->extract(request.file_id);
  if (transfer) transfer.mapped().cancel.request_stop();
}

std::stop_source Fetcher::begin_transfer(std::uint64_t file_id) {
  const auto transfers = transfers_.lock();
  auto& transfer = (*transfers)[file_id];
  ++transfer.users;
  return transfer.cancel;
}

void Fetcher::end_transfer(std::uint64_t file_id, const std::stop_source& cancel) {
  const auto transfers = transfers_.lock();
  const auto found = transfers->find(file_id);
  // After a cancellation the entry, if there is one, belongs to later fetches.
  if (found == transfers->end() || found->second.cancel != cancel) return;
  if (--found->second.users == 0) transfers->erase(found);
}

Status Fetcher::serve(const cloud::Label& label, Out& out) {
  const auto entry = entries_.get(label.identity);
  if (!entry) return failure(label.identity, entry.error());
  if (!*entry) return serve_removed(label, out);

  const auto& child = (*entry)->child;
  if (child.is_folder()) return Status::InvalidRequest;
  if (child.kind == core::tree::ChildKind::File) return serve_file(child, label.content_tag, out);
  out.widen_to_whole_file();
  return finish_after(out.push(child.document), out);
}

Status Fetcher::serve_file(const core::tree::Child& file, const std::string& version, Out& out) {
  // A placeholder of an earlier version, as a copy of one that was made while nothing was mounted,
  // holds that version. The service gives out only the present one, so the cache alone may have it.
  if (!version.empty() && version != file.content_id) {
    if (const auto kept = on_demand_.cache->get(version)) {
      return finish_after(from_file(*kept, out), out);
    }
  }
  if (const auto staged = on_demand_.journal->pending_blob(file.content_id.value_or(""))) {
    return finish_after(from_file(*staged, out), out);
  }
  if (core::ids::is_local(file.id)) {
    kLog.warn("fetch {}: no staged content", file.id);
    return Status::Unsuccessful;
  }
  if (const auto status = download(file.id, out); status != Status::Success) return status;

  const auto after = entries_.get(file.id);
  if (!after) return failure(file.id, after.error());
  const bool same_content = *after && (*after)->child.content_id == file.content_id;
  if (!same_content) return Status::Unsuccessful;
  const auto finished = out.finish();
  if (finished == Status::Success) keep_digest(file, out);
  return finished;
}

/// Once the file's data has gone, a save can still be told from a change by the digest.
void Fetcher::keep_digest(const core::tree::Child& file, Out& out) {
  const auto digest = out.digest();
  if (!digest || !file.content_id) return;
  const auto kept = on_demand_.db->keep_digest(file.id, *file.content_id, *digest, out.size());
  if (!kept) kLog.warn("digest of {}: {}", file.id, kept.error());
}

/// A placeholder may outlive its entry, as a program's copy of one does, and holds the version that
/// it names. The cache may keep that, and the service gives out a removed file's content while that
/// is still the version.
Status Fetcher::serve_removed(const cloud::Label& label, Out& out) {
  const auto version = entries_.resolve(label.content_tag).value_or(label.content_tag);
  if (const auto kept = on_demand_.cache->get(version)) {
    return finish_after(from_file(*kept, out), out);
  }
  const auto row = entries_.row(label.identity);
  if (!row) return failure(label.identity, row.error());
  const auto lost = [&](std::string_view why) {
    kLog.warn("fetch {}: its entry is gone, and {}", label.identity, why);
    return Status::Unsuccessful;
  };
  if (!*row || !(*row)->kind.is_file() || core::ids::is_local(label.identity)) {
    return lost("this machine keeps no copy of its content");
  }

  const auto removed = session_->call(
      [&](const core::api::ApiClient& client) {
        return client.get_entry(label.identity, out.cancel());
      },
      out.cancel());
  if (!removed) return failure(label.identity, removed.error(), Status::NetworkUnavailable);
  if (removed->content_id != version) {
    return lost("neither the service nor this machine has the version that it holds");
  }
  return finish_after(download(label.identity, out), out);
}

Status Fetcher::download(const std::string& id, Out& out) {
  if (out.complete()) return Status::Success;
  const auto request = [&](const core::api::ApiClient& client) -> core::Result<Status> {
    const core::api::ByteRange missing{.first = out.position(), .last = out.end() - 1};
    auto response = TRY(client.get_content(id, missing, out.cancel()));
    return receive(response, out);
  };
  const auto status = session_->call(request, out.cancel());
  if (status) return *status;
  if (out.cancel().stop_requested()) return Status::RequestCanceled;

  const auto* refusal = status.error().as<ClientError::Http>();
  if (refusal && refusal->status == kRangeNotSatisfiable) {
    // The content has shrunk, which `Out::finish` reports.
    on_demand_.feed->trigger();
    return Status::Success;
  }
  return failure(id, status.error(), Status::NetworkUnavailable);
}

core::Result<Status> Fetcher::receive(core::http::Response& response, Out& out) {
  const auto outdated = [&](std::uint64_t size) {
    on_demand_.feed->trigger();
    return other_size(size, out);
  };
  const auto total = response.total_length();
  if (total && *total != out.size()) return outdated(*total);

  const bool whole_content = response.status() != kPartialContent;
  // Where the service does not say how long the content is, only its end can tell.
  const bool read_to_end = whole_content && !total;
  auto received = whole_content ? 0 : out.position();
  while (!out.complete() || read_to_end) {
    auto chunk = TRY(response.next_chunk(out.cancel()));
    if (chunk.empty()) break;
    const auto before_span = out.position() - std::min(out.position(), received);
    received += chunk.size();
    chunk.remove_prefix(std::min<std::uint64_t>(before_span, chunk.size()));
    if (const auto status = out.push(chunk); status != Status::Success) return status;
  }
  return read_to_end && received != out.size() ? outdated(received) : Status::Success;
}

}  // namespace vantorell_desktop_fs_cfapi::fetch
