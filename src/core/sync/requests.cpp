#include "core/sync/requests.h"

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/file.h"

namespace vantorell_desktop_core::tree {
namespace {

using api::ApiClient;

constexpr int kRequestTimeout = 408;
constexpr int kTooManyRequests = 429;
constexpr int kServerError = 500;

}  // namespace

Result<void> fetch_each(session::Session& session, const api::Parent& parent,
                        const std::function<void(api::FileView)>& take, std::stop_token stop) {
  std::optional<std::string> cursor;
  const auto list = [&](const ApiClient& client) {
    return client.list_children(parent, cursor, stop);
  };

  std::set<std::string> followed;
  do {
    auto page = TRY(session.call(list, stop));
    for (auto& file : page.data) take(std::move(file));
    cursor = std::move(page.next);
  } while (cursor && followed.insert(*cursor).second);

  if (cursor) return decode_error("listing repeats a page");
  return {};
}

Result<std::vector<api::FileView>> fetch_all(session::Session& session, const api::Parent& parent,
                                             std::stop_token stop) {
  std::vector<api::FileView> all;
  const auto collect = [&](api::FileView file) { all.push_back(std::move(file)); };
  TRY(fetch_each(session, parent, collect, stop));
  return all;
}

Result<api::FileView> fetch_entry(session::Session& session, std::string_view entry_id,
                                  std::stop_token stop) {
  return session.call([&](const ApiClient& client) { return client.get_entry(entry_id, stop); },
                      stop);
}

Result<bool> has_same_content(session::Session& session, const api::FileView& entry,
                              const Path& file, const seal::Seal* seal, std::stop_token stop) {
  const auto local = TRY(platform::File::open(file));
  if (entry.size != TRY(local.size())) return false;

  const auto download = [&](const ApiClient& client) {
    return client.get_content(entry.id, std::nullopt, stop);
  };
  auto response = TRY(session.call(download, stop));
  std::string ours;
  for (std::uint64_t offset = 0;; offset += ours.size()) {
    const auto theirs = TRY(response.next_chunk(stop));
    if (theirs.empty()) return offset == entry.size;
    ours.resize(theirs.size());
    if (TRY(local.read_at(offset, ours)) != ours.size()) return false;
    if (seal) TRY(seal->apply(file, offset, ours));
    if (ours != theirs) return false;
  }
}

Result<std::vector<api::Channel>> fetch_channels(session::Session& session, std::stop_token stop) {
  return session.call([&](const ApiClient& client) { return client.list_channels(stop); }, stop);
}

Result<void> restore_entry(session::Session& session, std::string_view entry_id,
                           const api::Parent& parent, std::stop_token stop) {
  const auto restore = [&](const ApiClient& client) {
    return client.restore_trashed(entry_id, parent.folder_id(), stop);
  };
  TRY(session.call(restore, stop));
  return {};
}

bool is_transient(const ClientError& error) {
  if (const auto* http = error.as<ClientError::Http>()) {
    return http->status >= kServerError || http->status == kRequestTimeout ||
           http->status == kTooManyRequests;
  }
  return error.is<ClientError::Network>();
}

}  // namespace vantorell_desktop_core::tree
