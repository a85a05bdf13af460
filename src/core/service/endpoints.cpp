/*
 * Turns each API call into one HTTP request and reads its reply as a typed result. A method builds
 * the request with `req` from path segments, adds query, headers or a body, and passes it to
 * `data`, `page` or `send`; `TRY` returns early if a step fails. The methods keep nothing between
 * calls, so the caller carries what links them: a cursor, the content id for `if-match`, or the
 * session id and secret of a pairing.
 */
#include "base/json_writer.h"
#include "core/service/api.h"

// The keys of a JSON body go in ascending order.
namespace vantorell_desktop_core::api {
namespace {

using enum http::Method;
using OptionalText = ApiClient::OptionalText;

constexpr std::string_view kPageSize = "200";
constexpr const char* kJson = "application/json";

// Only an absent type gets the default; an empty one is sent as it is.
std::string type_or_default(OptionalText content_type) {
  return std::string(content_type.value_or("application/octet-stream"));
}

// The quotes are part of an HTTP entity tag: the id abc is sent as "abc", quotes included.
std::string entity_tag(std::string_view content_id) { return fmt::format("\"{}\"", content_id); }

}  // namespace

Result<std::vector<Channel>> ApiClient::list_channels(std::stop_token stop) const {
  return data<std::vector<Channel>>(TRY(req(Get, {"api", "channels"})), stop);
}

// `parentId` is always sent: a folder gives its own id, while a root gives `kRootId` and names its
// channel too. Without a cursor that parameter is left out.
Result<Page<std::vector<FileView>>> ApiClient::list(const Parent& parent, std::string_view limit,
                                                    OptionalText cursor,
                                                    std::stop_token stop) const {
  auto request = TRY(req(Get, {"api", "files"}));
  request.query("limit", limit).query("parentId", parent.folder_id().value_or(kRootId));
  // A root without a channel still sends the parameter, with an empty value, because `query` skips
  // only an absent one.
  if (!parent.folder_id()) request.query("channel", parent.channel().value_or(""));
  return page<std::vector<FileView>>(request.query("cursor", cursor), stop);
}

Result<Page<std::vector<FileView>>> ApiClient::list_children(const Parent& parent,
                                                             OptionalText cursor,
                                                             std::stop_token stop) const {
  return list(parent, kPageSize, cursor, stop);
}

// Runs the listing of `list_children` with a limit of 1 and drops the entries, so it fails the way
// a real listing would.
Result<void> ApiClient::probe(const Parent& parent, std::stop_token stop) const {
  TRY(list(parent, "1", std::nullopt, stop));
  return {};
}

Result<FileView> ApiClient::get_entry(std::string_view id, std::stop_token stop) const {
  return data<FileView>(TRY(req(Get, {"api", "files", id, "metadata"})), stop);
}

// Hands over the reply with its body unread, so the connection stays in use until the caller drops
// the `Response`.
Result<http::Response> ApiClient::get_content(std::string_view id, std::optional<ByteRange> range,
                                              std::stop_token stop) const {
  auto request = TRY(req(Get, {"api", "files", id}));
  // Both ends are included: first 0 and last 9 give `bytes=0-9`, ten bytes. HTTP lets a server
  // ignore the header and send everything, so the caller has to check for `kPartialContent`.
  if (range) request.header("range", fmt::format("bytes={}-{}", range->first, range->last));
  return send(request, stop);
}

Result<FileChanges> ApiClient::file_changes(std::string_view root, std::int64_t since,
                                            OptionalText after, std::optional<std::uint32_t> limit,
                                            std::stop_token stop) const {
  auto request = TRY(req(Get, {"api", "file-changes"}));
  request.query("root", root).query("since", std::to_string(since)).query("after", after);
  if (limit) request.query("limit", std::to_string(*limit));
  return data<FileChanges>(request, stop);
}

Result<FileView> ApiClient::mkdir(const Parent& parent, std::string_view name,
                                  std::stop_token stop) const {
  json::Object body;
  if (const auto channel = parent.channel()) body.text("channel", channel);
  body.text("fileName", name).text("fileTp", kFolderType);
  if (const auto folder = parent.folder_id()) body.text("parentId", folder);
  // `content` keeps only a view of the body. The temporary string lives until the end of this
  // statement, by which time `data` has the reply.
  return data<FileView>(TRY(req(Post, {"api", "files"})).content(kJson, body.str()), stop);
}

Result<FileView> ApiClient::patch(std::string_view id, OptionalText name,
                                  const std::optional<Parent>& parent, std::stop_token stop) const {
  // An absent key leaves things as they are, so a move to a root has to send nulls.
  json::Object body;
  // A move into folder f1 sends `parentId` f1 and no channel. A move to the root of channel c1
  // sends `channel` c1 and `parentId` null.
  if (parent && !parent->folder_id()) body.text("channel", parent->channel());
  if (name) body.text("fileName", name);
  if (parent) body.text("parentId", parent->folder_id());
  return data<FileView>(TRY(req(Patch, {"api", "files", id})).content(kJson, body.str()), stop);
}

Result<void> ApiClient::trash(std::string_view id, std::stop_token stop) const {
  TRY(send(TRY(req(Delete, {"api", "files", id})), stop));
  return {};
}

Result<FileView> ApiClient::restore_trashed(std::string_view id, OptionalText parent_id,
                                            std::stop_token stop) const {
  json::Object body;
  if (parent_id) body.text("parentId", parent_id);
  return data<FileView>(TRY(req(Post, {"api", "files", id, "restore"})).content(kJson, body.str()),
                        stop);
}

// The body is the file itself, so name and place travel in the query. For a root `parentId` is
// left out, where `list` sends `kRootId`.
Result<UploadResponse> ApiClient::upload_new(std::string_view preset, const Parent& parent,
                                             std::string_view name, OptionalText content_type,
                                             std::string_view content, std::stop_token stop) const {
  return data<UploadResponse>(TRY(req(Post, {"api", "uploads", preset}))
                                  .query("name", name)
                                  .query("parentId", parent.folder_id())
                                  .query("channel", parent.channel())
                                  .content(type_or_default(content_type), content),
                              stop);
}

// `if-match` makes the write conditional: if the entry no longer has the content
// `base_content_id`, HTTP calls for a 412, which `from_status` turns into `PreconditionFailed`.
Result<PendingReplace> ApiClient::replace(std::string_view id, std::string_view base_content_id,
                                          OptionalText content_type, std::string_view content,
                                          OptionalText preset, std::stop_token stop) const {
  return data<PendingReplace>(TRY(req(Put, {"api", "files", id, "content"}))
                                  .query("preset", preset)
                                  .header("if-match", entity_tag(base_content_id))
                                  .content(type_or_default(content_type), content),
                              stop);
}

Result<std::vector<VersionView>> ApiClient::list_versions(std::string_view id,
                                                          std::stop_token stop) const {
  return data<std::vector<VersionView>>(TRY(req(Get, {"api", "files", id, "versions"})), stop);
}

// Without `expected_content_id` no `if-match` is sent, so the restore does not depend on the
// current content.
Result<FileView> ApiClient::restore_version(std::string_view id, std::string_view version,
                                            OptionalText expected_content_id,
                                            std::stop_token stop) const {
  auto request = TRY(req(Post, {"api", "files", id, "versions", version, "restore"}));
  if (expected_content_id) request.header("if-match", entity_tag(*expected_content_id));
  return data<FileView>(request, stop);
}

Result<FileView> ApiClient::duplicate_from_version(std::string_view id, std::string_view version,
                                                   std::stop_token stop) const {
  const auto body = json::Object().text("fromVersion", version).str();
  return data<FileView>(TRY(req(Post, {"api", "files", id, "duplicate"})).content(kJson, body),
                        stop);
}

Result<ProxyToken> ApiClient::proxy_token(std::string_view context_id_tag,
                                          std::stop_token stop) const {
  const auto body = json::Object().text("idTag", context_id_tag).str();
  return data<ProxyToken>(TRY(req(Post, {"api", "auth", "proxy-token"})).content(kJson, body),
                          stop);
}

Result<PairInit> ApiClient::pair_init(std::string_view device_name, std::stop_token stop) const {
  const auto body = json::Object().text("deviceName", device_name).str();
  return data<PairInit>(TRY(req(Post, {"api", "auth", "pair"})).content(kJson, body), stop);
}

// The service may hold the request for `timeout_seconds`, so the value has to stay below the
// transport's read time-out. The secret goes in a header, which keeps it out of the URL.
Result<PairStatus> ApiClient::pair_status(std::string_view session_id, std::string_view secret,
                                          std::uint64_t timeout_seconds,
                                          std::stop_token stop) const {
  auto status = data<PairStatus>(TRY(req(Get, {"api", "auth", "pair", session_id}))
                                     .header("vantorell-pair-secret", std::string(secret))
                                     .query("timeout", std::to_string(timeout_seconds)),
                                 stop);
  // A session that the service does not know counts as an answer, not a failure: `NotFound`
  // becomes the status "expired" without a key. Other errors go through unchanged.
  if (!status && status.error().is<ClientError::NotFound>()) return PairStatus{.status = "expired"};
  return status;
}

Result<void> ApiClient::self_revoke(std::stop_token stop) const {
  TRY(send(TRY(req(Delete, {"api", "auth", "api-keys", "self"})), stop));
  return {};
}

}  // namespace vantorell_desktop_core::api
