#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/service/decode.h"
#include "core/service/error.h"
#include "core/service/http.h"
#include "core/service/key_records.h"
#include "core/service/records.h"

namespace vantorell_desktop_core::api {

/// Where an entry lives at the service.
struct Parent {
  /// A folder.
  struct Id {
    std::string id;
    bool operator==(const Id&) const = default;
  };
  /// The root of a room's drive or, without a channel, of the identity's own.
  struct Root {
    std::optional<std::string> channel;
    bool operator==(const Root&) const = default;
  };

  Parent(Id folder) : place(std::move(folder)) {}
  Parent(Root root) : place(std::move(root)) {}

  /// None for the root of a drive.
  std::optional<std::string_view> folder_id() const;
  /// None unless this is the root of a room's drive.
  std::optional<std::string_view> channel() const;

  bool operator==(const Parent&) const = default;

  std::variant<Id, Root> place;
};

/// Both ends are included.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

/// The requests of the file service, for one host and one bearer. None of them retries. Copies are
/// cheap and share their connections. Safe to use from any thread.
class ApiClient {
 public:
  using OptionalText = std::optional<std::string_view>;

  /// `host` is an address, or a host name to be reached by HTTPS. Plain HTTP is for loopback only.
  static Result<ApiClient> make(std::string_view host, std::optional<std::string> bearer,
                                const http::Transport& transport = {});

  /// A client for the API host of an identity.
  static Result<ApiClient> for_id_tag(std::string_view id_tag, std::optional<std::string> bearer,
                                      const http::Transport& transport = {});

  ApiClient with_bearer(std::optional<std::string> bearer) const;

  /// The scheme, host and port of the service, as in "https://ax-q.example.com".
  std::string origin() const { return host_.origin(); }

  /// For logs. It never shows the bearer.
  std::string debug() const;

  /// Starts an authorised request to the path made of `segments`. A segment that would lead to
  /// another path, such as an empty id or one of "..", is a decode error.
  Result<http::Request> req(http::Method method,
                            std::initializer_list<std::string_view> segments) const;

  /// The reply with its body unread. A status outside 200 to 299 is an error.
  Result<http::Response> send(const http::Request& request, std::stop_token stop) const;

  template <class T>
  Result<Page<T>> page(const http::Request& request, std::stop_token stop) const {
    auto response = TRY(send(request, stop));
    return decode_json<Page<T>>(TRY(response.read_all(stop)));
  }

  template <class T>
  Result<T> data(const http::Request& request, std::stop_token stop) const {
    return TRY(page<T>(request, stop)).data;
  }

  Result<std::vector<Channel>> list_channels(std::stop_token stop) const;
  Result<Page<std::vector<FileView>>> list(const Parent& parent, std::string_view limit,
                                           OptionalText cursor, std::stop_token stop) const;
  Result<Page<std::vector<FileView>>> list_children(const Parent& parent, OptionalText cursor,
                                                    std::stop_token stop) const;
  /// Succeeds if this client may list under `parent`.
  Result<void> probe(const Parent& parent, std::stop_token stop) const;
  Result<FileView> get_entry(std::string_view id, std::stop_token stop) const;
  /// The status is 206 for the range, or 200 where the service sends the whole content.
  Result<http::Response> get_content(std::string_view id, std::optional<ByteRange> range,
                                     std::stop_token stop) const;
  Result<FileChanges> file_changes(std::string_view root, std::int64_t since, OptionalText after,
                                   std::optional<std::uint32_t> limit, std::stop_token stop) const;

  Result<FileView> mkdir(const Parent& parent, std::string_view name, std::stop_token stop) const;
  /// Renames, moves, or both.
  Result<FileView> patch(std::string_view id, OptionalText name,
                         const std::optional<Parent>& parent, std::stop_token stop) const;
  Result<void> trash(std::string_view id, std::stop_token stop) const;
  Result<FileView> restore_trashed(std::string_view id, OptionalText parent_id,
                                   std::stop_token stop) const;

  /// `content` is sent from where it is, without a copy.
  Result<UploadResponse> upload_new(std::string_view preset, const Parent& parent,
                                    std::string_view name, OptionalText content_type,
                                    std::string_view content, std::stop_token stop) const;
  /// Fails with `PreconditionFailed` unless the entry still holds `base_content_id`.
  Result<PendingReplace> replace(std::string_view id, std::string_view base_content_id,
                                 OptionalText content_type, std::string_view content,
                                 OptionalText preset, std::stop_token stop) const;

  Result<std::vector<VersionView>> list_versions(std::string_view id, std::stop_token stop) const;
  Result<FileView> restore_version(std::string_view id, std::string_view version,
                                   OptionalText expected_content_id, std::stop_token stop) const;
  Result<FileView> duplicate_from_version(std::string_view id, std::string_view version,
                                          std::stop_token stop) const;

  Result<ProxyToken> proxy_token(std::string_view context_id_tag, std::stop_token stop) const;
  Result<PairInit> pair_init(std::string_view device_name, std::stop_token stop) const;
  /// The service may hold its answer back for `timeout_seconds`. A session that it no longer knows
  /// counts as expired.
  Result<PairStatus> pair_status(std::string_view session_id, std::string_view secret,
                                 std::uint64_t timeout_seconds, std::stop_token stop) const;
  /// Revokes the key that is this client's bearer.
  Result<void> self_revoke(std::stop_token stop) const;

 private:
  ApiClient(http::Url host, std::optional<std::string> bearer, http::Client http)
      : host_(std::move(host)), bearer_(std::move(bearer)), http_(std::move(http)) {}

  http::Url host_;
  std::optional<std::string> bearer_;
  http::Client http_;
};

}  // namespace vantorell_desktop_core::api
