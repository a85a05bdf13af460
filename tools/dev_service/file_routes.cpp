/*
 * Answers the requests about rooms, folders, files and change feeds. `answer_file_request` checks
 * the grant, then binds the request, key, settings, store and a fresh `Reach` into one `Call` and
 * hands it to the first handler in `kEndpoints` whose route matches. A handler reads its fields,
 * finds its entries through `Reach`, leaves changes of the tree to `Files`, and builds the reply.
 * Refusals leave as exceptions, so the checks have to come before the store is changed.
 */
#include "dev_service/file_routes.h"

#include <algorithm>
#include <array>
#include <ranges>

#include "base/text.h"
#include "dev_service/reach.h"
#include "dev_service/refusal.h"
#include "dev_service/request.h"

namespace dev_service {
namespace {

/// One request, with all that its handler needs.
struct Call {
  // Not const, since an accepted upload moves the body out of it.
  Request& request;
  const Key& key;
  const Settings& settings;
  Files& files;
  Reach reach;

  /// The entry's id in "/api/files/ID".
  std::string id() const { return segment(request, 2); }
};

template <class T>
T number(std::string_view text) {
  const auto value = base::parse_decimal<T>(text);
  if (!value) throw invalid("{} is not a fit number", text);
  return *value;
}

std::size_t page_size(const Call& call, const Fields& query) {
  // A limit above the setting is cut without an error: with a page size of 200, limit=500 gives
  // 200 and limit=20 gives 20. Zero is refused, as such a page would hand back the same cursor for
  // ever.
  const auto limit = query.has("limit") ? number<std::size_t>(query.required("limit")) : kUnlimited;
  if (limit == 0) throw invalid("limit is 0");
  return std::min(limit, call.settings.page_size);
}

// Continuations hold what has to be escaped in a query, to catch a client that does not.
constexpr std::string_view kCursorSeparator = " +&";

// The serial stands first because it is all digits, so the first separator found is the real one
// even if the name holds another. Serial 4 with the name "a +&b" becomes "4 +&a +&b" and is read
// back whole.
std::string to_cursor(const Rank& rank) {
  return fmt::format("{}{}{}", rank.serial, kCursorSeparator, rank.name);
}

Rank from_cursor(std::string_view cursor) {
  const auto separator = cursor.find(kCursorSeparator);
  if (separator == std::string_view::npos) throw invalid("bad cursor");
  return {.name = std::string(cursor.substr(separator + kCursorSeparator.size())),
          .serial = number<std::size_t>(cursor.substr(0, separator))};
}

Reply list_channels(Call& call) {
  std::vector<JsonObject> channels;
  for (const auto& room : call.files.rooms()) {
    channels.push_back(JsonObject().text("name", room).text("title", "The room " + room));
  }
  return list_reply(channels);
}

// The root needs a channel, because the tops of all drives have the same id. Any other id must
// come without one.
Node& listed_folder(const Call& call, const Fields& query) {
  const auto id = query.required("parentId");
  const auto channel = query.optional("channel");
  if ((id == kRootId) != channel.has_value()) throw invalid("a channel goes with the root");
  if (!channel) return call.reach.live_entry(id);
  return call.reach.parent({}, channel->empty() ? std::nullopt : channel);
}

Reply list(Call& call) {
  const auto query = Fields::of_query(call.request, {"limit", "parentId", "channel", "cursor"});
  const Node& folder = listed_folder(call, query);
  if (!folder.is_folder()) throw invalid("{} is not a folder", folder.id);
  if (folder.feed) folder.feed->note_rescan(call.key.api_key);

  const auto limit = page_size(call, query);
  auto next = folder.children.begin();
  if (query.has("cursor")) {
    // The cursor names the first entry not yet sent. If that entry has left the folder since,
    // `lower_bound` goes on with the one that follows it in rank.
    next = folder.children.lower_bound(from_cursor(query.required("cursor")));
  }
  std::vector<JsonObject> page;
  for (; next != folder.children.end() && page.size() < limit; ++next) {
    page.push_back(call.reach.view(*next->second));
  }
  // With a (serial 5), b (3) and c (4) and a limit of 2, the page holds a and b, and the cursor is
  // "4 +&c".
  return list_reply(page, next == folder.children.end() ? "" : to_cursor(next->first));
}

// A row for a gone entry comes from the change alone, with no lookup. Other rows show the entry as
// it is now, while `updatedAt` is the stamp of the change.
JsonObject change_row(const Call& call, const Feed::Change& change) {
  auto row = change.event == Feed::Event::Gone
                 ? JsonObject().text("id", change.id).raw("gone", "true")
                 : call.reach.view(call.reach.entry(change.id));
  return row.number("updatedAt", change.position.stamp);
}

Reply list_changes(Call& call) {
  const auto query = Fields::of_query(call.request, {"root", "since", "after", "limit"});
  const Feed& feed = *call.reach.feed_top(query.required("root")).feed;
  if (feed.has_lost(call.key.api_key)) throw Refusal(410, "E-FEED-EXPIRED", "list the files anew");

  // Several changes can share one second, so a position is a stamp and a serial.
  const Feed::Position from{number<std::int64_t>(query.required("since")),
                            number<std::uint64_t>(query.optional("after").value_or("0"))};
  const auto changes = feed.after(from, page_size(call, query));
  std::vector<JsonObject> rows;
  rows.reserve(changes.size());
  for (const auto& change : changes) rows.push_back(change_row(call, change));

  const auto last = changes.empty() ? from : changes.back().position;
  const bool more = !feed.after(last, 1).empty();
  // While changes remain, `cursor` and `next` give the last position sent: after (100, 1) and
  // (100, 2), with a third behind them and limit=2, they are 100 and "2", to come back as `since`
  // and `after`. Once all are sent, the cursor moves on to the present.
  return data_reply(JsonObject()
                        .raw("changes", json_array(rows))
                        .number("cursor", more ? last.stamp : call.files.now())
                        .text_or_null("next", more ? std::to_string(last.serial) : ""));
}

Reply get_metadata(Call& call) { return data_reply(call.reach.view(call.reach.entry(call.id()))); }

/// Narrows a whole download to "bytes=FIRST-LAST".
void narrow(Reply& reply, std::string_view range) {
  constexpr std::string_view kUnit = "bytes=";
  const auto dash = range.find('-');
  if (!range.starts_with(kUnit) || dash == std::string_view::npos) throw invalid("bad range");
  // The unit holds no dash, so after the check above the dash lies behind it and the length cannot
  // wrap.
  const auto first = number<std::size_t>(range.substr(kUnit.size(), dash - kUnit.size()));
  const auto asked_last = number<std::size_t>(range.substr(dash + 1));
  const auto size = reply.body.size();
  // An empty body fails here for every range, so `size - 1` below cannot wrap.
  if (first >= size || first > asked_last) throw Refusal(416, "E-CORE-RANGE", "beyond the end");

  // A range may ask past the end: "bytes=10-99" of 50 bytes gives 40 bytes and the header "bytes
  // 10-49/50".
  const auto last = std::min(asked_last, size - 1);
  reply.status = 206;
  reply.headers["Content-Range"] = fmt::format("bytes {}-{}/{}", first, last, size);
  reply.body = reply.body.substr(first, last - first + 1);
}

/// A file in the trash can still be read.
Reply download(Call& call) {
  const Bytes& bytes = call.reach.file(call.id()).content.bytes;
  // The reply takes a share of the bytes, so they outlive a replacement of the file's content.
  Reply reply{
      .status = 200, .content_type = "application/octet-stream", .body = *bytes, .storage = bytes};
  const auto range = header(call.request, "range");
  if (range && !call.settings.ignore_ranges) narrow(reply, *range);
  return reply;
}

Node& named_parent(const Call& call, const Fields& fields) {
  return call.reach.parent(fields.optional("parentId"), fields.optional("channel"));
}

void require_same_drive(const Node& node, const Node& folder) {
  if (node.room() != folder.room()) throw forbidden("E-FILE-CROSSROOM");
}

Reply make_folder(Call& call) {
  const auto body = Fields::of_body(call.request, {"fileTp", "fileName", "parentId", "channel"});
  if (body.required("fileTp") != kFolderType) throw invalid("only folders are made this way");
  const Node& folder = call.files.create(
      named_parent(call, body), {.name = body.required("fileName"), .file_type = kFolderType});
  return data_reply(call.reach.view(folder), 201);
}

Reply patch(Call& call) {
  const auto body = Fields::of_body(call.request, {"fileName", "parentId", "channel"});
  Node& node = call.reach.live_entry(call.id());
  // `parentId` has three forms. Left out, the entry stays in its folder; null, it goes to the top
  // of the drive that `channel` names; with an id, it goes to that folder and no channel may be
  // given.
  const bool to_a_root = body.has("parentId") && !body.optional("parentId");
  if (to_a_root != body.has("channel")) throw invalid("a channel goes with a null parent");

  Node& folder = body.has("parentId") ? named_parent(call, body) : *node.parent;
  require_same_drive(node, folder);
  call.files.move(node, folder, body.has("fileName") ? body.required("fileName") : node.name);
  return data_reply(call.reach.view(node));
}

Reply trash(Call& call) {
  // The lookup does not ask for a live entry; `Files::trash` itself refuses what is already in the
  // trash.
  call.files.trash(call.reach.entry(call.id()));
  return {};
}

Reply restore(Call& call) {
  const auto parent_id = Fields::of_body(call.request, {"parentId"}).optional("parentId");
  Node& node = call.reach.entry(call.id());
  // Without a parent the entry goes to the top of its drive, not to the folder it was trashed
  // from.
  Node& folder = parent_id ? call.reach.entry(*parent_id) : call.reach.drive(node.room());
  require_same_drive(node, folder);
  call.files.restore(node, folder);
  return data_reply(call.reach.view(node));
}

std::string sent_content_type(const Call& call) {
  const auto type = header(call.request, "content-type");
  if (!type) throw invalid("content-type is missing");
  return *type;
}

/// Takes the request's body as content that stands in place of `freed` bytes.
Content accept_content(Call& call, std::size_t freed) {
  const auto size = call.request.body.size();
  if (size > call.settings.max_file_size) throw invalid("upload exceeds maximum file size");
  // `freed` is already part of `bytes_used`, so it is subtracted first and the unsigned result
  // cannot wrap. With 100 bytes used, 40 freed and 50 sent, 110 are counted, which a quota of 110
  // still allows.
  if (call.files.bytes_used() - freed + size > call.settings.quota) {
    throw Refusal(413, "E-CORE-QUOTA", "no space left");
  }
  // The limits come first, so a refused body uses up no content id.
  auto content = call.files.new_content(share(std::move(call.request.body)));
  content.pending = call.settings.pending_content_ids;
  return content;
}

Reply upload(Call& call) {
  const auto query = Fields::of_query(call.request, {"name", "parentId", "channel"});
  const auto preset = segment(call.request, 2);
  // Without a profile in the grant the preset is compared with itself, so any will do.
  if (preset != call.key.grant.profile.value_or(preset)) throw invalid("wrong preset {}", preset);

  Node& folder = named_parent(call, query);
  // The initializers run in order, so a missing name or content type is refused before the body is
  // taken.
  const Node& file = call.files.create(folder, {.name = query.required("name"),
                                                .content_type = sent_content_type(call),
                                                .content = accept_content(call, 0)});
  return data_reply(call.reach.view(file).text("preset", preset).raw("existed", "false"), 201);
}

void require_match(const Call& call, const Node& file) {
  const auto expected = header(call.request, "if-match").value_or("");
  // The length matters because a lone quote both starts and ends with one.
  if (expected.size() < 2 || !expected.starts_with('"') || !expected.ends_with('"')) {
    throw invalid("if-match needs a quoted content id");
  }
  // The plain id is compared, so "c7" matches even while `shown_id` gives "@c7".
  if (expected != fmt::format("\"{}\"", file.content.id)) {
    throw Refusal(412, "E-CORE-PRECONDITION", "the content has changed");
  }
}

Reply replace(Call& call) {
  Node& file = call.reach.live_file(call.id());
  require_match(call, file);
  // Read before the store changes, so that a missing header leaves the file as it was.
  auto content_type = sent_content_type(call);
  call.files.replace(file, accept_content(call, file.content.bytes->size()));
  file.content_type = std::move(content_type);
  return data_reply(
      JsonObject().text("entryId", file.id).text("pendingFileId", "@" + file.content.id), 202);
}

Reply list_versions(Call& call) {
  const Node& file = call.reach.live_file(call.id());
  std::vector<JsonObject> versions;
  versions.reserve(file.versions.size());
  for (const auto& version : std::views::reverse(file.versions)) {
    versions.push_back(JsonObject()
                           .text("fileId", version.content.id)
                           .time("replacedAt", version.at)
                           .text("replacedBy", call.key.grant.id_tag)
                           .number("size", std::ssize(*version.content.bytes)));
  }
  return list_reply(versions);
}

// Searches the replaced contents only, not the current one. The result shares the bytes and keeps
// its id, so an id can occur twice: c1 replaced by c2, restored, then replaced by c3 leaves c1,
// c2, c1.
Content version_of(const Node& file, std::string_view id) {
  for (const auto& version : file.versions) {
    if (version.content.id == id) return version.content;
  }
  throw not_found(id);
}

Reply restore_version(Call& call) {
  Node& file = call.reach.live_file(call.id());
  // The header is optional here, whereas `replace` insists on it.
  if (header(call.request, "if-match")) require_match(call, file);
  call.files.replace(file, version_of(file, segment(call.request, 4)));
  return data_reply(call.reach.view(file));
}

Reply duplicate(Call& call) {
  const auto version = Fields::of_body(call.request, {"fromVersion"}).required("fromVersion");
  const Node& file = call.reach.live_file(call.id());
  const Node& copy = call.files.create(*file.parent, {.name = "Copy of " + file.name,
                                                      .content_type = file.content_type,
                                                      .content = version_of(file, version)});
  return data_reply(call.reach.view(copy), 201);
}

struct Endpoint {
  Route route;
  Reply (*handle)(Call&);
};

// Searched from the top, so a route that also fits another's requests has to stand after it.
constexpr std::array kEndpoints{
    Endpoint{route::kChannels, list_channels},
    Endpoint{route::kList, list},
    Endpoint{route::kFeed, list_changes},
    Endpoint{route::kMetadata, get_metadata},
    Endpoint{route::kDownload, download},
    Endpoint{route::kMkdir, make_folder},
    Endpoint{route::kPatch, patch},
    Endpoint{route::kTrash, trash},
    Endpoint{route::kRestore, restore},
    Endpoint{route::kUpload, upload},
    Endpoint{route::kReplace, replace},
    Endpoint{route::kVersions, list_versions},
    Endpoint{route::kRestoreVersion, restore_version},
    Endpoint{route::kDuplicate, duplicate},
};

}  // namespace

Reply answer_file_request(State& state, const Caller& caller, Request request) {
  const Grant& grant = caller.key.grant;
  if (grant.context_id_tag && !caller.by_proxy_token) throw forbidden("E-AUTH-CONTEXT");
  // Checked before routing, so a read-only key gets this refusal even for an unknown path.
  if (grant.access == "R" && request.method != "GET") throw forbidden("E-AUTH-READONLY");

  Call call{request, caller.key, state.settings, state.files, Reach(state.files, grant)};
  for (const auto& [route, handle] : kEndpoints) {
    if (matches(request, route)) return handle(call);
  }
  throw invalid("no endpoint {} {}", request.method, request.path);
}

}  // namespace dev_service
