/*
 * Turns requests and replies into single lines of JSON and back. The `describe` overloads list the
 * keys of each request together with references to its members, and both directions go through
 * them: `encode` passes in a writer, decoding passes in a reader. A request is marked by its tag,
 * a reply by its only key. The paths of the daemon's socket and its folder are worked out here
 * too.
 */
#include "core/control/ipc.h"

#include <array>
#include <utility>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "core/product_folders.h"

namespace vantorell_desktop_core::ipc {
namespace {

namespace json = base::json;

constexpr std::string_view kTagKey = "cmd";

/// In the order of the alternatives of `Request`.
constexpr std::array<std::string_view, std::variant_size_v<Request>> kTags = {
    "mount", "unmount", "status", "pause", "resume", "pin", "unpin", "versions", "restore"};

/// In the order of `Reply::Kind`.
constexpr std::array<std::string_view, 2> kReplyKeys = {"Ok", "Err"};

// Each request's name and fields, once for both directions.

template <class T>
struct Field {
  std::string_view key;
  // A reference, so copies of a `Field` still reach the member itself: a writer reads through it
  // and a reader stores through it.
  T& value;
};

template <class T>
Field(std::string_view, T&) -> Field<T>;

// A key added here is both sent and required on arrival. The member's type needs a matching
// `write` overload.
auto describe(Mount& mount, auto use) {
  return use("Mount", Field{"account", mount.account}, Field{"mountpoint", mount.mountpoint},
             Field{"mode", mount.mode});
}
auto describe(Unmount& unmount, auto use) {
  return use("Unmount", Field{"target", unmount.target}, Field{"discard", unmount.discard});
}
auto describe(Status&, auto use) { return use("Status"); }
auto describe(Pause& pause, auto use) { return use("Pause", Field{"id", pause.id}); }
auto describe(Resume& resume, auto use) { return use("Resume", Field{"id", resume.id}); }
auto describe(Pin& pin, auto use) { return use("Pin", Field{"path", pin.path}); }
auto describe(Unpin& unpin, auto use) { return use("Unpin", Field{"path", unpin.path}); }
auto describe(Versions& versions, auto use) {
  return use("Versions", Field{"path", versions.path});
}
auto describe(Restore& restore, auto use) {
  return use("Restore", Field{"path", restore.path}, Field{"version", restore.version},
             Field{"as_copy", restore.as_copy});
}

/// Calls `use` with the name and the fields of the alternative that `request` holds.
auto with_fields(Request& request, auto use) {
  // `std::visit` demands the same return type for every alternative, so `use` must return one type
  // whatever fields it gets.
  return std::visit([&](auto& alternative) { return describe(alternative, use); }, request);
}

bool write(json::Object& object, Field<std::string> field) {
  object.text(field.key, field.value);
  return true;
}

bool write(json::Object& object, Field<bool> field) {
  object.flag(field.key, field.value);
  return true;
}

/// False for a path that is not UTF-8, which would arrive as another path.
bool write(json::Object& object, Field<base::Path> field) {
  object.text(field.key, field.value.string());
  return base::is_utf8(field.value.string());
}

// Turns an index known only at run time into a variant holding that alternative: it builds one
// blank request of each type and returns the chosen one. Index 3 gives a `Pause`, as "pause" is
// fourth in `kTags`. The index must be less than the number of alternatives.
template <std::size_t... Index>
Request blank_request(std::size_t index, std::index_sequence<Index...>) {
  return std::array{Request(std::in_place_index<Index>)...}[index];
}

// As a type of the unnamed namespace it lets argument-dependent lookup find the `read` below,
// which a bare `Request`, a variant of types from outside it, would not.
struct RequestLine {
  Request request;
};

json::Status read(const json::Value& value, RequestLine& line) {
  const auto tagged =
      TRY(json::variant_by_tag(value, "internally tagged enum Request", kTagKey, kTags));
  // The alternative must be in place before its fields are described, because the references point
  // into `line.request`.
  line.request = blank_request(tagged.index, std::make_index_sequence<kTags.size()>());
  return with_fields(line.request, [&](std::string_view name, auto... fields) {
    return json::read_record(tagged.content, fmt::format("struct variant Request::{}", name),
                             {json::required(fields.key, fields.value)...});
  });
}

struct ReplyLine {
  Reply reply;
};

json::Status read(const json::Value& value, ReplyLine& line) {
  const auto keyed = TRY(json::variant_by_key(value, "enum Reply", kReplyKeys));
  // The cast relies on `kReplyKeys` and `Reply::Kind` having the same order.
  line.reply.kind = static_cast<Reply::Kind>(keyed.index);
  return json::read(keyed.content, line.reply.text);
}

}  // namespace

// Takes a copy because `with_fields` needs a request that it could modify, even though the writers
// only read.
base::Result<std::string> encode(Request request) {
  json::Object object;
  object.text(kTagKey, kTags[request.index()]);
  // The fold stops at the first field that cannot be written, and the unfinished object is then
  // dropped. A `Status` has no fields; the empty fold is true, so its tag alone makes the line.
  const bool written = with_fields(
      request, [&](std::string_view, auto... fields) { return (write(object, fields) && ...); });
  if (!written) {
    return base::io_error(base::IoError::Kind::Other, "path contains invalid UTF-8 characters");
  }
  return object.str() + '\n';
}

std::string encode(const Reply& reply) {
  return json::Object().text(kReplyKeys[std::to_underlying(reply.kind)], reply.text).str() + '\n';
}

base::Result<Request> decode_request(std::string_view line) {
  // The trimming takes off the newline that `encode` appends.
  return TRY(json::decode<RequestLine>(base::trim_end(line))).request;
}

base::Result<Reply> decode_reply(std::string_view line) {
  return TRY(json::decode<ReplyLine>(base::trim_end(line))).reply;
}

std::optional<base::Path> run_dir() {
  if (const auto folder = local_product_folder()) return *folder / "run";
  return std::nullopt;
}

std::optional<base::Path> socket_path() {
  // Empty exactly when `run_dir` is.
  if (const auto folder = run_dir()) return *folder / "daemon.sock";
  return std::nullopt;
}

}  // namespace vantorell_desktop_core::ipc
